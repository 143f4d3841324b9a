// The true place of date: from the GCRS to the true equator and equinox of date
// and to the true ecliptic longitude, with IAU 2006 bias-precession
// (time/precession.hpp), the IAU 2006 mean obliquity and the nutation angles
// given by the caller (IAU 2000A in this library). jd_tt is a TT Julian date;
// angles in radians unless the name says degrees.
#pragma once

#include "geometry/mat3.hpp"
#include "geometry/vec3.hpp"

namespace ulvex::native {

// Mean to true equator and equinox of date:
// N = R1(-(eps_A + deps)) R3(-dpsi) R1(eps_A), eps_A the mean obliquity of date.
Mat3 nutation_matrix(double mean_obliquity_rad, double dpsi_rad, double deps_rad);

// True ecliptic longitude of date, degrees in (-180, 180], of a GCRS vector:
// bias-precession to the mean equator of date, then the mean ecliptic of date
// (IAU 2006 obliquity) turned by the nutation in longitude dpsi.
double true_ecliptic_longitude_deg(const Vec3& position, double dpsi_rad, double jd_tt);

}  // namespace ulvex::native
