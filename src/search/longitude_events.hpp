// Longitude-based event functions and searches over evaluators. Longitudes are
// taken in the evaluators' own frame (ecliptic exactly when the evaluators report
// ecliptic coordinates), except the true ecliptic longitude of date, which reads
// the relative vector as GCRS-aligned equatorial and applies precession-nutation.
// Epochs are Julian dates in the evaluators' scale; `dt` is the sampling step in days.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "evaluators/evaluator.hpp"
#include "geometry/vec3.hpp"
#include "search/grid_scans.hpp"

namespace ulvex::native {

// atan2(y, x) in degrees brought into [0, 360); the zero vector has longitude 0.
double longitude_deg(const Vec3& r);

// of(longitude of first[i], longitude of second[i]) into values[i] for each i <
// count, the longitudes from x and y alone, as longitude_deg gives them from the
// whole vector; where either lies on the z axis (x and y zero, so that its z
// decides its longitude), exact(i) instead. For grid samplers walking only the
// plane of the longitude.
template <class Of, class Exact>
void planar_longitude_pairs(const double (*first)[2], const double (*second)[2], std::size_t count, double* values,
                            Of of, Exact exact) {
    for (std::size_t i = 0; i < count; ++i) {
        const bool on_axis = (first[i][0] == 0.0 && first[i][1] == 0.0) || (second[i][0] == 0.0 && second[i][1] == 0.0);
        values[i] = on_axis ? exact(i)
                            : of(longitude_deg({first[i][0], first[i][1], 0.0}),
                                 longitude_deg({second[i][0], second[i][1], 0.0}));
    }
}

// Event functions at epoch t (target against observer, or two targets against one observer).
double longitude_rate_deg_per_day(const IEvaluator& target, const IEvaluator& observer, double t);
double ingress_offset_deg(const IEvaluator& target, const IEvaluator& observer, double t);
double longitude_difference_deg(const IEvaluator& target1, const IEvaluator& target2, const IEvaluator& observer,
                                double t);
double angular_separation_deg(const IEvaluator& target1, const IEvaluator& target2, const IEvaluator& observer,
                              double t);

// Searches: every sign change of the event function on a grid of step dt over
// [a, b], refined to the root Brent's method (tol 1e-12, 100 iterations)
// settles on. The reduced
// event functions jump by a full period where the reduced angle wraps; such
// brackets are not crossings and are skipped, so only true events are returned.
// A non-positive or non-finite dt throws std::invalid_argument, as do the scan
// checks of grid_scans.hpp, and a non-finite aspect_deg or longitude_deg
// ("aspect_deg must be finite", "longitude_deg must be finite"). The searches
// over reduced angles (all but find_stations) also throw it, mid-scan, for a
// step the angle's motion shows to be too coarse (require_resolved_step).
std::vector<double> find_ingresses(const IEvaluator& target, const IEvaluator& observer, double a, double b, double dt);
std::vector<double> find_stations(const IEvaluator& target, const IEvaluator& observer, double a, double b, double dt);
std::vector<double> find_aspects(const IEvaluator& target1, const IEvaluator& target2, const IEvaluator& observer,
                                 double aspect_deg, double a, double b, double dt);
std::vector<double> find_conjunctions(const IEvaluator& target1, const IEvaluator& target2, const IEvaluator& observer,
                                      double a, double b, double dt);
// Epochs at which the true ecliptic longitude of date (t read as TT) equals
// longitude_deg + aspect_deg; needs the registered nutation series.
std::vector<double> find_aspects_to_longitude(const IEvaluator& target, const IEvaluator& observer,
                                              double longitude_deg, double aspect_deg, double a, double b, double dt);

std::vector<double> longitude_difference_batch(const IEvaluator& target1, const IEvaluator& target2,
                                               const IEvaluator& observer, const std::vector<double>& jds);
// True ecliptic longitude of date in [0, 360), nutation shared per epoch through a call-local cache.
std::vector<double> ecliptic_longitude_batch(const IEvaluator& target, const IEvaluator& observer,
                                             const std::vector<double>& jds);
// asin(r_z / |r|) in degrees (NaN for a zero relative vector).
std::vector<double> declination_batch(const IEvaluator& target, const IEvaluator& observer,
                                      const std::vector<double>& jds);

// Sign changes of f on the dt grid over [a, b], refined with Brent's method, that
// are true crossings: a bracket across which f moves by more than half its period
// is the wrap of the reduced angle, not an event. A crossing that falls exactly on
// a grid sample is bracketed from both sides and reported once.
// The true crossings whose bracket [t, tnext] also passes
// worth_refining(t, tnext, f(t), f(tnext)); the others are not refined. The grid
// samples come from grid when one is given (see
// detail::scan_sign_changes_in_blocks): the same crossings.
template <class F, class Worth, class Grid = SampleEachEpoch>
std::vector<double> find_true_crossings_where(F f, double a, double b, double dt, double period, Worth worth_refining,
                                              Grid grid = {}) {
    auto crosses = [period, &worth_refining](double t, double tnext, double left, double right) {
        return std::fabs(right - left) <= 0.5 * period && worth_refining(t, tnext, left, right);
    };
    std::vector<double> roots = find_roots_in_brackets_with(f, grid, a, b, dt, 1e-12, crosses);
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    return roots;
}

// Largest change of a reduced angle between two samples about a crossing or a
// wrap, as a fraction of half its period, that a scan accepts. Samples show only
// the change reduced to half a period either way: a step over which the angle
// truly moves by m > P / 2 reads as the motion m - P, a wrap is taken for a
// crossing (reporting, say, oppositions as conjunctions) and the crossing is
// lost. A change seen beyond two thirds of P / 2 (120 degrees for aspects, 10 for
// sign ingresses) leaves no margin for the rate to vary along the step, so the
// step is refused; that catches every true motion from P / 3 to 2 P / 3 per step.
inline constexpr double kMaxResolvedFractionOfHalfPeriod = 2.0 / 3.0;

// Throws std::invalid_argument("dt = <dt> days is too coarse for this search:
// the angle moved by more than <limit> degrees between two samples, and a
// crossing could not be told from the angle's wrap"), <limit> as above, when the
// change from left to right, reduced to (-P / 2, P / 2], exceeds the limit.
void require_resolved_step(double left, double right, double dt, double period);

// The same failure when a refined crossing is a jump, not a zero: |f| there
// beyond the limit above. A step within a third of a period of a whole number of
// periods aliases the motion so that no change between samples looks large, but
// every wrap it takes for a crossing refines onto the jump.
void require_zero_at_crossing(double value_at_root, double dt, double period);

namespace detail {

// The values f took during a sampled scan, in the order it took them: there f
// serves the refinements alone (and the samples of a block that failed), so a
// crossing's value is among those of its own refinement, the ones after the
// previous crossing's.
class ValuesTaken {
public:
    template <class F>
    double record(F& f, double t) {
        const double v = f(t);
        note(t, v);
        return v;
    }

