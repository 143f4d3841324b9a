#include "evaluators/apparent_evaluator.hpp"

#include <cmath>
#include <stdexcept>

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
State segment_state(const SpkSegmentEvaluator& segment, double t, double t2) {
    const auto [r, v] = segment.position_and_velocity(t, t2);
    return {r, segment.data_type() == 3 ? v * kSecondsPerDay : v};
}

}  // namespace

ApparentEvaluator::ApparentEvaluator(const std::shared_ptr<NativeSpkKernelHandle>& handle, const std::string& body,
                                     const std::vector<SegmentKey>& public_specs,
                                     const std::vector<SegmentKey>& route, FrameOfDate frame)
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
    const auto load = [&](const SegmentKey& key) {
        return handle->load_cached_segment(key.start_i, key.end_i, key.data_type);
    };
    // Public roles: Sun 0, Earth-Moon barycentre 1, Earth from it 2, Jupiter 9, Saturn 10.
    sun_ = load(public_specs[0]);
    emb_ = load(public_specs[1]);
    earth_from_emb_ = load(public_specs[2]);
    jupiter_ = load(public_specs[9]);
    saturn_ = load(public_specs[10]);
    for (std::size_t i = 0; i < public_specs.size(); ++i) {
        load(public_specs[i]);
    }
    for (const SegmentKey& key : route) {
        route_.push_back(load(key));
    }
}

StateVector ApparentEvaluator::compute_state(double t) const {
    computed_.fetch_add(1, std::memory_order_relaxed);
    const auto earth_at = [&](double dt) {
        const State a = segment_state(*emb_, t, dt);
        const State b = segment_state(*earth_from_emb_, t, dt);
        return State{a.position + b.position, a.velocity + b.velocity};
    };
    const State earth = earth_at(0.0);
    const auto geocentric = [&](const SpkSegmentEvaluator& segment) {
        const State s = segment_state(segment, t, 0.0);
        return State{s.position - earth.position, s.velocity - earth.velocity};
    };
    const State sun = geocentric(*sun_);
    const State jupiter = geocentric(*jupiter_);
    const State saturn = geocentric(*saturn_);

    // Light time on the body's route, as the planetary evaluator iterates it.
    const auto route_at = [&](double dt) {
        State s;
        for (const SegmentPtr& segment : route_) {
            const State part = segment_state(*segment, t, dt);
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
    const auto apparent = [&](double h, const Vec3& earth_velocity) {
        const Vec3 p = g + g_rate * h;
        const Vec3 d = deflected ? deflect_by_sun_jupiter_saturn(p, body_, sun.position + sun.velocity * h,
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

StateVector EarthCentreEvaluator::compute_state(double) const {
    return {};
}

}  // namespace ulvex::native
