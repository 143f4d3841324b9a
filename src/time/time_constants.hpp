// Time constants: Julian dates count days; J2000.0 is JD 2451545.0 TT/TDB.
#pragma once

namespace ulvex::native {

inline constexpr double kJ2000JulianDate = 2451545.0;
inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr double kDaysPerJulianCentury = 36525.0;
inline constexpr double kDaysPerJulianYear = 365.25;
inline constexpr double kSecondsPerJulianYear = 3.15576e7;
// Half a day, in days: noon after midnight, the span of a morning or evening window.
inline constexpr double kHalfDay = 0.5;

}  // namespace ulvex::native
