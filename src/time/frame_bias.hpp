// IAU 2000 frame bias between the ICRS and the mean equator and equinox of J2000,
// first-order form: the rotation is linear in the three offsets d-alpha0, xi0,
// eta0 (kFrameBias*Rad below), with rows
// (1, da0, -xi0), (-da0, 1, -eta0), (xi0, eta0, 1). It departs from the rigorous
// rotation by terms of order offset^2 (about 1e-14 relative). Unitless: any
// vector (positions in km, velocities in km/day) maps to the mean J2000 frame.
#pragma once

#include "geometry/vec3.hpp"

namespace ulvex::native {

// IAU 2000 frame-bias offsets (radians): d-alpha0 = -14.6 mas, xi0 = -16.617 mas,
// eta0 = -6.8192 mas.
inline constexpr double kFrameBiasDAlpha0Rad = -7.078279744199226e-8;
inline constexpr double kFrameBiasXi0Rad = -8.056148938997159e-8;
inline constexpr double kFrameBiasEta0Rad = -3.3060414542221477e-8;

// The bias matrix times v, written out.
Vec3 apply_frame_bias(const Vec3& v);

}  // namespace ulvex::native
