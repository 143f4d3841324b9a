// The WGS-84 reference ellipsoid and the Earth rotation rate, kilometres and days.
#pragma once

namespace ulvex::native {

inline constexpr double kWgs84EquatorialRadiusKm = 6378.137;
// First eccentricity squared, e^2 = f (2 - f) with 1 / f = 298.257223563.
inline constexpr double kWgs84EccentricitySquared = 0.0066943799901413165;
// e^2 written to 15 significant digits, 16 ulps above kWgs84EccentricitySquared.
// The site of the apparent-altitude routine is defined with this value and keeps
// it, so that its altitudes do not move.
inline constexpr double kWgs84EccentricitySquaredRounded = 0.00669437999014133;
inline constexpr double kWgs84OneMinusEccentricitySquared = 0.9933056200098587;
inline constexpr double kWgs84EquatorialRadiusSquaredKm2 = 40680631.59076899;
inline constexpr double kWgs84PolarRadiusSquaredKm2 = 40408299.98466144;

// WGS-84 angular velocity of the Earth, 7.292115e-5 rad/s, in radians per day;
// the rate of the site velocity.
inline constexpr double kEarthRotationRateRadPerDay = 6.30038736;

}  // namespace ulvex::native
