// The rotation from the GCRS to the true equator and equinox of date, or to the
// true ecliptic and equinox of date, with its time derivative.
//
// Frame bias and IAU 2006 precession in the Fukushima-Williams angles (Hilton et
// al. 2006; IERS Conventions 2010 eq. 5.40), IAU 2000A nutation from the series
// in force, interpolated in time (time/nutation_interpolation.hpp): the matrix
//   N P B = R1(-(eps_A + d_eps)) R3(-(psi_bar + d_psi)) R1(phi_bar) R3(gamma_bar),
// as ERFA's pnm06a forms it. The true ecliptic of date is that equator turned by
// the true obliquity eps_A + d_eps about its x axis, which cancels the first
// factor. Time argument: TT Julian date in two parts; T = ((jd1 - 2451545) + jd2)
// / 36525. The polynomials are those of IAU 2006, meant for a few millennia
// around J2000. Errors as interpolated_nutation_2000a.
#pragma once

#include <memory>

#include "geometry/mat3.hpp"
#include "time/nutation.hpp"

namespace ulvex::native {

enum class FrameOfDate { kGcrs, kTrueEquator, kTrueEcliptic };

struct RotationOfDate {
    Mat3 matrix;        // GCRS vector -> frame of date, applied as M v
    Mat3 rate_per_day;  // dM/dt, per day
};

// The identity (and a zero rate) for kGcrs. Without with_rate the rate is left
// zero; the matrix is the same bit for bit. The last rotation a thread asked for
// is kept, so that evaluators of several bodies at one epoch share it.
RotationOfDate rotation_of_date(FrameOfDate frame, double jd_tt1, double jd_tt2 = 0.0, bool with_rate = true);

// The same with the given series (the one in force, fetched once by a caller
// that needs it too).
RotationOfDate rotation_of_date(const std::shared_ptr<const NutationSeries>& series, FrameOfDate frame, double jd_tt1,
                                double jd_tt2, bool with_rate);

// eps_A + d_eps, radians.
double true_obliquity_rad(double jd_tt1, double jd_tt2 = 0.0);

}  // namespace ulvex::native
