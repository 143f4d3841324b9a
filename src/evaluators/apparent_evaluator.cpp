#include "evaluators/apparent_evaluator.hpp"

#include <array>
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

// The last places this thread computed, of any apparent evaluator: a search
// comes back to an epoch it has just sampled (a bracket's end), and evaluators
// of two bodies alternate. An entry holds the nutation series it was computed
// with (none in the GCRS), so a registration of new tables is never answered
// from an older one.
struct PlaceMemo {
    std::uint64_t owner = 0;
    double t = 0.0;
    bool with_velocity = false;
    std::shared_ptr<const NutationSeries> series;
    StateVector value;
};
constexpr std::size_t kPlaceMemoSlots = 4;
std::atomic<std::uint64_t> g_next_evaluator_id{1};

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
    : frame_(frame), id_(g_next_evaluator_id.fetch_add(1, std::memory_order_relaxed)) {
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
    for (std::size_t i = 0; i < route.size(); ++i) {
        if (route[i] == public_specs[1]) {
            emb_route_step_ = static_cast<int>(i);
        }
    }
    // Searches reach the evaluator without its one-entry cache: the per-thread
    // memo of places answers them instead, and the position alone, which most
    // of them need, costs far less than the state.
    compute_as_operand();
}

ApparentEvaluator::ApparentEvaluator(const std::shared_ptr<NativeSpkKernelHandle>& handle,
                                     const std::vector<RouteStep>& public_specs,
                                     const std::shared_ptr<NativeSpkKernelHandle>& body_handle, std::int32_t naif_id,
                                     FrameOfDate frame)
    : naif_id_(naif_id), frame_(frame), id_(g_next_evaluator_id.fetch_add(1, std::memory_order_relaxed)) {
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
    compute_as_operand();
}

StateVector ApparentEvaluator::memoised_place(double t, bool with_velocity) const {
    thread_local std::array<PlaceMemo, kPlaceMemoSlots> memo;
    thread_local std::size_t next = 0;
    std::shared_ptr<const NutationSeries> series;
    if (frame_ != FrameOfDate::kGcrs) {
        series = nutation_series_in_force();
    }
    for (const PlaceMemo& m : memo) {
        if (m.owner == id_ && m.t == t && m.series == series && (m.with_velocity || !with_velocity)) {
            return m.value;
        }
    }
    const StateVector value = place(t, with_velocity, series);
    memo[next] = {id_, t, with_velocity, std::move(series), value};
    next = (next + 1) % kPlaceMemoSlots;
    return value;
}

StateVector ApparentEvaluator::compute_state(double t) const { return memoised_place(t, true); }

Vec3 ApparentEvaluator::compute_position(double t) const { return memoised_place(t, false).position(); }

