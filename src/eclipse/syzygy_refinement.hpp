// Minima and roots of a function of time refined in seconds from a reference
// epoch, so that the tolerance is absolute (a fraction of a second) rather than
// relative to the Julian date; the mean syzygies that seed each search; and the
// walk over them that finds greatest eclipse near each.
#pragma once

#include <cmath>
#include <vector>

#include "eclipse/eclipse_constants.hpp"
#include "geometry/vec3.hpp"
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

// A mean syzygy: its lunation number k (whole for new moons, halves for full
// moons, 0 for the mean new moon of kMeanNewMoonJd) and its epoch.
struct MeanSyzygy {
    double lunation;
    double epoch;
};

// Mean syzygies (new moons, or full moons with `full`) whose search windows meet
// [jd_start, jd_end], in order.
inline std::vector<MeanSyzygy> mean_syzygies(double jd_start, double jd_end, bool full) {
    const double phase = full ? 0.5 : 0.0;
    const double first = std::floor((jd_start - kSyzygyWindowDays - kMeanNewMoonJd) / kSynodicMonthDays - phase);
    std::vector<MeanSyzygy> seeds;
    for (double n = first;; n += 1.0) {
        const double t = kMeanNewMoonJd + (n + phase) * kSynodicMonthDays;
        if (t - kSyzygyWindowDays > jd_end) {
            break;
        }
        if (t + kSyzygyWindowDays >= jd_start) {
            seeds.push_back({n + phase, t});
        }
    }
    return seeds;
}

// Whether the Moon's mean argument of latitude at lunation k lies within
// kEclipseNodeDistanceDeg of a node, as it must for an eclipse.
inline bool near_mean_node(double lunation) {
    const double folded = std::fmod(std::fabs(mean_argument_of_latitude_deg(lunation)), 180.0);
    return std::fmin(folded, 180.0 - folded) <= kEclipseNodeDistanceDeg;
}

// Closest approach of a straight, uniform path through two samples of an offset.
struct StraightApproach {
    double epoch;         // when the path passes closest to the origin
    double distance;      // how close, in the offset's unit
    bool usable = false;  // false for samples that do not move
};

template <class Offset>
StraightApproach straight_approach(Offset& offset, double ta, double tb) {
    const Vec3 a = offset(ta);
    const Vec3 motion = offset(tb) - a;
    const double motion_sq = motion.dot(motion);
    if (!(motion_sq > 0.0)) {
        return {ta, 0.0, false};
    }
    const double tau = -a.dot(motion) / motion_sq;
    return {ta + tau * (tb - ta), (a + motion * tau).norm(), true};
}

namespace detail {

inline constexpr double kSeasonCoarseToleranceSeconds = 5.0;
inline constexpr double kSeasonFineWindowSeconds = 120.0;
inline constexpr double kSeasonToleranceSeconds = 1e-3;
// The two samples about each mean syzygy lie this far (seconds) on either side
// of it, inside the window searched.
inline constexpr double kSeasonSampleSeconds = 0.25 * kSecondsPerDay;
// The samples measure the Moon's offsets from the axis as it lies at the mean
// syzygy, which takes one evaluation of the Sun instead of two; the axis then
// turns by up to 0.7 degree before the true syzygy, which shifts the straight
// path's closest approach by a twelfth of that interval at most (the Sun's rate
// against the Moon's), 0.07 day. Over 1550-2650 (DE440), for the Sun's apparent
// and the Moon's geometric or apparent positions, the estimate comes within 420
// km of the least distance of the moving axis and within 0.043 day of its
// epoch; the margins below are three and more times that.
inline constexpr double kSeasonReachMarginKm = 1500.0;
inline constexpr double kSeasonCoarseWindowSeconds = 0.1 * kSecondsPerDay;

}  // namespace detail

