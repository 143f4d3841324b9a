// Earth rotation angle and Greenwich sidereal times, in degrees in [0, 360).
// `jd_ut` is a UT1 Julian date; it also serves as the time argument of the
// sidereal polynomial (no separate TT is taken).
#pragma once

namespace ulvex::native {

// IERS 2003 Earth rotation angle.
double earth_rotation_angle_deg(double jd_ut);

// Earth rotation angle plus the IAU 2006 polynomial part of GMST.
double greenwich_mean_sidereal_time_deg(double jd_ut);

// Complementary terms of the equation of the equinoxes (IERS 2003, the largest
// nine), in arcseconds, at centuries T from J2000.
double equation_of_equinoxes_complement_arcsec(double t_centuries);

// GMST plus the equation of the equinoxes, from the caller's nutation in
// longitude and obliquity (degrees).
double apparent_sidereal_time_deg(double jd_ut, double nutation_longitude_deg, double obliquity_deg);

}  // namespace ulvex::native