// Every step that shapes the position is the same with or without the velocity,
// so that compute_position is compute_state's position bit for bit.
StateVector ApparentEvaluator::place(double t, bool with_velocity,
                                     const std::shared_ptr<const NutationSeries>& series) const {
    computed_.fetch_add(1, std::memory_order_relaxed);
    const auto earth_at = [&](double dt) {
        const State a = segment_state(publics_[1], t, dt);
        const State b = segment_state(publics_[2], t, dt);
        return State{a.position + b.position, a.velocity + b.velocity};
    };
    const State emb = segment_state(publics_[1], t, 0.0);
    const State earth_from_emb = segment_state(publics_[2], t, 0.0);
    const State earth{emb.position + earth_from_emb.position, emb.velocity + earth_from_emb.velocity};

    // At dt = 0 a step that is the Earth's own barycentre step (the Moon's first)
    // is the state already in hand.
    const auto step_state = [&](std::size_t i, double dt) {
        return dt == 0.0 && static_cast<int>(i) == emb_route_step_ ? emb : segment_state(route_[i], t, dt);
    };
    const auto route_state = [&](double dt) {
        State s;
        for (std::size_t i = 0; i < route_.size(); ++i) {
            const State part = step_state(i, dt);
            s.position += part.position;
            s.velocity += part.velocity;
        }
        return s;
    };
    // Light time on the body's route: one Newton step on tau = |B(t - tau) -
    // E(t)| / c from tau0, with the body's velocity at t - tau0, then B(t - tau) =
    // B(t - tau0) - w (tau - tau0). Tau0 from the geometric distance is off by
    // about tau |v|/c (under 2e-6 day): the step leaves under 1e-17 day and the
    // linear move is off by half the acceleration times that square, under 1e-6
    // km. For the Sun tau0 = 0 will do: its light time is under 0.006 day and its
    // acceleration under 1 km/day^2, so the linear move is off by under 2e-5 km.
    double tau0 = 0.0;
    if (body_ != kSun) {
        Vec3 p;
        for (std::size_t i = 0; i < route_.size(); ++i) {
            p += step_state(i, 0.0).position;
        }
        tau0 = (p - earth.position).norm() / kSpeedOfLightKmPerDay;
    }
    const State first = route_state(-tau0);
    const Vec3 g0 = first.position - earth.position;
    const double g0_norm = g0.norm();
    double tau = tau0;
    if (g0_norm > kNegligibleLengthKm) {
        const double closing = (g0 / g0_norm).dot(first.velocity) / kSpeedOfLightKmPerDay;
        tau = tau0 - (tau0 - g0_norm / kSpeedOfLightKmPerDay) / (1.0 + closing);
    }
    const Vec3 g = g0 - first.velocity * (tau - tau0);

    const bool deflected = body_ != kSun && body_ != kMoon;
    // A body outside the ten is deflected by all three, as Mars is.
    const PlanetaryBody deflected_body = body_.value_or(kMars);
    State sun, jupiter, saturn;
    if (deflected) {
        const auto geocentric = [&](const SegmentChain& chain) {
            const State s = segment_state(chain, t, 0.0);
            return State{s.position - earth.position, s.velocity - earth.velocity};
        };
        sun = geocentric(publics_[0]);
        jupiter = geocentric(publics_[9]);
        saturn = geocentric(publics_[10]);
    }
    // The deflected and aberrated place of p, the deflectors moved on by h days.
    const auto apparent = [&](const Vec3& p, double h, const Vec3& earth_velocity) {
        const Vec3 d = deflected ? deflect_by_sun_jupiter_saturn(p, deflected_body, sun.position + sun.velocity * h,
                                                                 jupiter.position + jupiter.velocity * h,
                                                                 saturn.position + saturn.velocity * h)
                                 : p;
        return apply_aberration_velocity(d, earth_velocity);
    };
    const Vec3 a = apparent(g, 0.0, earth.velocity);

    StateVector out;
    if (!with_velocity) {
        const Vec3 position =
            frame_ == FrameOfDate::kGcrs ? a : rotation_of_date(series, frame_, t, 0.0, false).matrix * a;
        out.v = {position.x, position.y, position.z, 0.0, 0.0, 0.0};
        return out;
    }

    // g(t) = B(t - tau(t)) - E(t) with tau = |g|/c: tau' = u.(w - V)/(c + u.w),
    // with the body's velocity w at t - tau.
    const State retarded = route_state(-tau);
    const Vec3 w = retarded.velocity;
    Vec3 g_rate = w - earth.velocity;
    if (g.norm() > kNegligibleLengthKm) {
        const Vec3 u = g / g.norm();
        const double tau_rate = u.dot(w - earth.velocity) / (kSpeedOfLightKmPerDay + u.dot(w));
        g_rate = w * (1.0 - tau_rate) - earth.velocity;
    }
    const Vec3 a_rate =
        (apparent(g + g_rate * kDerivativeStepDays, kDerivativeStepDays, earth_at(kDerivativeStepDays).velocity) -
         apparent(g - g_rate * kDerivativeStepDays, -kDerivativeStepDays, earth_at(-kDerivativeStepDays).velocity)) /
        (2.0 * kDerivativeStepDays);

    Vec3 position = a;
    Vec3 velocity = a_rate;
    if (frame_ != FrameOfDate::kGcrs) {
        const RotationOfDate r = rotation_of_date(series, frame_, t, 0.0, true);
        position = r.matrix * a;
        velocity = r.rate_per_day * a + r.matrix * a_rate;
    }
    out.v = {position.x, position.y, position.z, velocity.x, velocity.y, velocity.z};
    return out;
}

StateVector EarthCentreEvaluator::compute_state(double) const { return {}; }

}  // namespace ulvex::native
