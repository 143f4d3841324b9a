// Physical constants, with the unit in each name. Angle units, the WGS-84
// ellipsoid and time constants have their own headers: geometry/angles.hpp,
// geometry/wgs84.hpp and time/time_constants.hpp.
#pragma once

namespace ulvex::native {

// Speed of light: 299792.458 km/s times 86400 s/day.
inline constexpr double kSpeedOfLightKmPerDay = 25902068371.199997;
// Its inverse, days per kilometre.
inline constexpr double kInverseSpeedOfLightDaysPerKm = 3.860695546274908e-11;
// Light time of one astronomical unit, in days.
inline constexpr double kLightTimeDaysPerAu = 0.005775518331436996;
// IAU 2012 astronomical unit.
inline constexpr double kAstronomicalUnitKm = 149597870.7;

}  // namespace ulvex::native
