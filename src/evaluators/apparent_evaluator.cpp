#include "evaluators/apparent_evaluator.hpp"

#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

#include "geometry/constants.hpp"
#include "geometry/coordinates.hpp"
#include "time/time_constants.hpp"

namespace ulvex::native {
namespace {

constexpr double kLightTimeToleranceDays = 1e-14;
constexpr int kMaxLightTimePasses = 3;
// Half-width of the central differences of deflection and aberration. Their
// third derivatives are small enough that 0.01 day leaves a relative error far
// below 1e-9 of the velocity, and rounding stays below 1e-12 of it.
constexpr double kDerivativeStepDays = 0.01;

struct State {
    Vec3 position;
    Vec3 velocity;
};

// Type 3 segments hand back their stored velocity columns, km/s in SPK files.
State segment_state(const SegmentChain& chain, double t, double t2) {
    const SpkSegmentEvaluator& segment = chain.at(t, t2);
    const auto [r, v] = segment.position_and_velocity(t, t2);
    return {r, segment.data_type() == 3 ? v * kSecondsPerDay : v};
}

// Every segment of `target` in the catalogue, in file order, with the centre of
// the first; empty when there is none.
std::pair<RouteStep, std::int32_t> segments_of(const DafCatalog& catalog, std::int32_t target) {
    RouteStep step;
    std::int32_t center = 0;
    for (const DafSegmentSummary& s : catalog.summaries) {
        if (s.target == target && (step.segments.empty() || s.center == center)) {
            center = s.center;
            step.segments.push_back({s.start_i, s.end_i, s.data_type});
        }
    }
    return {step, center};
}

// Chains are only ever followed from a body towards the barycentre; a longer
// one means the kernels' centres loop.
constexpr int kMaxRouteSteps = 16;

}  // namespace

void ApparentEvaluator::load_public(NativeSpkKernelHandle& handle, const std::vector<RouteStep>& public_specs) {
    if (public_specs.size() != 14) {
        throw std::invalid_argument("ApparentEvaluator requires 14 public route specs");
    }
    for (const RouteStep& step : public_specs) {
        publics_.emplace_back(handle, step);
    }
}

ApparentEvaluator::ApparentEvaluator(const std::shared_ptr<NativeSpkKernelHandle>& handle, const std::string& body,
                                     const std::vector<RouteStep>& public_specs, const std::vector<RouteStep>& route,
                                     FrameOfDate frame)
    : frame_(frame) {
    if (!handle) {
        throw std::invalid_argument("ApparentEvaluator requires a live NativeSpkKernelHandle");
    }
    const auto found = planetary_body_from_name(body);
    if (!found) {
        throw std::invalid_argument("ApparentEvaluator received unsupported body: " + body);
    }
    body_ = *found;
    if (public_specs.size() != 14) {
        throw std::invalid_argument("ApparentEvaluator requires 14 public route specs");
    }
    if (route.empty()) {
        throw std::invalid_argument("ApparentEvaluator requires route specs for body: " + body);
    }
    load_public(*handle, public_specs);
    for (const RouteStep& step : route) {
        route_.emplace_back(*handle, step);
    }
    // The body sits at the end of its route (the Moon's EMB + Moon route ends at 301).
    naif_id_ = route_.back().target();
}

ApparentEvaluator::ApparentEvaluator(const std::shared_ptr<NativeSpkKernelHandle>& handle,
                                     const std::vector<RouteStep>& public_specs,
                                     const std::shared_ptr<NativeSpkKernelHandle>& body_handle, std::int32_t naif_id,
                                     FrameOfDate frame)
    : naif_id_(naif_id), frame_(frame) {
    if (!handle || !body_handle) {
        throw std::invalid_argument("ApparentEvaluator requires a live NativeSpkKernelHandle");
    }
    load_public(*handle, public_specs);
    std::int32_t target = naif_id;
    for (int i = 0; target != 0; ++i) {
        NativeSpkKernelHandle* source = body_handle.get();
        auto [step, center] = segments_of(body_handle->catalog(), target);
        if (step.segments.empty() && target != naif_id) {
            source = handle.get();
            std::tie(step, center) = segments_of(handle->catalog(), target);
        }
        if (step.segments.empty() || i == kMaxRouteSteps) {
            throw std::invalid_argument(target == naif_id
                                            ? "ApparentEvaluator found no segment of body " + std::to_string(naif_id) +
                                                  " in its kernel"
                                            : "ApparentEvaluator found no segment of body " + std::to_string(target) +
                                                  ", the centre of body " + std::to_string(route_.back().target()));
        }
        route_.emplace_back(*source, step);
        target = center;
    }
}

StateVector ApparentEvaluator::compute_state(double t) const {
    computed_.fetch_add(1, std::memory_order_relaxed);
    const auto earth_at = [&](double dt) {
        const State a = segment_state(publics_[1], t, dt);
        const State b = segment_state(publics_[2], t, dt);
        return State{a.position + b.position, a.velocity + b.velocity};
    };
    const State earth = earth_at(0.0);
    const auto geocentric = [&](const SegmentChain& chain) {
        const State s = segment_state(chain, t, 0.0);
        return State{s.position - earth.position, s.velocity - earth.velocity};
    };
    const State sun = geocentric(publics_[0]);
    const State jupiter = geocentric(publics_[9]);
    const State saturn = geocentric(publics_[10]);

    // Light time on the body's route, as the planetary evaluator iterates it.
    const auto route_at = [&](double dt) {
        State s;
        for (const SegmentChain& chain : route_) {
            const State part = segment_state(chain, t, dt);
            s.position += part.position;
            s.velocity += part.velocity;
        }
        return s;
    };
    double tau = (route_at(0.0).position - earth.position).norm() / kSpeedOfLightKmPerDay;
    State retarded;
    for (int pass = 0; pass < kMaxLightTimePasses; ++pass) {
        retarded = route_at(-tau);
        const double next_tau = (retarded.position - earth.position).norm() / kSpeedOfLightKmPerDay;
        const bool settled = std::abs(next_tau - tau) < kLightTimeToleranceDays;
        if (settled || pass + 1 == kMaxLightTimePasses) {
            break;
        }
        tau = next_tau;
    }
    // g(t) = B(t - tau(t)) - E(t) with tau = |g|/c: tau' = u.(w - V)/(c + u.w).
    const Vec3 g = retarded.position - earth.position;
    const Vec3 w = retarded.velocity;
    const double g_norm = g.norm();
    Vec3 g_rate = w - earth.velocity;
    if (g_norm > kNegligibleLengthKm) {
        const Vec3 u = g / g_norm;
        const double tau_rate = u.dot(w - earth.velocity) / (kSpeedOfLightKmPerDay + u.dot(w));
        g_rate = w * (1.0 - tau_rate) - earth.velocity;
    }

    const bool deflected = body_ != kSun && body_ != kMoon;
    // A body outside the ten is deflected by all three, as Mars is.
    const PlanetaryBody deflected_body = body_.value_or(kMars);
    const auto apparent = [&](double h, const Vec3& earth_velocity) {
        const Vec3 p = g + g_rate * h;
        const Vec3 d = deflected ? deflect_by_sun_jupiter_saturn(p, deflected_body, sun.position + sun.velocity * h,
                                                                 jupiter.position + jupiter.velocity * h,
                                                                 saturn.position + saturn.velocity * h)
                                 : p;
        return apply_aberration_velocity(d, earth_velocity);
    };
    const Vec3 a = apparent(0.0, earth.velocity);
    const Vec3 a_rate = (apparent(kDerivativeStepDays, earth_at(kDerivativeStepDays).velocity) -
                         apparent(-kDerivativeStepDays, earth_at(-kDerivativeStepDays).velocity)) /
                        (2.0 * kDerivativeStepDays);

    StateVector out;
    Vec3 position = a;
    Vec3 velocity = a_rate;
    if (frame_ != FrameOfDate::kGcrs) {
        const RotationOfDate r = rotation_of_date(frame_, t, 0.0);
        position = r.matrix * a;
        velocity = r.rate_per_day * a + r.matrix * a_rate;
    }
    out.v = {position.x, position.y, position.z, velocity.x, velocity.y, velocity.z};
    return out;
}

StateVector EarthCentreEvaluator::compute_state(double) const { return {}; }

}  // namespace ulvex::native
