/*
 * Builds scalar angle functions of time from evaluator states and hands them to the grid scans to
 * find the epochs where they cross zero. Each function starts from target minus observer and,
 * except for the separation and the rate, is reduced so that its event lies at zero and its wrap
 * half a period away. The searches over reduced angles go through find_true_crossings, which calls
 * back into the two step guards defined here, while the station search scans the unreduced rate.
 * The batch functions evaluate angles at given epochs without searching.
 */
#include "search/longitude_events.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "geometry/angles.hpp"
#include "geometry/coordinates.hpp"
#include "time/nutation.hpp"
#include "time/true_place.hpp"

namespace ulvex::native {
namespace {

struct Relative {
    Vec3 r;
    Vec3 v;
};

Relative relative_state(const IEvaluator& target, const IEvaluator& observer, double t) {
    const StateVector st = target.state_at(t);
    const StateVector so = observer.state_at(t);
    return {st.position() - so.position(), st.velocity() - so.velocity()};
}

// Exact test: a tiny but nonzero difference still counts as a direction.
bool is_zero(const Vec3& r) { return r.x == 0.0 && r.y == 0.0 && r.z == 0.0; }

// Nutation comes from the caller, so a batch can take it from its cache; only dpsi_rad is used
// here.
double true_longitude_of_date_deg(const Vec3& r, double t, const NutationAngles& nut) {
    return true_ecliptic_longitude_deg(r, nut.dpsi_rad, t);
}

// Period of the ingress offset, a zodiacal sign, for the wrap-jump test of the scan.
constexpr double kIngressPeriodDeg = 30.0;

// A NaN or infinite target angle makes every sample of the event function NaN:
// no bracket would ever change sign, and "no events" would read as an answer.
void require_finite_angle(double angle_deg, const char* name) {
    if (!std::isfinite(angle_deg)) {
        throw std::invalid_argument(std::string(name) + " must be finite");
    }
}

}  // namespace

namespace {

double resolved_change_limit_deg(double period) { return kMaxResolvedFractionOfHalfPeriod * 0.5 * period; }

[[noreturn]] void throw_unresolved_step(double dt, double period) {
    // The step as Python prints it (shortest round trip), the limit in whole degrees.
    std::array<char, 32> step{};
    // The shortest form of a double takes at most 24 characters, so the buffer always suffices.
    const auto written = std::to_chars(step.data(), step.data() + step.size(), dt);
    throw std::invalid_argument("dt = " + std::string(step.data(), written.ptr) +
                                " days is too coarse for this search: the angle moved by more than " +
                                std::to_string(std::lround(resolved_change_limit_deg(period))) +
                                " degrees between two samples, and a crossing could not be told from the angle's wrap");
}

}  // namespace

// With a period of 360, samples 170 and -175 differ by -345, which reduces to 15 and passes; -70
// and 70 differ by 140, above the limit of 120, and throw. A NaN change fails both comparisons and
// passes.
void require_resolved_step(double left, double right, double dt, double period) {
    double change = right - left;
    if (std::fabs(change) > 0.5 * period) {
        // One period is enough: two values reduced to half a period either side of zero differ by
        // at most one period.
        change -= std::copysign(period, change);
    }
    if (std::fabs(change) > resolved_change_limit_deg(period)) {
        throw_unresolved_step(dt, period);
    }
}

// A root that converged on a zero leaves a value near 0, while one that settled on a wrap leaves
// about half a period, such as 180 against a limit of 120.
void require_zero_at_crossing(double value_at_root, double dt, double period) {
    if (std::fabs(value_at_root) > resolved_change_limit_deg(period)) {
        throw_unresolved_step(dt, period);
    }
}

double longitude_deg(const Vec3& r) {
    // Needed because atan2 looks at the sign of zeros: atan2(0, -0) is pi and would give 180.
    if (is_zero(r)) {
        return 0.0;
    }
    return wrap_degrees_360(std::atan2(r.y, r.x) * kRadiansToDegrees);
}

double longitude_rate_deg_per_day(const IEvaluator& target, const IEvaluator& observer, double t) {
    const Relative rel = relative_state(target, observer, t);
    if (is_zero(rel.r)) {
        return 0.0;
    }
    const double rho2 = rel.r.x * rel.r.x + rel.r.y * rel.r.y;
    // Near the z axis the longitude is undefined and the division would blow up, so the rate is
    // taken as 0.
    if (rho2 < 1e-25) {
        return 0.0;
    }
    // Time derivative of atan2(y, x): r = (1, 0) with v = (0, 0.01) gives 0.01 radians, about
    // 0.573 degrees per day.
    return (rel.v.y * rel.r.x - rel.v.x * rel.r.y) / rho2 * kRadiansToDegrees;
}

double ingress_offset_deg(const IEvaluator& target, const IEvaluator& observer, double t) {
    const Vec3 r = target.position_at(t) - observer.position_at(t);
    if (is_zero(r)) {
        return 0.0;
    }
    // Longitudes 29 and 31 give -1 and 1, so a sign boundary is a zero crossing in either
    // direction of motion.
    return reduce_by_remainder_signed(longitude_deg(r), kIngressPeriodDeg);
}

namespace {

struct RelativePair {
    Vec3 r1;
    Vec3 r2;
};

// Both targets against the observer, evaluated in argument order.
RelativePair relative_pair(const IEvaluator& target1, const IEvaluator& target2, const IEvaluator& observer, double t) {
    const Vec3 p1 = target1.position_at(t);
    const Vec3 p2 = target2.position_at(t);
    const Vec3 po = observer.position_at(t);
    return {p1 - po, p2 - po};
}

}  // namespace

double longitude_difference_deg(const IEvaluator& target1, const IEvaluator& target2, const IEvaluator& observer,
                                double t) {
    const RelativePair rel = relative_pair(target1, target2, observer, t);
    // If only one target coincides with the observer, it counts as longitude 0 and the difference
    // is still formed.
    if (is_zero(rel.r1) && is_zero(rel.r2)) {
        return 0.0;
    }
    // Longitudes 350 and 10 give 340, wrapped to -20: target1 is 20 degrees behind.
    return wrap180(longitude_deg(rel.r1) - longitude_deg(rel.r2));
}

double angular_separation_deg(const IEvaluator& target1, const IEvaluator& target2, const IEvaluator& observer,
                              double t) {
    const RelativePair rel = relative_pair(target1, target2, observer, t);
    return angular_separation_deg(rel.r1, rel.r2);
}

std::vector<double> find_ingresses(const IEvaluator& target, const IEvaluator& observer, double a, double b,
                                   double dt) {
    return find_true_crossings([&](double t) { return ingress_offset_deg(target, observer, t); }, a, b, dt,
                               kIngressPeriodDeg);
}

std::vector<double> find_stations(const IEvaluator& target, const IEvaluator& observer, double a, double b, double dt) {
    // A rate has no wrap, so every sign change is accepted and the step guards do not apply.
    return find_roots_where([&](double t) { return longitude_rate_deg_per_day(target, observer, t); }, a, b, dt, 1e-12,
                            [](double, double) { return true; });
}

std::vector<double> find_aspects(const IEvaluator& target1, const IEvaluator& target2, const IEvaluator& observer,
                                 double aspect_deg, double a, double b, double dt) {
    require_finite_angle(aspect_deg, "aspect_deg");
    // The aspect is signed: 90 finds target1 ahead of target2 by 90 degrees, and the opposite side
    // needs -90. The second wrap keeps the result in range, as a difference of -175 minus 90 is
    // -265 and becomes 95.
    return find_true_crossings(
        [&](double t) { return wrap180(longitude_difference_deg(target1, target2, observer, t) - aspect_deg); }, a, b,
        dt, kDegreesPerTurn);
}

std::vector<double> find_conjunctions(const IEvaluator& target1, const IEvaluator& target2, const IEvaluator& observer,
                                      double a, double b, double dt) {
    return find_true_crossings([&](double t) { return longitude_difference_deg(target1, target2, observer, t); }, a, b,
                               dt, kDegreesPerTurn);
}

std::vector<double> find_aspects_to_longitude(const IEvaluator& target, const IEvaluator& observer, double longitude,
                                              double aspect_deg, double a, double b, double dt) {
    require_finite_angle(longitude, "longitude_deg");
    require_finite_angle(aspect_deg, "aspect_deg");
    // Must outlive the scan, since offset computes nutation at every sample.
    const NutationSeriesScope one_series;
    auto offset = [&](double t) {
        const Vec3 r = target.position_at(t) - observer.position_at(t);
        const double lambda = true_longitude_of_date_deg(r, t, nutation_2000a_radians(t));
        // For longitude 350 and aspect 60, a lambda of 51 gives -359, wrapped to 1, just past the
        // event at 50.
        return wrap180(lambda - longitude - aspect_deg);
    };
    return find_true_crossings(offset, a, b, dt, kDegreesPerTurn);
}

std::vector<double> longitude_difference_batch(const IEvaluator& target1, const IEvaluator& target2,
                                               const IEvaluator& observer, const std::vector<double>& jds) {
    std::vector<double> out(jds.size());
    for (std::size_t i = 0; i < jds.size(); ++i) {
        out[i] = longitude_difference_deg(target1, target2, observer, jds[i]);
    }
    return out;
}

std::vector<double> ecliptic_longitude_batch(const IEvaluator& target, const IEvaluator& observer,
                                             const std::vector<double>& jds) {
    std::vector<double> out(jds.size());
    const NutationSeriesScope one_series;
    NutationEpochCache nutation;
    for (std::size_t i = 0; i < jds.size(); ++i) {
        const Vec3 r = target.position_at(jds[i]) - observer.position_at(jds[i]);
        const double lambda = true_longitude_of_date_deg(r, jds[i], nutation.nutation_at(jds[i]));
        out[i] = reduce_by_remainder(lambda, kDegreesPerTurn);
    }
    return out;
}

std::vector<double> declination_batch(const IEvaluator& target, const IEvaluator& observer,
                                      const std::vector<double>& jds) {
    std::vector<double> out(jds.size());
    for (std::size_t i = 0; i < jds.size(); ++i) {
        const Vec3 r = target.position_at(jds[i]) - observer.position_at(jds[i]);
        // Measured from the evaluators' own xy plane with no rotation applied, so it is a
        // declination only for equatorial coordinates. A vector (1, 0, 1) gives 45 degrees.
        out[i] = std::asin(r.z / r.norm()) * 180.0 / kPi;
    }
    return out;
}

}  // namespace ulvex::native
