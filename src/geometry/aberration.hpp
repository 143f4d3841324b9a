// Annual aberration of a geocentric position by the Earth's barycentric velocity.
#pragma once

#include "geometry/vec3.hpp"

namespace ulvex::native {

// Annual aberration of a geocentric position by the Earth's velocity (special
// relativity, the formula of apply_aberration_velocity), returned at the input
// distance. Positions of length <= 1e-10 km are returned unchanged; a speed at or
// above light gives NaN.
Vec3 apply_annual_aberration(const Vec3& position_km, const Vec3& earth_velocity_km_per_day);

}  // namespace ulvex::native
