/*
 * Computes sidereal angles in layers: the Earth rotation angle, then a polynomial in centuries for
 * the mean time, then nutation and complementary terms for the apparent time. Corrections are
 * summed in arcseconds and divided by 3600 before they join the degrees.
 */
#include "time/sidereal.hpp"

#include <cmath>

#include "geometry/angles.hpp"
#include "time/time_constants.hpp"

namespace ulvex::native {
namespace {

// Arcseconds to radians, reduced into [0, 2 pi).
double reduce_arcsec_to_radians(double arcsec) { return reduce_by_floor(arcsec * kArcsecondsToRadians, kTwoPi); }

}  // namespace

double earth_rotation_angle_deg(double jd_ut) {
    const double d = jd_ut - kJ2000JulianDate;
    const double turns = 0.779057273264 + 1.0027378119113546 * d;
    // Floor keeps the fraction non-negative before J2000 too: at d = -1, turns is about -0.22368,
    // the fraction 0.77632 and the angle 279.475 degrees.
    return 360.0 * (turns - std::floor(turns));
}

double greenwich_mean_sidereal_time_deg(double jd_ut) {
    const double theta = earth_rotation_angle_deg(jd_ut);
    const double t = (jd_ut - kJ2000JulianDate) / kDaysPerJulianCentury;
    const double t2 = t * t, t3 = t2 * t, t4 = t3 * t, t5 = t4 * t;
    const double p =
        1.3915817 * t2 + 4612.156534 * t + 0.014506 - 0.00000044 * t3 - 0.000029956 * t4 - 0.0000000368 * t5;
    return wrap_degrees_360(theta + p / 3600.0);
}

double equation_of_equinoxes_complement_arcsec(double t) {
    // Whole turns can be dropped from these angles because the sines below use only integer
    // multiples of them.
    const double om =
        reduce_arcsec_to_radians(450160.398036 - 6962890.5431 * t + 7.4722 * t * t + 0.007702 * t * t * t);
    const double f = reduce_arcsec_to_radians(335779.526232 + 1739527262.8478 * t);
    const double d = reduce_arcsec_to_radians(1072260.703692 + 1602961601.209 * t);
    const double fd = 2.0 * f - 2.0 * d;
    return 0.00264096 * std::sin(om) + 0.00006352 * std::sin(2.0 * om) + 0.00001175 * std::sin(fd + 3.0 * om) +
           0.00001121 * std::sin(fd + om) - 0.00000455 * std::sin(fd + 2.0 * om) +
           0.00000202 * std::sin(2.0 * f + 3.0 * om) + 0.00000198 * std::sin(2.0 * f + om) -
           0.00000172 * std::sin(3.0 * om) - 0.00000087 * t * std::sin(om);
}

double apparent_sidereal_time_deg(double jd_ut, double nutation_longitude_deg, double obliquity_deg) {
    const double g = greenwich_mean_sidereal_time_deg(jd_ut);
    const double t = (jd_ut - kJ2000JulianDate) / kDaysPerJulianCentury;
    const double c = equation_of_equinoxes_complement_arcsec(t);
    // The sum can leave the range even though g is already wrapped: 359.999 plus 0.004 must come
    // back as 0.003.
    const double a = g + nutation_longitude_deg * std::cos(obliquity_deg * kDegreesToRadians) + c / 3600.0;
    return wrap_degrees_360(a);
}

}  // namespace ulvex::native
