// Relativistic light deflection by one gravitating body for a source at finite
// distance (Explanatory Supplement to the Astronomical Almanac, 3rd ed. 2013,
// eq. 7.63; Klioner 2003, AJ 125, 1580, eq. 70; the form of SOFA's iauLd):
//
//   p' = p + (mu / E) * (p x (e x q)) / max(q . (q + e), limiter)
//
// p: unit observer-to-source direction; q: unit deflector-to-source direction;
// e: unit deflector-to-observer direction; mu = 2GM/c^2 of the deflector (km);
// E: deflector-to-observer distance (km). The limiter bounds the denominator for
// a source seen through the deflector's disc, where 1 + q.e vanishes.
// The result is not renormalised. Pure function.
#pragma once

#include "geometry/vec3.hpp"

namespace ulvex::native {

Vec3 deflect_finite_source(const Vec3& p, const Vec3& q, const Vec3& e, double mu_over_distance, double limiter);

}  // namespace ulvex::native
