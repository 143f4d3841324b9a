#include "evaluators/planetary_evaluator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <utility>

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
using SegmentTable = std::unordered_map<SegmentKey, SegmentPtr, SegmentKeyHash>;

Body body_from_name(const std::string& name) {
    if (const auto body = planetary_body_from_name(name)) {
        return *body;
    }
    throw std::runtime_error("admitted evaluator received unsupported body: " + name);
}

// The chains of every distinct step, each distinct segment looked up once:
// public steps first, then the routes in order.
class StepTable {
public:
    StepTable(NativeSpkKernelHandle& handle, const std::vector<RouteStep>& public_specs,
              const std::vector<PlanetaryRoute>& routes) {
        const auto look_up = [&](const SegmentKey& key) {
            auto hit = segments_.find(key);
            if (hit == segments_.end()) {
                hit = segments_.emplace(key, handle.load_cached_segment(key.start_i, key.end_i, key.data_type)).first;
            }
            return hit->second;
        };
        const auto add = [&](const RouteStep& step) {
            if (find(step) == nullptr) {
                chains_.emplace_back(step, SegmentChain(handle.catalog(), step, look_up));
            }
        };
        for (const RouteStep& step : public_specs) {
            add(step);
        }
        for (const PlanetaryRoute& route : routes) {
            for (const RouteStep& step : route.specs) {
                add(step);
            }
        }
    }

    const SegmentChain& at(const RouteStep& step) const { return *find(step); }

private:
    const SegmentChain* find(const RouteStep& step) const {
        for (const auto& [known, chain] : chains_) {
            if (known == step) {
                return &chain;
            }
        }
        return nullptr;
    }

    SegmentTable segments_;
    std::vector<std::pair<RouteStep, SegmentChain>> chains_;
};

const PlanetaryRoute* find_route(const std::vector<PlanetaryRoute>& routes, const std::string& body) {
    const auto it =
        std::find_if(routes.rbegin(), routes.rend(), [&](const PlanetaryRoute& r) { return r.body == body; });
    return it == routes.rend() ? nullptr : &*it;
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
    const StepTable steps(*handle_, public_specs, routes);
    const double t = epoch_tdb;

    std::array<State, kPublicRouteSpecCount> s;
    for (std::size_t i = 0; i < kPublicRouteSpecCount; ++i) {
        const SpkSegmentEvaluator& segment = steps.at(public_specs[i]).at(t, 0.0);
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
            const PlanetaryRoute* route = find_route(routes, bodies[i]);
            if (route == nullptr) {
                throw std::runtime_error("missing admitted route specs for body: " + bodies[i]);
            }
            Vec3 position;
            for (const RouteStep& step : route->specs) {
                position += steps.at(step).position(t, -tau[i]);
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
