// Minima and roots of a function of time refined in seconds from a reference
// epoch, so that the tolerance is absolute (a fraction of a second) rather than
// relative to the Julian date; and the mean syzygies that seed each search.
#pragma once

#include <cmath>
#include <vector>

#include "eclipse/eclipse_constants.hpp"
#include "search/bounded_minimizer.hpp"
#include "search/bracketed_root.hpp"
#include "time/time_constants.hpp"

namespace ulvex::native {

// Epoch of the minimum of f(t) for t in [t0 + lo_s, t0 + hi_s] (seconds),
// refined to about tol_s.
template <class F>
double minimum_epoch(F f, double t0, double lo_s, double hi_s, double tol_s) {
    auto g = [&](double s) { return f(t0 + s / kSecondsPerDay); };
    // Brent's tolerance is tol |s| + tol / 10: scale it to the window.
    const double span = std::fmax(std::fabs(lo_s), std::fabs(hi_s));
    const double tol = tol_s / (span + 0.1);
    return t0 + brent_minimize(g, lo_s, hi_s, tol, 200) / kSecondsPerDay;
}

// Epoch of the sign change of f in [t0 + lo_s, t0 + hi_s] (seconds), or NaN when
// the ends do not bracket one, refined until the bracket is below tol_s or |f|
// below value_tol (in f's unit). f is evaluated at both ends first.
template <class F>
double root_epoch(F f, double t0, double lo_s, double hi_s, double tol_s, double value_tol) {
    // The root finder has one tolerance for both: rescale f so that it serves.
    const double scale = tol_s / value_tol;
    auto g = [&](double s) { return scale * f(t0 + s / kSecondsPerDay); };
    if (g(lo_s) * g(hi_s) > 0.0) {
        return std::nan("");
    }
    return t0 + brent_root(g, lo_s, hi_s, tol_s, 200) / kSecondsPerDay;
}

// Mean syzygy epochs (new moons, or full moons with `full`) whose search windows
// meet [jd_start, jd_end], in order.
inline std::vector<double> mean_syzygies(double jd_start, double jd_end, bool full) {
    const double phase = full ? 0.5 : 0.0;
    const double first = std::floor((jd_start - kSyzygyWindowDays - kMeanNewMoonJd) / kSynodicMonthDays - phase);
    std::vector<double> seeds;
    for (double n = first;; n += 1.0) {
        const double t = kMeanNewMoonJd + (n + phase) * kSynodicMonthDays;
        if (t - kSyzygyWindowDays > jd_end) {
            break;
        }
        if (t + kSyzygyWindowDays >= jd_start) {
            seeds.push_back(t);
        }
    }
    return seeds;
}

}  // namespace ulvex::native
