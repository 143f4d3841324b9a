#include "evaluators/planetary_evaluator.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geometry/angles.hpp"
#include "geometry/constants.hpp"
#include "geometry/coordinates.hpp"
#include "time/time_constants.hpp"

namespace ulvex::native {
namespace {

using Body = PlanetaryBody;
constexpr std::size_t kBodyCount = kPlanetaryBodyCount;

constexpr double kLightTimeToleranceDays = 1e-14;
constexpr int kMaxLightTimePasses = 3;
constexpr double kPoleAxisRhoSquaredKm2 = 1e-18;

struct State {
    Vec3 position;
    Vec3 velocity;
};

using SegmentPtr = std::shared_ptr<SpkSegmentEvaluator>;

Body body_from_name(const std::string& name) {
    if (const auto body = planetary_body_from_name(name)) {
        return *body;
    }
    throw std::runtime_error("admitted evaluator received unsupported body: " + name);
}

// One distinct route step: its segments are file_order[first .. first + count).
struct Step {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::int32_t target = 0;
    std::int32_t center = 0;
};

}  // namespace

// Route specs resolved against the catalogue: each distinct segment once, in
// the order the first call looked them up (public steps first, then the routes
// in order), so later calls repeat those lookups in the same order.
struct PlanetaryRoutePlan {
    std::vector<RouteStep> public_specs;  // the specs it resolves
    std::vector<PlanetaryRoute> routes;
    std::vector<SegmentKey> segments;
    std::vector<std::uint32_t> file_order;  // per step, its segments (into `segments`) as the file orders them
    std::vector<Step> steps;                // each distinct step once
    std::array<std::uint32_t, kPublicRouteSpecCount> public_steps{};
    // Body b sums steps body_steps[body_first[b]] .. body_steps[body_first[b + 1] - 1]
    // of the last route naming it.
    std::array<bool, kBodyCount> has_route{};
    std::array<std::uint32_t, kBodyCount + 1> body_first{};
    std::vector<std::uint32_t> body_steps;

