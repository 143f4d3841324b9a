// IAU 2000 frame bias between the ICRS and the mean equator and equinox of J2000,
// first-order form: the rotation is linear in the three offsets d-alpha0, xi0,
// eta0 (kFrameBias*Rad in geometry/constants.hpp), with rows
// (1, da0, -xi0), (-da0, 1, -eta0), (xi0, eta0, 1). It departs from the rigorous
// rotation by terms of order offset^2 (about 1e-14 relative). Unitless: any
// vector (positions in km, velocities in km/day) maps to the mean J2000 frame.
#pragma once

#include "geometry/mat3.hpp"
#include "geometry/vec3.hpp"

namespace ulvex::native {

Mat3 frame_bias_matrix();

// frame_bias_matrix() * v, written out.
Vec3 apply_frame_bias(const Vec3& v);

}  // namespace ulvex::native
