/*
 * Evaluates a fifth-degree polynomial in Julian centuries from J2000 by nested multiplication,
 * then divides the arcseconds by 3600 to return degrees.
 */
#include "time/obliquity.hpp"

#include "time/time_constants.hpp"

namespace ulvex::native {

double mean_obliquity_p03_deg(double jd_tt) {
    const double t = (jd_tt - kJ2000JulianDate) / kDaysPerJulianCentury;
    // Coefficients in arcseconds.
    const double eps_arcsec =
        84381.406 + t * (-46.836769 + t * (-0.0001831 + t * (0.0020034 + t * (-0.000000576 + t * -0.0000000434))));
    return eps_arcsec / 3600.0;
}

}  // namespace ulvex::native
