// Physical and numerical constants shared by the whole library, with the unit in
// each name. Formulas use these names; published series coefficients stay inline.
#pragma once

namespace ulvex::native {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kDegreesToRadians = 0.017453292519943295;
inline constexpr double kRadiansToDegrees = 57.29577951308232;
// One arcsecond in radians (pi / 648000).
inline constexpr double kArcsecondsToRadians = 4.84813681109536e-6;
// One microarcsecond in radians.
inline constexpr double kMicroarcsecondsToRadians = 4.84813681109536e-12;
// Arcseconds per radian, also astronomical units per parsec.
inline constexpr double kArcsecondsPerRadian = 206264.80624709636;

// Time: Julian dates count days; J2000.0 is JD 2451545.0 TT/TDB.
inline constexpr double kJ2000JulianDate = 2451545.0;
inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr double kDaysPerJulianCentury = 36525.0;
inline constexpr double kDaysPerJulianYear = 365.25;
inline constexpr double kSecondsPerJulianYear = 3.15576e7;

// Speed of light: 299792.458 km/s times 86400 s/day.
inline constexpr double kSpeedOfLightKmPerDay = 25902068371.199997;
// Its inverse, days per kilometre.
inline constexpr double kInverseSpeedOfLightDaysPerKm = 3.860695546274908e-11;
// Light time of one astronomical unit, in days.
inline constexpr double kLightTimeDaysPerAu = 0.005775518331436996;
// IAU 2012 astronomical unit.
inline constexpr double kAstronomicalUnitKm = 149597870.7;

// WGS-84 ellipsoid.
inline constexpr double kWgs84EquatorialRadiusKm = 6378.137;
inline constexpr double kWgs84EccentricitySquared = 0.0066943799901413165;
inline constexpr double kWgs84OneMinusEccentricitySquared = 0.9933056200098587;
inline constexpr double kWgs84EquatorialRadiusSquaredKm2 = 40680631.59076899;
inline constexpr double kWgs84PolarRadiusSquaredKm2 = 40408299.98466144;

// Mean Earth rotation rate used for the site velocity, radians per day.
inline constexpr double kEarthRotationRateRadPerDay = 6.30038736;

// IAU 2000 frame-bias offsets (radians): d-alpha0 = -14.6 mas, xi0 = -16.617 mas,
// eta0 = -6.8192 mas.
inline constexpr double kFrameBiasDAlpha0Rad = -7.078279744199226e-8;
inline constexpr double kFrameBiasXi0Rad = -8.056148938997159e-8;
inline constexpr double kFrameBiasEta0Rad = -3.3060414542221477e-8;

}  // namespace ulvex::native
