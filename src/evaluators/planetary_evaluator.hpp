// Apparent geocentric ecliptic places of the Sun, the Moon and the planets at one
// TDB epoch, straight from an open SPK kernel.
//
// The caller names the kernel segments ("route specs") that give each body's
// barycentric state, the rotation from the kernel frame to the equator of date
// and the obliquity. Per body: light time iterated on the body's route, light
// deflection by the Sun, Jupiter and Saturn (finite-distance form, see
// geometry/light_deflection.hpp), annual aberration with the Earth's barycentric
// velocity, rotation M.v to the equator of date and by the obliquity to the
// ecliptic. Longitudes in [0, 360) degrees, latitudes in degrees, distances in
// km; the longitude speed (degrees per day) is that of the geometric geocentric
// state rotated by the obliquity only.
//
// The evaluator keeps its handle and the layout of the last route specs it was
// given (which segments each step names, in file order, and which steps each
// body sums), so a run of calls with the same specs does not rebuild it; the
// segments themselves are still looked up on every call. The layout is
// replaced atomically and never changed once published, so any number of
// threads may evaluate with one evaluator at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "evaluators/apparent_place.hpp"
#include "evaluators/kernel_handle.hpp"
#include "evaluators/segment_chain.hpp"
#include "geometry/mat3.hpp"

namespace ulvex::native {

// Public route specs, in this order of roles (s_i the state of spec i): Sun s0;
// Earth-Moon barycentre s1; Earth s1 + s2; Moon s1 + s3; Mercury s4 + s5; Venus
// s6 + s7; Mars s8; Jupiter s9; Saturn s10; Uranus s11; Neptune s12; Pluto s13.
inline constexpr std::size_t kPublicRouteSpecCount = 14;

// The steps whose positions, summed, give one body's barycentric position; a
// step may span several segments of one target and centre (SegmentChain).
struct PlanetaryRoute {
    std::string body;
    std::vector<RouteStep> specs;
    bool operator==(const PlanetaryRoute&) const = default;
};

// Which segments each step of a set of route specs names, in file order, and
// which steps each body sums (defined with the evaluator).
struct PlanetaryRoutePlan;

struct ApparentEclipticPlace {
    std::string body;
    double longitude_deg = 0.0;
    double latitude_deg = 0.0;
    double distance_km = 0.0;
    double longitude_speed_deg_per_day = 0.0;
    bool is_retrograde = false;
};

class NativePlanetaryEvaluator {
public:
    // Throws std::runtime_error "NativePlanetaryEvaluator requires a live
    // NativeSpkKernelHandle" for an empty pointer. A closed handle is accepted;
    // evaluations then fail in its lookup.
    explicit NativePlanetaryEvaluator(std::shared_ptr<NativeSpkKernelHandle> handle);

    // One place per entry of `bodies` ("Sun", "Moon", "Mercury", "Venus", "Mars",
    // "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"), in order. epoch_tdb: Julian
    // date TDB; obliquity_deg: equator-to-ecliptic angle; rotation: kernel frame to
    // equator of date. `routes` may hold one body twice; the last entry counts.
    // Throws std::runtime_error for a public spec count other than 14, an unknown
    // body, a requested body without a route, a zero-length final vector; the
    // handle's and segments' errors propagate. Velocities come from the public
    // specs only, in km/day (the km/s columns of type 3 segments are scaled by
    // 86400); every distinct segment, public and per-body, is looked up once per
    // call. A step of several segments uses at each epoch the one covering it
    // (SegmentChain, whose errors propagate).
    std::vector<ApparentEclipticPlace> evaluate_all_planets_apparent_geocentric_ecliptic(
        const std::vector<std::string>& bodies, const std::vector<RouteStep>& public_specs,
        const std::vector<PlanetaryRoute>& routes, double epoch_tdb, double obliquity_deg, const Mat3& rotation) const;
    // One segment per public step.
    std::vector<ApparentEclipticPlace> evaluate_all_planets_apparent_geocentric_ecliptic(
        const std::vector<std::string>& bodies, const std::vector<SegmentKey>& public_specs,
        const std::vector<PlanetaryRoute>& routes, double epoch_tdb, double obliquity_deg, const Mat3& rotation) const {
        return evaluate_all_planets_apparent_geocentric_ecliptic(
            bodies, std::vector<RouteStep>(public_specs.begin(), public_specs.end()), routes, epoch_tdb, obliquity_deg,
            rotation);
    }

private:
    std::shared_ptr<NativeSpkKernelHandle> handle_;
    // Touched only through std::atomic_load / std::atomic_store, as the registered
    // nutation series is: libstdc++ 12's std::atomic<std::shared_ptr> releases its
    // internal lock with relaxed order after a load, a data race ThreadSanitizer reports.
    mutable std::shared_ptr<const PlanetaryRoutePlan> plan_;
};

}  // namespace ulvex::native