// Greatest eclipse near each mean syzygy (full moons with `full`) whose window
// meets [jd_start, jd_end], in order. `offset_about(t, t_axis)` is the Moon's
// offset at t (km) from the shadow axis as it lies at t_axis; the least length
// of offset_about(t, t) marks the eclipse season's closest approach. A syzygy
// far from the Moon's mean node, or whose axis passes farther than reach_km, is
// passed over. For the others, on_season(t) is called with the epoch near which
// every later evaluation for that syzygy lies (within 1.5 days; once the
// approach is placed, within 0.1 day of greatest eclipse and of the reach of its
// contacts about that); then `measure(t)`, minimised to a millisecond within two
// minutes of the closest approach, gives greatest eclipse, passed to
// on_greatest(epoch) unless that minimum is pressed against an end of the
// interval (it belongs outside). offset_about and measure are evaluated, and
// on_season's epoch lies, inside [jd_start, jd_end] only.
template <class Offset, class Measure, class OnSeason, class OnGreatest>
void for_each_greatest_eclipse(double jd_start, double jd_end, bool full, double reach_km, Offset offset_about,
                               Measure measure, OnSeason on_season, OnGreatest on_greatest) {
    auto offset = [&](double t) { return offset_about(t, t); };
    auto offset_sq = [&](double t) {
        const Vec3 x = offset(t);
        return x.dot(x);
    };
    const double window = kSyzygyWindowDays * kSecondsPerDay;
    for (const auto& mean : mean_syzygies(jd_start, jd_end, full)) {
        // Named copies, not structured bindings: the lambdas below capture the seed,
        // which clang before 16 does not allow for a binding.
        const double lunation = mean.lunation;
        const double seed = mean.epoch;
        if (!near_mean_node(lunation)) {
            continue;
        }
        double lo_s = std::fmax(-window, (jd_start - seed) * kSecondsPerDay);
        double hi_s = std::fmin(window, (jd_end - seed) * kSecondsPerDay);
        if (!(lo_s < hi_s)) {
            continue;
        }
        double centre = seed;
        // The Moon sweeps past the axis along a nearly straight path: two samples
        // tell an eclipse season from the other syzygies and narrow the window.
        const double sa = std::fmax(lo_s, -detail::kSeasonSampleSeconds);
        const double sb = std::fmin(hi_s, detail::kSeasonSampleSeconds);
        if (sb - sa >= detail::kSeasonSampleSeconds) {
            auto frozen = [&](double t) { return offset_about(t, seed); };
            const StraightApproach approach =
                straight_approach(frozen, seed + sa / kSecondsPerDay, seed + sb / kSecondsPerDay);
            const double at_s = (approach.epoch - seed) * kSecondsPerDay;
            if (approach.usable && std::fabs(at_s) <= window) {
                if (approach.distance > reach_km + detail::kSeasonReachMarginKm) {
                    continue;
                }
                lo_s = std::fmax(lo_s, at_s - detail::kSeasonCoarseWindowSeconds);
                hi_s = std::fmin(hi_s, at_s + detail::kSeasonCoarseWindowSeconds);
                if (!(lo_s < hi_s)) {
                    continue;
                }
                centre = seed + std::fmin(std::fmax(at_s, lo_s), hi_s) / kSecondsPerDay;
            }
        }
        on_season(centre);
        const double tc = minimum_epoch(offset_sq, seed, lo_s, hi_s, detail::kSeasonCoarseToleranceSeconds);
        if (std::sqrt(offset_sq(tc)) > reach_km) {
            continue;
        }
        const double lo2 = std::fmax(-detail::kSeasonFineWindowSeconds, (jd_start - tc) * kSecondsPerDay);
        const double hi2 = std::fmin(detail::kSeasonFineWindowSeconds, (jd_end - tc) * kSecondsPerDay);
        const double tg = minimum_epoch(measure, tc, lo2, hi2, detail::kSeasonToleranceSeconds);
        // A minimum pressed against an end of the interval belongs outside it.
        if ((tg - jd_start) * kSecondsPerDay < 1e-2 || (jd_end - tg) * kSecondsPerDay < 1e-2) {
            continue;
        }
        on_greatest(tg);
    }
}

}  // namespace ulvex::native