    bool resolves(const std::vector<RouteStep>& publics, const std::vector<PlanetaryRoute>& others) const {
        return public_specs == publics && routes == others;
    }
};

namespace {

// The segments one call looked up, in the plan's order; held in place for route
// tables of the usual size, so a call allocates nothing for them.
class CallSegments {
public:
    void push_back(SegmentPtr segment) {
        if (size_ < held_.size()) {
            held_[size_] = std::move(segment);
        } else {
            spilled_.push_back(std::move(segment));
        }
        ++size_;
    }
    const SpkSegmentEvaluator& operator[](std::size_t i) const {
        return i < held_.size() ? *held_[i] : *spilled_[i - held_.size()];
    }

private:
    std::array<SegmentPtr, 32> held_;
    std::vector<SegmentPtr> spilled_;
    std::size_t size_ = 0;
};

// Resolves the specs, looking up (into `looked_up`) and validating each segment
// as it first appears; errors as the lookups and lay_out_step raise them.
std::shared_ptr<const PlanetaryRoutePlan> resolve_routes(NativeSpkKernelHandle& handle,
                                                         const std::vector<RouteStep>& public_specs,
                                                         const std::vector<PlanetaryRoute>& routes,
                                                         CallSegments& looked_up) {
    auto plan = std::make_shared<PlanetaryRoutePlan>();
    plan->public_specs = public_specs;
    plan->routes = routes;
    std::unordered_map<SegmentKey, std::uint32_t, SegmentKeyHash> index;
    const auto look_up = [&](const SegmentKey& key) {
        if (const auto hit = index.find(key); hit != index.end()) {
            return hit->second;
        }
        looked_up.push_back(handle.load_cached_segment(key.start_i, key.end_i, key.data_type));
        const auto i = static_cast<std::uint32_t>(plan->segments.size());
        plan->segments.push_back(key);
        index.emplace(key, i);
        return i;
    };
    std::vector<const RouteStep*> known;  // parallel to plan->steps
    const auto add = [&](const RouteStep& step) {
        for (std::size_t k = 0; k < known.size(); ++k) {
            if (*known[k] == step) {
                return static_cast<std::uint32_t>(k);
            }
        }
        std::vector<std::uint32_t> segment(step.segments.size());
        const StepLayout layout =
            lay_out_step(handle.catalog(), step, [&](std::size_t i) { segment[i] = look_up(step.segments[i]); });
        const auto first = static_cast<std::uint32_t>(plan->file_order.size());
        for (const std::size_t i : layout.file_order) {
            plan->file_order.push_back(segment[i]);
        }
        plan->steps.push_back({first, static_cast<std::uint32_t>(segment.size()), layout.target, layout.center});
        known.push_back(&step);
        return static_cast<std::uint32_t>(known.size() - 1);
    };
    for (std::size_t i = 0; i < kPublicRouteSpecCount; ++i) {
        plan->public_steps[i] = add(plan->public_specs[i]);
    }
    std::vector<std::vector<std::uint32_t>> route_steps;
    std::array<const std::vector<std::uint32_t>*, kBodyCount> body_route{};
    for (const PlanetaryRoute& route : plan->routes) {
        std::vector<std::uint32_t>& steps = route_steps.emplace_back();
        for (const RouteStep& step : route.specs) {
            steps.push_back(add(step));
        }
    }
    for (std::size_t r = 0; r < plan->routes.size(); ++r) {
        if (const auto body = planetary_body_from_name(plan->routes[r].body)) {
            body_route[*body] = &route_steps[r];  // the last route naming a body counts
        }
    }
    for (std::size_t b = 0; b < kBodyCount; ++b) {
        plan->body_first[b] = static_cast<std::uint32_t>(plan->body_steps.size());
        if (body_route[b] != nullptr) {
            plan->has_route[b] = true;
            plan->body_steps.insert(plan->body_steps.end(), body_route[b]->begin(), body_route[b]->end());
        }
    }
    plan->body_first[kBodyCount] = static_cast<std::uint32_t>(plan->body_steps.size());
    return plan;
}

// (X, Y) and their rates of the geometric geocentric state in the ecliptic of
// the given obliquity; the rotation of date is deliberately left out.
double longitude_speed_deg_per_day(const State& s, double cos_eps, double sin_eps) {
    const double x = s.position.x;
    const double y = cos_eps * s.position.y + sin_eps * s.position.z;
    const double vx = s.velocity.x;
    const double vy = cos_eps * s.velocity.y + sin_eps * s.velocity.z;
    const double rho2 = x * x + y * y;
    if (!(rho2 > kPoleAxisRhoSquaredKm2)) {
        return 0.0;
    }
    return (x * vy - y * vx) / rho2 * kRadiansToDegrees;
}

}  // namespace

NativePlanetaryEvaluator::NativePlanetaryEvaluator(std::shared_ptr<NativeSpkKernelHandle> handle)
    : handle_(std::move(handle)) {
    if (!handle_) {
        throw std::runtime_error("NativePlanetaryEvaluator requires a live NativeSpkKernelHandle");
    }
}

std::vector<ApparentEclipticPlace> NativePlanetaryEvaluator::evaluate_all_planets_apparent_geocentric_ecliptic(
    const std::vector<std::string>& bodies, const std::vector<RouteStep>& public_specs,
    const std::vector<PlanetaryRoute>& routes, double epoch_tdb, double obliquity_deg, const Mat3& rotation) const {
    if (public_specs.size() != kPublicRouteSpecCount) {
        throw std::runtime_error("admitted planetary evaluator requires 14 public route specs");
    }
    CallSegments segments;
    std::shared_ptr<const PlanetaryRoutePlan> plan = std::atomic_load(&plan_);
    if (plan && plan->resolves(public_specs, routes)) {
        for (const SegmentKey& key : plan->segments) {
            segments.push_back(handle_->load_cached_segment(key.start_i, key.end_i, key.data_type));
        }
    } else {
        plan = resolve_routes(*handle_, public_specs, routes, segments);
        std::atomic_store(&plan_, plan);
    }
    const double t = epoch_tdb;
    // The segment of step k answering t + t2.
    const auto at = [&](std::uint32_t k, double t2) -> const SpkSegmentEvaluator& {
        const Step& step = plan->steps[k];
        return covering_segment(
            step.count,
            [&](std::size_t j) -> const SpkSegmentEvaluator& { return segments[plan->file_order[step.first + j]]; },
            step.target, step.center, t, t2);
    };

    std::array<State, kPublicRouteSpecCount> s;
    for (std::size_t i = 0; i < kPublicRouteSpecCount; ++i) {
        const SpkSegmentEvaluator& segment = at(plan->public_steps[i], 0.0);
        const auto [r, v] = segment.position_and_velocity(t, 0.0);
        // Type 3 segments hand back their stored velocity columns, km/s in SPK files.
        s[i] = {r, segment.data_type() == 3 ? v * kSecondsPerDay : v};
    }
    const auto sum = [](const State& a, const State& b) {
        return State{a.position + b.position, a.velocity + b.velocity};
    };
    const State earth = sum(s[1], s[2]);
    const std::array<State, kBodyCount> barycentric = {s[0], sum(s[1], s[3]), sum(s[4], s[5]), sum(s[6], s[7]), s[8],
                                                       s[9], s[10],           s[11],           s[12],           s[13]};
    std::array<State, kBodyCount> geocentric;
    for (std::size_t b = 0; b < kBodyCount; ++b) {
        geocentric[b] = {barycentric[b].position - earth.position, barycentric[b].velocity - earth.velocity};
    }

    const std::size_t n = bodies.size();
    std::vector<Body> ids;
    ids.reserve(n);
    std::vector<double> tau(n);
    for (std::size_t i = 0; i < n; ++i) {
        ids.push_back(body_from_name(bodies[i]));
        tau[i] = geocentric[ids[i]].position.norm() / kSpeedOfLightKmPerDay;
    }

    // All bodies advance together; a pass that settles every light time to
    // 1e-14 day ends the iteration, as does the third pass.
    std::vector<Vec3> retarded(n);
    std::vector<double> next_tau(n);
    for (int pass = 0; pass < kMaxLightTimePasses; ++pass) {
        bool settled = true;
        for (std::size_t i = 0; i < n; ++i) {
            if (!plan->has_route[ids[i]]) {
                throw std::runtime_error("missing admitted route specs for body: " + bodies[i]);
            }
            Vec3 position;
            for (std::uint32_t k = plan->body_first[ids[i]]; k < plan->body_first[ids[i] + 1]; ++k) {
                position += at(plan->body_steps[k], -tau[i]).position(t, -tau[i]);
            }
            retarded[i] = position - earth.position;
            next_tau[i] = retarded[i].norm() / kSpeedOfLightKmPerDay;
            if (!(std::abs(next_tau[i] - tau[i]) < kLightTimeToleranceDays)) {
                settled = false;
            }
        }
        if (settled) {
            break;
        }
        tau.swap(next_tau);
    }

    const double eps = obliquity_deg * kDegreesToRadians;
    const double cos_eps = std::cos(eps);
    const double sin_eps = std::sin(eps);
    std::vector<ApparentEclipticPlace> places;
    places.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Body body = ids[i];
        Vec3 p = retarded[i];
        if (body != kSun && body != kMoon) {
            p = deflect_by_sun_jupiter_saturn(p, body, geocentric[kSun].position, geocentric[kJupiter].position,
                                              geocentric[kSaturn].position);
        }
        p = apply_aberration_velocity(p, earth.velocity);
        const Vec3 v = rotation * p;
        const double x = v.x;
        const double y = cos_eps * v.y + sin_eps * v.z;
        const double z = cos_eps * v.z - sin_eps * v.y;
        const double r = std::sqrt(x * x + y * y + z * z);
        if (r == 0.0) {
            throw std::runtime_error("native planetary evaluator received a zero-magnitude equatorial vector");
        }
        const double speed = longitude_speed_deg_per_day(geocentric[body], cos_eps, sin_eps);
        // wrap_degrees_360 already turns a longitude a hair below 0 (which rounds
        // to 360) into 0.
        const double longitude = wrap_degrees_360(std::atan2(y, x) * kRadiansToDegrees);
        places.push_back(
            {bodies[i], longitude, std::asin(clamp_unit(z / r)) * kRadiansToDegrees, r, speed, speed < 0.0});
    }
    return places;
}

}  // namespace ulvex::native