    // f(t) = v, taken elsewhere.
    void note(double t, double v) { taken_.emplace_back(t, v); }

    // f(root), read from the values taken after the previous root's where it
    // was taken there (a crossing on a grid sample was not), else evaluated.
    // Two refinements taken side by side leave their values interleaved, so a
    // root may also lie a little before the previous root's value; f being a
    // function of the epoch, any value taken at the root's epoch is f(root).
    template <class F>
    double at_next_root(F& f, double root) {
        const std::size_t end = std::min(taken_.size(), from_ + kLookAhead);
        for (std::size_t i = from_; i < end; ++i) {
            if (taken_[i].first == root) {
                from_ = i + 1;
                return taken_[i].second;
            }
        }
        for (std::size_t i = from_; i > 0 && from_ - i < kLookAhead; --i) {
            if (taken_[i - 1].first == root) {
                return taken_[i - 1].second;
            }
        }
        return f(root);
    }

private:
    // More than one refinement's evaluations.
    static constexpr std::size_t kLookAhead = 256;
    std::vector<std::pair<double, double>> taken_;
    std::size_t from_ = 0;
};

}  // namespace detail

// find_true_crossings_where for every true crossing, the step checked against
// the angle's motion at each sign change (require_resolved_step) and, once the
// scan is done, at each refined crossing in order (require_zero_at_crossing):
// one more evaluation per event, or none where a grid sampler leaves f to the
// refinements and the value at the crossing is one they took.
template <class F, class Grid = SampleEachEpoch>
std::vector<double> find_true_crossings(F f, double a, double b, double dt, double period, Grid grid = {}) {
    auto every_step_resolved = [dt, period](double, double, double left, double right) {
        require_resolved_step(left, right, dt, period);
        return true;
    };
    // Without a sampler f takes every grid sample too, so its values are not
    // recorded and each crossing's value is evaluated again.
    detail::ValuesTaken taken;
    std::vector<double> roots;
    auto recorded = [&f, &taken](double t) { return taken.record(f, t); };
    if constexpr (std::is_same_v<Grid, SampleEachEpoch>) {
        roots = find_true_crossings_where(f, a, b, dt, period, every_step_resolved, grid);
    } else if constexpr (PairingSampler<Grid>) {
        auto recorded_pairs = [&grid, &taken](double t0, double t1, double* v) {
            grid.pair(t0, t1, v);
            taken.note(t0, v[0]);
            taken.note(t1, v[1]);
        };
        roots = find_true_crossings_where(recorded, a, b, dt, period, every_step_resolved,
                                          with_pairs(grid.grid, recorded_pairs));
    } else {
        roots = find_true_crossings_where(recorded, a, b, dt, period, every_step_resolved, grid);
    }
    for (const double root : roots) {
        require_zero_at_crossing(taken.at_next_root(f, root), dt, period);
    }
    return roots;
}

}  // namespace ulvex::native
