// IAU 2000A nutation interpolated in time, for searches that need the nutation
// at hundreds of thousands of nearby epochs.
//
// The series in force (a NutationSeriesScope's, else the registered one) is split
// by the speed of each argument: terms of period under 60 days are sampled every
// half day, the slower ones every 4 days, on grids fixed in TT from J2000. Blocks
// of 128 samples are built on first use (each term's sine-cosine pair taken
// exactly every 64 samples, every 16 in the slow band, and rotated
// by its step in between) and shared by every thread. A value comes from the
// 10-point Lagrange interpolant around the epoch in each band, and its rate from
// that interpolant's derivative.
//
// Error bound: the remainder of 10-point Lagrange interpolation summed over the
// terms' amplitudes is 0.07 uas in longitude and 0.03 uas in obliquity (the
// 5- to 10-day terms of the half-day band dominate); the sampled sums are exact to
// rounding. The rates are good to about 1e-3 uas/day.
//
// The interpolant belongs to one series: a registration of new tables makes the
// next request build a fresh one (the old one lives on while a reader holds it),
// so a search running with its scope keeps the nutation it started with. Results
// do not depend on the order in which threads build the blocks.
#pragma once

#include <cstdint>
#include <memory>

#include "time/nutation.hpp"

namespace ulvex::native {

struct NutationAnglesAndRates {
    double dpsi_rad = 0.0;
    double deps_rad = 0.0;
    double dpsi_rate_rad_per_day = 0.0;
    double deps_rate_rad_per_day = 0.0;
};

// Interpolated (dpsi, deps) and their rates at the TT Julian date jd_tt1 + jd_tt2.
// Throws std::runtime_error "Native IERS 2000_R06 nutation tables are not
// registered" when no series is in force, std::invalid_argument "nutation epoch
// must be finite and within 1e7 days of J2000" otherwise.
NutationAnglesAndRates interpolated_nutation_2000a(double jd_tt1, double jd_tt2 = 0.0);

// Blocks built so far by the interpolant of the series in force (0 when none).
std::size_t interpolated_nutation_block_count();

}  // namespace ulvex::native
