#include "search/longitude_events.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "evaluators/chebyshev_chain.hpp"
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

namespace {

// The offset from the nearest sign boundary needs x and y alone: with both zero
// it is +0.0 whatever z is (the longitude then reads 0 or 180 degrees).
double ingress_offset_of(double x, double y) {
    if (x == 0.0 && y == 0.0) {
        return 0.0;
    }
    return reduce_few_periods_signed(wrap_degrees_360(std::atan2(y, x) * kRadiansToDegrees), kIngressPeriodDeg);
}

double ingress_offset_of(const Vec3& r) { return ingress_offset_of(r.x, r.y); }

// What the sign of the ingress offset is, where that is certain without the
// arctangent: 1 or -1, and 2 or -2 where the offset also lies plainly beyond
// 7.5 degrees (toward the half-sign wrap); 0 where it is not certain. The offset
// is positive within 15 degrees past a multiple of 30 and negative within 15
// short of one, as sin 12 lambda is, and (x + iy)^12 = |r|^12 (cos 12 lambda +
// i sin 12 lambda), from three squarings and a product, carries a rounding
// error below 1e-13 |r|^12; a component beyond 1e-9 |r|^12 therefore has its
// true sign, and the longitude then lies farther from the offset's zero (or
// from 7.5 degrees) than any rounding of the offset itself can move it.
int ingress_offset_class(double x, double y) {
    const double n = x * x + y * y;
    // Every power below stays a normal double.
    if (!(n > 1e-36 && n < 1e50)) {
        return 0;
    }
    const double a2 = x * x - y * y, b2 = 2.0 * x * y;
    const double a4 = a2 * a2 - b2 * b2, b4 = 2.0 * a2 * b2;
    const double a8 = a4 * a4 - b4 * b4, b8 = 2.0 * a4 * b4;
    const double a12 = a8 * a4 - b8 * b4, b12 = a8 * b4 + b8 * a4;
    const double n3 = n * n * n;
    const double margin = 1e-9 * (n3 * n3);
    if (!(std::fabs(b12) > margin)) {
        return 0;
    }
    const int sign = b12 > 0.0 ? 1 : -1;
    return a12 < -margin ? 2 * sign : sign;
}

// Ingress offsets of a block of grid samples for the scan, where the sign and
// the neighbours' signs leave the value without effect, a stand-in instead of
// the arctangent: +-1 for a certain sign that both neighbours in the block
// share, +-11.25 beyond 7.5 degrees where a neighbour of the other sign lies
// beyond 7.5 degrees too (the bracket is the half-sign wrap, as the values
// would show: they differ by more than 15 degrees). The block's first and last
// samples, whose neighbours lie in other blocks, and every sample of uncertain
// sign get the offset itself.
void ingress_offsets_of_block(const double (*xy)[2], std::size_t count, double* values) {
    int cls[kGridBlock];
    for (std::size_t i = 0; i < count; ++i) {
        cls[i] = ingress_offset_class(xy[i][0], xy[i][1]);
    }
    auto settled_against = [&cls](std::size_t i, std::size_t j) {
        const bool same_sign = (cls[i] > 0) == (cls[j] > 0) && cls[j] != 0;
        return same_sign || (std::abs(cls[i]) == 2 && std::abs(cls[j]) == 2);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const bool stand_in =
            cls[i] != 0 && i > 0 && i + 1 < count && settled_against(i, i - 1) && settled_against(i, i + 1);
        if (!stand_in) {
            values[i] = ingress_offset_of(xy[i][0], xy[i][1]);
        } else if (std::abs(cls[i]) == 2) {
            values[i] = cls[i] > 0 ? 11.25 : -11.25;
        } else {
            values[i] = cls[i] > 0 ? 1.0 : -1.0;
        }
    }
}

double longitude_rate_of(const Vec3& r, const Vec3& v) {
    if (is_zero(r)) {
        return 0.0;
    }
    const double rho2 = r.x * r.x + r.y * r.y;
    if (rho2 < 1e-25) {
        return 0.0;
    }
    return (v.y * r.x - v.x * r.y) / rho2 * kRadiansToDegrees;
}

// target - observer as one chain of in-memory series, when both are such
// chains or the observer sits at the origin over [a, b] (then the target's
// chain alone, r - (+0.0) being r); nothing otherwise. Its values are the
// evaluators' difference bit for bit, and a search on it can sample its grid
// several epochs at a time.
std::shared_ptr<const ChebyshevChain> relative_chain(const IEvaluator& target, const IEvaluator& observer, double a,
                                                     double b) {
    if (!target.computes_as_operand()) {
        return nullptr;
    }
    std::shared_ptr<const ChebyshevChain> chain = target.chebyshev_chain();
    if (!chain || observer.at_origin_over(a, b)) {
        return chain;
    }
    if (!observer.computes_as_operand()) {
        return nullptr;
    }
    return ChebyshevChain::combined(chain, observer.chebyshev_chain(), ChebyshevChain::Combination::Difference);
}

// A function of several epochs, values(t, count, out), at one epoch, and at two
// as a grid sampler's pair (with_pairs): the refinements' forms of it.
template <class Values>
auto at_one_epoch(Values& values) {
    return [&values](double t) {
        double value;
        values(&t, 1, &value);
        return value;
    };
}
template <class Values>
auto at_two_epochs(Values& values) {
    return [&values](double t0, double t1, double* out) {
        const double t[2] = {t0, t1};
        values(t, 2, out);
    };
}

}  // namespace

