#include "eclipse/global_solar_eclipses.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "eclipse/eclipse_arguments.hpp"
#include "eclipse/eclipse_constants.hpp"
#include "eclipse/local_solar_eclipse.hpp"
#include "eclipse/lunar_shadow.hpp"
#include "eclipse/position_track.hpp"
#include "eclipse/syzygy_refinement.hpp"
#include "geometry/angles.hpp"
#include "geometry/wgs84.hpp"

namespace ulvex::native {
namespace {

inline constexpr double kMeanLunarRadiusKm = kLunarRadiusMeanEarthRadii * kWgs84EquatorialRadiusKm;
inline constexpr double kUmbralLunarRadiusKm = kLunarRadiusUmbralEarthRadii * kWgs84EquatorialRadiusKm;
inline constexpr double kToleranceSeconds = 1e-3;
// No penumbra reaches the Earth when the axis passes farther than this from its
// centre (Earth radii): the penumbra's radius in the fundamental plane stays
// below 0.58.
inline constexpr double kPenumbralReachEarthRadii = 1.7;
// The penumbral phase lasts under 6.5 hours; the central phase under 4.
inline constexpr double kPenumbralWindowSeconds = 0.25 * kSecondsPerDay;
inline constexpr double kCentralWindowSeconds = 0.15 * kSecondsPerDay;
// Half-step of the difference that gives the central line's motion, seconds.
inline constexpr double kGroundTrackStepSeconds = 30.0;
// Sidereal rotation rate of the Earth, radians per second.
inline constexpr double kEarthRotationRateRadPerSecond = kEarthRotationRateRadPerDay / kSecondsPerDay;

class Shadows {
public:
    Shadows(const IEvaluator& sun, const IEvaluator& moon) : tracks_(sun, moon) {}
    LunarShadow at(double t) const { return {tracks_.sun_at(t), tracks_.moon_at(t)}; }
    // The shadow of the Moon at t cast from the Sun at t_sun.
    LunarShadow about(double t, double t_sun) const { return {tracks_.sun_at(t_sun), tracks_.moon_at(t)}; }
    void fit_near(double centre) { tracks_.fit_near(centre); }

private:
    EclipseTracks tracks_;
};

// How far the penumbra's edge stays off the Earth's limb, km: negative once the
// penumbra covers part of the Earth.
double penumbral_clearance(const LunarShadow& shadow) {
    const AxisOnEarth on = axis_on_earth(shadow);
    const double reach = shadow.penumbral_radius(shadow.axial(on.point), kMeanLunarRadiusKm);
    return on.central() ? -reach : shadow.axis_distance(on.point) - reach;
}

bool total_at(const LunarShadow& shadow, const Vec3& p) {
    return shadow.umbral_radius(shadow.axial(p), kUmbralLunarRadiusKm) > 0.0;
}

double semi_diameter(double radius_km, const Vec3& from, const Vec3& body) {
    return std::asin(radius_km / (body - from).norm());
}

double separation_rad(const Vec3& a, const Vec3& b) { return std::atan2(a.cross(b).norm(), a.dot(b)); }

// Central path width at point p: the extent, across the track, of the section of
// the shadow cylinder (radius r_km) by the tangent plane.
double path_width_km(const Shadows& shadows, double t, const LunarShadow& shadow, const Vec3& p, double r_km) {
    const double h = kGroundTrackStepSeconds / kSecondsPerDay;
    const Vec3 ahead = axis_on_earth(shadows.at(t + h)).point;
    const Vec3 behind = axis_on_earth(shadows.at(t - h)).point;
    const Vec3 omega_cross_p{-kEarthRotationRateRadPerSecond * p.y, kEarthRotationRateRadPerSecond * p.x, 0.0};
    const Vec3 ground_velocity = (ahead - behind) / (2.0 * kGroundTrackStepSeconds) - omega_cross_p;
    const Vec3 n = ellipsoid_normal(p);
    const Vec3 along = (ground_velocity - n * n.dot(ground_velocity)).unit();
    const Vec3 across = n.cross(along);
    const Vec3 e1 = (shadow.axis - n * n.dot(shadow.axis)).unit();
    const Vec3 e2 = n.cross(e1);
    const double cos_i = std::fabs(n.dot(shadow.axis));
    const double a = r_km / cos_i * across.dot(e1), b = r_km * across.dot(e2);
    return 2.0 * std::sqrt(a * a + b * b);
}

double contact_or_throw(double t) {
    if (!std::isfinite(t)) {
        throw std::runtime_error("solar eclipse contacts are not bracketed near greatest eclipse");
    }
    return t;
}

}  // namespace

std::vector<GlobalSolarEclipse> find_global_solar_eclipses(const IEvaluator* sun_evaluator,
                                                           const IEvaluator* moon_evaluator, double jd_start,
                                                           double jd_end, const DeltaTTable& delta_t) {
    require_eclipse_evaluators(sun_evaluator, moon_evaluator);
    require_eclipse_interval(jd_start, jd_end);
    const IEvaluator& sun = *sun_evaluator;
    const IEvaluator& moon = *moon_evaluator;
    Shadows shadows(sun, moon);
    auto axis_offset_about = [&](double t, double t_axis) {
        return shadows.about(t, t_axis).fundamental_plane_crossing();
    };
    auto axis_offset_sq = [&](double t) {
        const Vec3 x = axis_offset_about(t, t);
        return x.dot(x);
    };
    std::vector<GlobalSolarEclipse> out;
    auto describe = [&](double tg) {
        const LunarShadow shadow = shadows.at(tg);
        const AxisOnEarth on = axis_on_earth(shadow);
        if (!on.central() && !(penumbral_clearance(shadow) < 0.0)) {
            return;
        }

        GlobalSolarEclipse e;
        e.t_greatest = tg;
        const Vec3 crossing = shadow.fundamental_plane_crossing();
        e.gamma = std::copysign(crossing.norm() / kWgs84EquatorialRadiusKm, crossing.z);
        const Vec3& p = on.point;
        const double sun_sd = semi_diameter(kSolarRadiusKm, p, shadow.sun);
        if (on.central()) {
            const bool total = total_at(shadow, p);
            auto scaled_offset = [&](double t) { return axis_on_earth(shadows.at(t)).scaled_distance - 1.0; };
            bool changes = false;
            for (const auto& [lo, hi] :
                 {std::pair{-kCentralWindowSeconds, 0.0}, std::pair{0.0, kCentralWindowSeconds}}) {
                const double t_end = contact_or_throw(root_epoch(scaled_offset, tg, lo, hi, kToleranceSeconds, 1e-9));
                const LunarShadow s = shadows.at(t_end);
                changes = changes || total_at(s, axis_on_earth(s).point) != total;
            }
            e.kind = changes ? "hybrid" : total ? "total" : "annular";
            // The diameter ratio with the radius of each phase's magnitude in the
            // canon; the path's edges, for either phase, from the umbral cone.
            const double moon_radius = total ? kUmbralLunarRadiusKm : kMeanLunarRadiusKm;
            e.magnitude = semi_diameter(moon_radius, p, shadow.moon) / sun_sd;
            const double r = std::fabs(shadow.umbral_radius(shadow.axial(p), kUmbralLunarRadiusKm));
            e.path_width_km = path_width_km(shadows, tg, shadow, p, r);
        } else {
            const double w = shadow.axial(p), miss = shadow.axis_distance(p);
            const double umbra = shadow.umbral_radius(w, kUmbralLunarRadiusKm);
            const double antumbra = -umbra;
            e.kind = umbra > 0.0 && miss < umbra ? "total" : antumbra > 0.0 && miss < antumbra ? "annular" : "partial";
            // Off the axis the magnitude is the fraction of the solar diameter
            // covered, at the limb point nearest the axis.
            const double moon_sd =
                semi_diameter(e.kind == "total" ? kUmbralLunarRadiusKm : kMeanLunarRadiusKm, p, shadow.moon);
            const double sep = separation_rad(shadow.sun - p, shadow.moon - p);
            e.magnitude = (sun_sd + moon_sd - sep) / (2.0 * sun_sd);
        }
        const Vec3 n = ellipsoid_normal(p);
        e.sun_altitude_deg = 90.0 - separation_rad(n, shadow.sun - p) * kRadiansToDegrees;

        const double dt_s = delta_t.seconds_at(tg);
        const EarthRotation rotation(tg, dt_s);
        if (on.central()) {
            const Vec3 fixed = rotation.to_earth_fixed(p, tg);
            e.latitude_deg = geodetic_latitude_deg(fixed);
            e.longitude_deg = std::atan2(fixed.y, fixed.x) * kRadiansToDegrees;
        } else {
            // The canon reduces an axis that misses the Earth to a spherical
            // Earth: the limb point toward the axis, given by the latitude and
            // longitude of that direction. Against the catalogue its place agrees
            // to the printed 0.1 degree in latitude and 0.07 degree of arc in
            // longitude; the point of the ellipsoid's limb nearest the axis lies
            // up to 0.25 degree from it.
            const Vec3 toward = rotation.to_earth_fixed(crossing.unit(), tg);
            e.latitude_deg = std::atan2(toward.z, std::hypot(toward.x, toward.y)) * kRadiansToDegrees;
            e.longitude_deg = std::atan2(toward.y, toward.x) * kRadiansToDegrees;
        }
        if (on.central()) {
            const LocalSolarEclipse local =
                local_solar_eclipse(&sun, &moon, tg, e.latitude_deg, e.longitude_deg, 0.0, dt_s);
            if (local.c2 && local.c3) {
                e.central_duration_s = (local.c3->jd - local.c2->jd) * kSecondsPerDay;
            }
        }

        auto clearance = [&](double t) { return penumbral_clearance(shadows.at(t)); };
        e.t_first_contact =
            contact_or_throw(root_epoch(clearance, tg, -kPenumbralWindowSeconds, 0.0, kToleranceSeconds, 1e-6));
        e.t_last_contact =
            contact_or_throw(root_epoch(clearance, tg, 0.0, kPenumbralWindowSeconds, kToleranceSeconds, 1e-6));
        out.push_back(std::move(e));
    };
    for_each_greatest_eclipse(
        jd_start, jd_end, false, kPenumbralReachEarthRadii * kWgs84EquatorialRadiusKm, axis_offset_about,
        axis_offset_sq, [&](double centre) { shadows.fit_near(centre); }, describe);
    return out;
}

}  // namespace ulvex::native
