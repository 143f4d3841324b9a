// Bias-precession matrix from the GCRS to the mean equator and equinox of date.
//
// bias_precession_matrix(jd_tt): jd_tt is a TT Julian date; the result rotates a
// GCRS vector into the mean frame of date (row-major, vectors as columns).
//  - |T| <= 50 Julian centuries from J2000: IAU 2006 precession in the
//    Fukushima-Williams angles (Hilton et al. 2006; IERS Conventions 2010,
//    eq. 5.40), which include the frame bias.
//  - |T| > 50: the long-term model of Vondrak, Capitaine & Wallace (2011, A&A 534,
//    A22), valid for +/-200 000 years, with the IAU 2000 frame bias applied on the
//    right. The models part by about 28 arcsec at T = +50 (13 at -50), so the
//    matrix jumps there.
// Throws std::runtime_error "Vec3::unit: cannot normalise a zero vector" when the
// long-term equator and ecliptic poles coincide (only far outside the model's span).
#pragma once

#include "geometry/mat3.hpp"
#include "geometry/vec3.hpp"

namespace ulvex::native {

Mat3 bias_precession_matrix(double jd_tt);

// Long-term model pieces, unit vectors in the J2000 mean equatorial frame, at
// Julian centuries T (TT) from J2000. The ecliptic pole is formed with
// eps0 = 84381.406 arcsec; both are exactly the model's P_A/Q_A and X/Y series.
Vec3 long_term_ecliptic_pole(double t_centuries);
Vec3 long_term_equator_pole(double t_centuries);

}  // namespace ulvex::native