double ingress_offset_deg(const IEvaluator& target, const IEvaluator& observer, double t) {
    return ingress_offset_of(target.position_at(t) - observer.position_at(t));
}

double longitude_rate_deg_per_day(const IEvaluator& target, const IEvaluator& observer, double t) {
    const Relative rel = relative_state(target, observer, t);
    return longitude_rate_of(rel.r, rel.v);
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

namespace {

double longitude_difference_of(const Vec3& r1, const Vec3& r2) {
    if (is_zero(r1) && is_zero(r2)) {
        return 0.0;
    }
    return wrap180(longitude_deg(r1) - longitude_deg(r2));
}

// The crossings of of(longitude difference of target1 and target2), a reduced
// angle of period 360 degrees; where both less the observer are chains of
// in-memory series, their grid is sampled as find_ingresses samples its own.
template <class Of>
std::vector<double> find_difference_crossings(const IEvaluator& target1, const IEvaluator& target2,
                                              const IEvaluator& observer, double a, double b, double dt, Of of) {
    const std::shared_ptr<const ChebyshevChain> first = relative_chain(target1, observer, a, b);
    const std::shared_ptr<const ChebyshevChain> second = first ? relative_chain(target2, observer, a, b) : nullptr;
    if (const std::shared_ptr<const ChebyshevChain::Pair> pair = ChebyshevChain::Pair::of(first, second)) {
        auto exact = [&pair, of](double t) {
            const auto [r1, r2] = pair->positions(t);
            return of(longitude_difference_of(r1, r2));
        };
        // The grid and the refinements alike walk x and y alone (the rows the
        // grid has just read), a body on the z axis going to exact.
        auto planar = [&pair, &exact, of](const double* epochs, std::size_t count, double* values) {
            double p1[kGridBlock][2];
            double p2[kGridBlock][2];
            pair->planar_positions(epochs, count, p1, p2);
            planar_longitude_pairs(
                p1, p2, count, values, [of](double l1, double l2) { return of(wrap180(l1 - l2)); },
                [&exact, epochs](std::size_t i) { return exact(epochs[i]); });
        };
        return find_true_crossings(at_one_epoch(planar), a, b, dt, kDegreesPerTurn,
                                   with_pairs(planar, at_two_epochs(planar)));
    }
    return find_true_crossings([&](double t) { return of(longitude_difference_deg(target1, target2, observer, t)); }, a,
                               b, dt, kDegreesPerTurn);
}

}  // namespace

double longitude_difference_deg(const IEvaluator& target1, const IEvaluator& target2, const IEvaluator& observer,
                                double t) {
    const RelativePair rel = relative_pair(target1, target2, observer, t);
    return longitude_difference_of(rel.r1, rel.r2);
}

double angular_separation_deg(const IEvaluator& target1, const IEvaluator& target2, const IEvaluator& observer,
                              double t) {
    const RelativePair rel = relative_pair(target1, target2, observer, t);
    return angular_separation_deg(rel.r1, rel.r2);
}

std::vector<double> find_ingresses(const IEvaluator& target, const IEvaluator& observer, double a, double b,
                                   double dt) {
    if (const std::shared_ptr<const ChebyshevChain> chain = relative_chain(target, observer, a, b)) {
        auto grid = [&chain](const double* epochs, std::size_t count, double* values) {
            double xy[kGridBlock][2];
            chain->planar_positions(epochs, count, xy);
            ingress_offsets_of_block(xy, count, values);
        };
        // The refinements' offsets at one or two epochs, from x and y alone: the
        // rows the grid has just read.
        auto offsets = [&chain](const double* t, std::size_t count, double* values) {
            double xy[2][2];
            chain->planar_positions(t, count, xy);
            for (std::size_t i = 0; i < count; ++i) {
                values[i] = ingress_offset_of(xy[i][0], xy[i][1]);
            }
        };
        return find_true_crossings(at_one_epoch(offsets), a, b, dt, kIngressPeriodDeg,
                                   with_pairs(grid, at_two_epochs(offsets)));
    }
    if (observer.at_origin_over(a, b)) {
        return find_true_crossings([&](double t) { return ingress_offset_of(target.position_at(t)); }, a, b, dt,
                                   kIngressPeriodDeg);
    }
    return find_true_crossings([&](double t) { return ingress_offset_deg(target, observer, t); }, a, b, dt,
                               kIngressPeriodDeg);
}

std::vector<double> find_stations(const IEvaluator& target, const IEvaluator& observer, double a, double b, double dt) {
    auto every_bracket = [](double, double) { return true; };
    if (const std::shared_ptr<const ChebyshevChain> chain = relative_chain(target, observer, a, b)) {
        // The rate needs x, y, vx and vy alone: with x and y zero it is 0 whatever z is.
        auto planar_rate = [](const double* xyv) {
            return longitude_rate_of({xyv[0], xyv[1], 0.0}, {xyv[2], xyv[3], 0.0});
        };
        auto rate = [&chain, planar_rate](double t) {
            double xyv[4];
            chain->planar_state(t, xyv);
            return planar_rate(xyv);
        };
        auto grid = [&chain, planar_rate](const double* epochs, std::size_t count, double* values) {
            double xyv[kGridBlock][4];
            chain->planar_states(epochs, count, xyv);
            for (std::size_t i = 0; i < count; ++i) {
                values[i] = planar_rate(xyv[i]);
            }
        };
        return find_roots_where(rate, a, b, dt, 1e-12, every_bracket, with_pairs(grid, at_two_epochs(grid)));
    }
    if (observer.at_origin_over(a, b)) {
        auto rate = [&target](double t) {
            const StateVector s = target.state_at(t);
            return longitude_rate_of(s.position(), s.velocity());
        };
        return find_roots_where(rate, a, b, dt, 1e-12, every_bracket);
    }
    return find_roots_where([&](double t) { return longitude_rate_deg_per_day(target, observer, t); }, a, b, dt, 1e-12,
                            every_bracket);
}

std::vector<double> find_aspects(const IEvaluator& target1, const IEvaluator& target2, const IEvaluator& observer,
                                 double aspect_deg, double a, double b, double dt) {
    require_finite_angle(aspect_deg, "aspect_deg");
    return find_difference_crossings(target1, target2, observer, a, b, dt,
                                     [aspect_deg](double difference) { return wrap180(difference - aspect_deg); });
}

std::vector<double> find_conjunctions(const IEvaluator& target1, const IEvaluator& target2, const IEvaluator& observer,
                                      double a, double b, double dt) {
    return find_difference_crossings(target1, target2, observer, a, b, dt,
                                     [](double difference) { return difference; });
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
