// IAU 2000A nutation interpolated in time, for searches that need the nutation
// at hundreds of thousands of nearby epochs.
//
// The terms of the series in force (a NutationSeriesScope's, else the registered
// one) are spread over ten levels of grids fixed in TT from J2000, level L
// sampled every 0.5 * 2^L days: each term on the coarsest grid that still
// carries it down to the half-day grid within 1e-5 uas, so the 18.6-year term
// is summed every 256 days and only the fastest on every node of the finest.
// Each level adds its coarser neighbour's values, copied at the nodes they
// share and 16-point Lagrange interpolated at the midpoints. Blocks of 128
// nodes are built on first use and shared by every thread; inside a block each
// term is summed by the recurrence of a sinusoid between exact sine-cosine
// pairs, on stretches short enough that its phase departs from a straight line
// by under 1e-5 uas of its amplitude. A value comes from the 10-point Lagrange
// interpolant on the half-day grid, and its rate from that interpolant's
// derivative.
//
// Error bound (IERS 2010 tables, 1550-2650): the 10-point remainder on the
// half-day grid, summed over the terms' amplitudes, is 0.007 uas; the midpoint
// remainders and the stretches add at most 2e-5 uas a term, so 0.04 uas in all;
// the node sums are exact to rounding. The rates are within 0.05 uas/day (the
// remainder of the interpolant's derivative). Measured against the term-by-term
// series: 0.003 uas in longitude, 0.0015 uas in obliquity, 0.02 uas/day.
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

// The same from the given series, the epoch unchecked (require_nutation_epoch).
NutationAnglesAndRates interpolated_nutation_2000a(const std::shared_ptr<const NutationSeries>& series, double jd_tt1,
                                                   double jd_tt2);

// Throws the std::invalid_argument of interpolated_nutation_2000a for an epoch
// it refuses.
void require_nutation_epoch(double jd_tt1, double jd_tt2);

// Blocks built so far by the interpolant of the series in force (0 when none).
std::size_t interpolated_nutation_block_count();

}  // namespace ulvex::native
