// Every root or strict local extremum of a scalar function of time over an
// interval: a walk over a regular grid, each bracket it finds refined by the
// bracketed root finder or the bounded minimiser.
//
// The searched function is a copyable callable passed by value, so the same
// code serves Python callables and native evaluator lambdas; exceptions it throws
// propagate unchanged. Running out of iterations is never an error: the current
// estimate is returned. No state is kept between calls.
//
// The iteration rules (stopping tests, exchange rules, evaluation order) are
// fixed: callers rely on the exact number and order of function evaluations,
// since one evaluation may be a full ephemeris lookup.
#pragma once

#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "search/bounded_minimizer.hpp"
#include "search/bracketed_root.hpp"

namespace ulvex::native {

// Throws std::invalid_argument(name + " must be positive and finite") unless
// 0 < step < infinity (NaN is rejected).
inline void require_positive_step(double dt, const char* name) {
    if (!(dt > 0.0) || !std::isfinite(dt)) {
        throw std::invalid_argument(std::string(name) + " must be positive and finite");
    }
}

// Most grid samples a scan may take. A step that still advances the grid can be
// so small against the interval that the scan runs for hours with the
// interpreter lock released, out of reach of Ctrl-C (a day at dt = 1e-9 is 10^9
// samples); 10^8 samples (a century at one per 30 seconds) take a couple of
// minutes with an ephemeris lookup per sample.
inline constexpr double kMaxScanSamples = 1e8;

// Grid samples evaluated together by a grid sampler: enough to fill the
// sampler's vector lanes several times over, few enough that a block of values
// stays in the first-level cache.
inline constexpr std::size_t kGridBlock = 32;

namespace detail {

// The scans build their grid by repeated addition; far from zero a step below
// half an ulp of the epoch leaves the grid where it is and the scan would never
// end, so that is reported instead.
inline void require_grid_advance(double next, double current) {
    if (!(next > current)) {
        throw std::invalid_argument("dt is too small to advance the grid at this epoch");
    }
}

// Checked before a grid scan samples anything. An infinite or NaN end would make
// the scan run forever (or never stop comparing against NaN), so both ends are
// required finite; and the grid may not exceed kMaxScanSamples.
inline void require_scan_grid(double a, double b, double dt) {
    require_positive_step(dt, "dt");
    if (!std::isfinite(a) || !std::isfinite(b)) {
        throw std::invalid_argument("a and b must be finite");
    }
    // A step lost in rounding at either end is the stalled grid itself; reported
    // as such before the sample count it would imply.
    if (!(a + dt > a) || !(b + dt > b)) {
        throw std::invalid_argument("dt is too small to advance the grid at this epoch");
    }
    if ((b - a) / dt > kMaxScanSamples) {
        throw std::invalid_argument("dt is too small for the interval: the grid over [a, b] would exceed 10^8 samples");
    }
}

}  // namespace detail

// Every sign change of f on the grid a, a + dt, ..., b (the last step shortened
// to end at b), each refined with brent_root(tol, 100 iterations), in scan order.
// A grid sample that is exactly zero brackets on both sides of it, so such a
// root can be reported twice. Empty when b <= a. Throws std::invalid_argument for
// a non-positive or non-finite dt, non-finite ends, a grid of more than
// kMaxScanSamples samples, or a dt too small to advance the grid; f is not
// evaluated in the first three cases.
template <class F>
std::vector<double> find_roots(F f, double a, double b, double dt, double tol = 1e-12);

namespace detail {

// One step of the grid walks: the bracket [t, tnext], if its values change sign
// and accept(t, tnext, ft, ftnext) holds, refined into roots (by
// settle_bracketed_root from the values when stop_when_settled, else by
// brent_root itself).
template <class F, class Accept>
void refine_sign_change(F& f, double t, double tnext, double ft, double ftnext, double tol, Accept& accept,
                        bool stop_when_settled, std::vector<double>& roots) {
    if (ft * ftnext <= 0.0 && accept(t, tnext, ft, ftnext)) {
        roots.push_back(stop_when_settled ? settle_bracketed_root(f, t, tnext, ft, ftnext, tol, 100)
                                          : brent_root_iterate(f, t, tnext, tol, 100, false));
    }
}

// The grid walk of find_roots, refining only the sign-changing brackets [t, tnext]
// for which accept(t, tnext, f_left, f_right) holds: with stop_when_settled by
// settle_bracketed_root from the grid values, else by brent_root itself.
template <class F, class Accept>
std::vector<double> scan_sign_changes(F& f, double a, double b, double dt, double tol, Accept& accept,
                                      bool stop_when_settled) {
    require_scan_grid(a, b, dt);
    std::vector<double> roots;
    double fprev = f(a);
    double t = a;
    while (t < b) {
        const double stepped = t + dt;
        const double tnext = stepped < b ? stepped : b;
        require_grid_advance(tnext, t);
        const double fnext = f(tnext);
        refine_sign_change(f, t, tnext, fprev, fnext, tol, accept, stop_when_settled, roots);
        t = tnext;
        fprev = fnext;
    }
    return roots;
}

}  // namespace detail

// A grid sampler that can also evaluate the searched function at two epochs in
// one pass: grid(epochs, count, values) as any sampler, and pair(t0, t1, v)
// writing f(t0) and f(t1), bit for bit, into v[0] and v[1].
template <class Grid, class Pair>
struct SamplerWithPairs {
    Grid grid;
    Pair pair;
    void operator()(const double* epochs, std::size_t count, double* values) { grid(epochs, count, values); }
};

template <class Grid, class Pair>
SamplerWithPairs<Grid, Pair> with_pairs(Grid grid, Pair pair) {
    return {std::move(grid), std::move(pair)};
}

template <class G>
concept PairingSampler = requires(G& g, double* v) { g.pair(0.0, 0.0, v); };

namespace detail {

// scan_sign_changes with the grid samples after a taken from
// grid(epochs, count, values), a block of at most kGridBlock at a time (a
// sampler that evaluates several epochs at once); the refinements still call f,
// or, where the sampler is a PairingSampler and the refinements settle, refine a
// block's brackets two at a time (settle_side_by_side) once accept has judged
// them all. Each value must be f's, bit for bit, except where a stand-in
// changes no decision: one of f's sign (never zero) where the samples on both
// sides in the block have that sign too, or one with which accept decides
// every bracket it is part of as with f's values; the block's first and last
// samples are always f's. The grid is built as scan_sign_changes builds it, and
// the brackets are judged in the same order and each refined as alone, so the
// roots are the same. Where the sampler throws std::invalid_argument (an epoch outside an
// ephemeris), that block is evaluated sample by sample by f, so the failure
// comes where the scan sample by sample would meet it, after the same
// refinements.
template <class F, class Grid, class Accept>
std::vector<double> scan_sign_changes_in_blocks(F& f, Grid& grid, double a, double b, double dt, double tol,
                                                Accept& accept, bool stop_when_settled) {
    require_scan_grid(a, b, dt);
    std::vector<double> roots;
    double fprev = f(a);
    double t = a;
    double epochs[kGridBlock];
    double values[kGridBlock];
    while (t < b) {
        std::size_t count = 0;
        for (double u = t; count < kGridBlock && u < b; ++count) {
            const double stepped = u + dt;
            const double next = stepped < b ? stepped : b;
            if (!(next > u)) {
                break;
            }
            epochs[count] = next;
            u = next;
        }
        if (count == 0) {
            const double stepped = t + dt;
            require_grid_advance(stepped < b ? stepped : b, t);
        }
        bool sampled = true;
        try {
            grid(epochs, count, values);
        } catch (const std::invalid_argument&) {
            sampled = false;
        }
        if constexpr (PairingSampler<Grid>) {
            // The block's brackets judged in order, then refined two at a time:
            // a refinement has no effect but its root (and cannot fail between
            // two samples that did not), so only the speed shows the order.
            if (sampled && stop_when_settled) {
                SignChange changes[kGridBlock];
                std::size_t found = 0;
                for (std::size_t i = 0; i < count; ++i) {
                    const double tnext = epochs[i];
                    const double fnext = values[i];
                    if (fprev * fnext <= 0.0 && accept(t, tnext, fprev, fnext)) {
                        changes[found++] = {t, tnext, fprev, fnext};
                    }
                    t = tnext;
                    fprev = fnext;
                }
                double settled[kGridBlock];
                settle_side_by_side(f, grid.pair, changes, found, tol, settled);
                roots.insert(roots.end(), settled, settled + found);
                continue;
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            const double tnext = epochs[i];
            const double fnext = sampled ? values[i] : f(tnext);
            refine_sign_change(f, t, tnext, fprev, fnext, tol, accept, stop_when_settled, roots);
            t = tnext;
            fprev = fnext;
        }
    }
    return roots;
}

}  // namespace detail

// The grid walk of find_roots as the searches use it: only the sign-changing
// brackets [t, tnext] for which accept(t, tnext, f(t), f(tnext)) holds are
// refined (the searches over reduced angles use it to pass over the jump where
// the angle wraps), each with settle_bracketed_root, which gives the roots of
// brent_root with fewer evaluations.
template <class F, class Accept>
std::vector<double> find_roots_in_brackets(F f, double a, double b, double dt, double tol, Accept accept) {
    return detail::scan_sign_changes(f, a, b, dt, tol, accept, search_refinement_stops_when_settled());
}

// The grid sampler of a search that has none: the scan calls f at every sample.
struct SampleEachEpoch {};

// find_roots_in_brackets, its grid sampled in blocks by grid when one is given
// (detail::scan_sign_changes_in_blocks).
template <class F, class Grid, class Accept>
std::vector<double> find_roots_in_brackets_with(F f, Grid grid, double a, double b, double dt, double tol,
                                                Accept accept) {
    if constexpr (std::is_same_v<Grid, SampleEachEpoch>) {
        return detail::scan_sign_changes(f, a, b, dt, tol, accept, search_refinement_stops_when_settled());
    } else {
        return detail::scan_sign_changes_in_blocks(f, grid, a, b, dt, tol, accept,
                                                   search_refinement_stops_when_settled());
    }
}

// find_roots_in_brackets judging a bracket by the two values alone, the grid
// sampled by grid when one is given.
template <class F, class Accept, class Grid = SampleEachEpoch>
std::vector<double> find_roots_where(F f, double a, double b, double dt, double tol, Accept accept, Grid grid = {}) {
    auto by_values = [&accept](double, double, double left, double right) { return accept(left, right); };
    return find_roots_in_brackets_with(f, grid, a, b, dt, tol, by_values);
}

template <class F>
std::vector<double> find_roots(F f, double a, double b, double dt, double tol) {
    auto every_bracket = [](double, double, double, double) { return true; };
    return detail::scan_sign_changes(f, a, b, dt, tol, every_bracket, false);
}

// Abscissae of the strict local extrema of f sampled on the grid a, a + dt, ...
// (built by repeated addition, never past b; the remainder after the last sample
// is not examined), each refined with brent_minimize(tol, 100 iterations) over
// its two neighbouring samples, on f for a minimum and on -f for a maximum.
// Evaluates nothing and returns an empty list when b - a < 2 dt. Throws as
// find_roots for a bad dt or interval.
template <class F>
std::vector<double> find_extrema(F f, double a, double b, double dt, double tol = 1e-12);

// The grid walk of find_extrema, refining the strict local minima only (the
// occultation and eclipse searches look for closest approaches).
template <class F>
std::vector<double> find_local_minima(F f, double a, double b, double dt, double tol = 1e-12);

namespace detail {

// Walks the samples a, a + dt, a + 2 dt, ... (repeated addition, never past b) and
// calls on_extremum(t0, t2, is_minimum) for each strict local extremum of three
// consecutive samples; nothing is evaluated when b - a < 2 dt.
template <class F, class OnExtremum>
void walk_strict_extrema(F& f, double a, double b, double dt, OnExtremum on_extremum) {
    require_scan_grid(a, b, dt);
    if (a + 2.0 * dt > b) {
        return;
    }
    double t0 = a;
    double t1 = a + dt;
    double t2 = a + (dt + dt);
    double f0 = f(t0);
    double f1 = f(t1);
    for (;;) {
        const double f2 = f(t2);
        if (f1 < f0 && f1 < f2) {
            on_extremum(t0, t2, true);
        } else if (f1 > f0 && f1 > f2) {
            on_extremum(t0, t2, false);
        }
        t0 = t1;
        t1 = t2;
        f0 = f1;
        f1 = f2;
        const double next = t2 + dt;
        require_grid_advance(next, t2);
        t2 = next;
        if (t2 > b) {
            break;
        }
    }
}

}  // namespace detail

template <class F>
std::vector<double> find_extrema(F f, double a, double b, double dt, double tol) {
    std::vector<double> extrema;
    auto negated = [&f](double t) { return -f(t); };
    detail::walk_strict_extrema(f, a, b, dt, [&](double t0, double t2, bool is_minimum) {
        extrema.push_back(is_minimum ? brent_minimize(f, t0, t2, tol, 100) : brent_minimize(negated, t0, t2, tol, 100));
    });
    return extrema;
}

template <class F>
std::vector<double> find_local_minima(F f, double a, double b, double dt, double tol) {
    std::vector<double> minima;
    detail::walk_strict_extrema(f, a, b, dt, [&](double t0, double t2, bool is_minimum) {
        if (is_minimum) {
            minima.push_back(brent_minimize(f, t0, t2, tol, 100));
        }
    });
    return minima;
}

}  // namespace ulvex::native
