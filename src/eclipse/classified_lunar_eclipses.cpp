#include "eclipse/classified_lunar_eclipses.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "eclipse/eclipse_arguments.hpp"
#include "eclipse/eclipse_constants.hpp"
#include "eclipse/position_track.hpp"
#include "eclipse/syzygy_refinement.hpp"
#include "geometry/wgs84.hpp"

namespace ulvex::native {
namespace {

inline constexpr double kMeanLunarRadiusKm = kLunarRadiusMeanEarthRadii * kWgs84EquatorialRadiusKm;
inline constexpr double kToleranceSeconds = 1e-3;
// Contact functions are angles in radians; the Moon moves 1e-11 rad in about 4 us.
inline constexpr double kAngleTolerance = 1e-11;
// No penumbra reaches the Moon farther than this from the axis (Earth radii):
// the penumbral radius plus the Moon's stays below 1.6 there.
inline constexpr double kPenumbralReachEarthRadii = 1.8;
// A penumbral phase lasts under 6.5 hours.
inline constexpr double kContactWindowSeconds = 0.25 * kSecondsPerDay;

// Angles at the Earth's centre, radians.
struct ShadowAtMoon {
    double separation;  // Moon's centre from the anti-Sun direction
    double penumbra;    // radius of the penumbra at the Moon
    double umbra;       // radius of the umbra at the Moon
    double moon;        // Moon's semi-diameter
};

ShadowAtMoon shadow_at_moon(const Vec3& sun, const Vec3& moon, ShadowEnlargement rule) {
    const double ds = sun.norm(), dm = moon.norm();
    const Vec3 anti_sun = -sun;
    const double separation = std::atan2(anti_sun.cross(moon).norm(), anti_sun.dot(moon));
    const double moon_parallax = std::asin(kWgs84EquatorialRadiusKm / dm);
    const double sun_parallax = std::asin(kWgs84EquatorialRadiusKm / ds);
    const double sun_sd = std::asin(kSolarRadiusKm / ds);
    const double moon_sd = std::asin(kMeanLunarRadiusKm / dm);
    if (rule == ShadowEnlargement::kChauvenet) {
        const double base = kChauvenetParallaxScale * moon_parallax + sun_parallax;
        return {separation, kChauvenetShadowFactor * (base + sun_sd), kChauvenetShadowFactor * (base - sun_sd),
                moon_sd};
    }
    const double base = kDanjonParallaxFactor * moon_parallax + sun_parallax;
    return {separation, base + sun_sd, base - sun_sd, moon_sd};
}

}  // namespace

std::vector<ClassifiedLunarEclipse> find_classified_lunar_eclipses(const IEvaluator* sun_evaluator,
                                                                   const IEvaluator* moon_evaluator, double jd_start,
                                                                   double jd_end, ShadowEnlargement rule) {
    require_eclipse_evaluators(sun_evaluator, moon_evaluator);
    require_eclipse_interval(jd_start, jd_end);
    const IEvaluator& sun = *sun_evaluator;
    const IEvaluator& moon = *moon_evaluator;
    EclipseTracks tracks(sun, moon);
    auto sun_at = [&](double t) { return tracks.sun_at(t); };
    auto moon_at = [&](double t) { return tracks.moon_at(t); };
    // The shadow axis at the last epoch asked for, while the tracks stay as they
    // were: a season's first test measures two offsets from one axis, and the
    // apparent Sun is the dearer evaluation.
    double axis_epoch = std::numeric_limits<double>::quiet_NaN();
    Vec3 axis{};
    auto axis_at = [&](double t_axis) {
        if (!(t_axis == axis_epoch)) {
            axis = sun_at(t_axis).unit();
            axis_epoch = t_axis;
        }
        return axis;
    };
    auto on_season = [&](double centre) {
        axis_epoch = std::numeric_limits<double>::quiet_NaN();
        tracks.fit_near(centre);
    };
    auto state = [&](double t) { return shadow_at_moon(sun_at(t), moon_at(t), rule); };
    // The Moon's offset at t from the shadow axis at t_axis, km.
    auto axis_offset_about = [&](double t, double t_axis) {
        const Vec3 s = axis_at(t_axis);
        const Vec3 m = moon_at(t);
        return m - s * m.dot(s);
    };
    // Greatest eclipse: the least angle between the Moon's centre and the axis as
    // seen from the Earth's centre, which the changing lunar distance moves by up
    // to 12 s from the least distance in km.
    auto separation = [&](double t) { return state(t).separation; };
    std::vector<ClassifiedLunarEclipse> out;
    auto classify = [&](double tg) {
        const ShadowAtMoon g = state(tg);
        const double penumbral = (g.penumbra + g.moon - g.separation) / (2.0 * g.moon);
        if (!(penumbral > 0.0)) {
            return;
        }
        ClassifiedLunarEclipse e;
        e.t_greatest = tg;
        const Vec3 off = axis_offset_about(tg, tg);
        e.gamma = std::copysign(off.norm() / kWgs84EquatorialRadiusKm, off.z);
        e.penumbral_magnitude = penumbral;
        e.umbral_magnitude = (g.umbra + g.moon - g.separation) / (2.0 * g.moon);
        e.kind = e.umbral_magnitude >= 1.0 ? "total" : e.umbral_magnitude > 0.0 ? "partial" : "penumbral";

        // Contacts on each side of greatest eclipse: the separation passing a
        // contact distance, each inner pair inside the outer one.
        auto contacts = [&](auto distance, double lo, double hi) {
            auto f = [&](double t) {
                const ShadowAtMoon x = state(t);
                return x.separation - distance(x);
            };
            const double a = root_epoch(f, tg, lo, 0.0, kToleranceSeconds, kAngleTolerance);
            const double b = root_epoch(f, tg, 0.0, hi, kToleranceSeconds, kAngleTolerance);
            if (!std::isfinite(a) || !std::isfinite(b)) {
                throw std::runtime_error("lunar eclipse contacts are not bracketed near greatest eclipse");
            }
            return std::pair{a, b};
        };
        const auto [p1, p4] = contacts([](const ShadowAtMoon& x) { return x.penumbra + x.moon; },
                                       -kContactWindowSeconds, kContactWindowSeconds);
        e.p1 = p1;
        e.p4 = p4;
        if (e.umbral_magnitude > 0.0) {
            const auto [u1, u4] = contacts([](const ShadowAtMoon& x) { return x.umbra + x.moon; },
                                           (p1 - tg) * kSecondsPerDay, (p4 - tg) * kSecondsPerDay);
            e.u1 = u1;
            e.u4 = u4;
            if (e.umbral_magnitude >= 1.0) {
                const auto [u2, u3] = contacts([](const ShadowAtMoon& x) { return x.umbra - x.moon; },
                                               (u1 - tg) * kSecondsPerDay, (u4 - tg) * kSecondsPerDay);
                e.u2 = u2;
                e.u3 = u3;
            }
        }
        out.push_back(std::move(e));
    };
    for_each_greatest_eclipse(jd_start, jd_end, true, kPenumbralReachEarthRadii * kWgs84EquatorialRadiusKm,
                              axis_offset_about, separation, on_season, classify);
    return out;
}

}  // namespace ulvex::native
