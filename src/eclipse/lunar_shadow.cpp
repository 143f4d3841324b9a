#include "eclipse/lunar_shadow.hpp"

#include <cmath>

#include "eclipse/eclipse_constants.hpp"
#include "geometry/angles.hpp"
#include "geometry/wgs84.hpp"
#include "search/bounded_minimizer.hpp"

namespace ulvex::native {
namespace {

const double kPolarRadiusKm = std::sqrt(kWgs84PolarRadiusSquaredKm2);

// The ellipsoid to the unit sphere and back.
Vec3 to_sphere(const Vec3& v) {
    return {v.x / kWgs84EquatorialRadiusKm, v.y / kWgs84EquatorialRadiusKm, v.z / kPolarRadiusKm};
}
Vec3 from_sphere(const Vec3& v) {
    return {v.x * kWgs84EquatorialRadiusKm, v.y * kWgs84EquatorialRadiusKm, v.z * kPolarRadiusKm};
}

}  // namespace

LunarShadow::LunarShadow(const Vec3& sun_km, const Vec3& moon_km) : sun(sun_km), moon(moon_km) {
    const Vec3 d = moon - sun;
    sun_moon_km = d.norm();
    axis = d / sun_moon_km;
}

double LunarShadow::axis_distance(const Vec3& p) const {
    const Vec3 r = p - moon;
    return (r - axis * r.dot(axis)).norm();
}

Vec3 LunarShadow::fundamental_plane_crossing() const { return moon - axis * moon.dot(axis); }

double LunarShadow::penumbral_radius(double w, double moon_radius_km) const {
    const double sin_f = (kSolarRadiusKm + moon_radius_km) / sun_moon_km;
    const double cos_f = std::sqrt(1.0 - sin_f * sin_f);
    return moon_radius_km / cos_f + w * sin_f / cos_f;
}

double LunarShadow::umbral_radius(double w, double moon_radius_km) const {
    const double sin_f = (kSolarRadiusKm - moon_radius_km) / sun_moon_km;
    const double cos_f = std::sqrt(1.0 - sin_f * sin_f);
    return moon_radius_km / cos_f - w * sin_f / cos_f;
}

AxisOnEarth axis_on_earth(const LunarShadow& shadow) {
    // An affine map keeps lines, tangency and the limb: the limb seen along the
    // axis is the great circle perpendicular to the mapped axis.
    const Vec3 p = to_sphere(shadow.moon);
    const Vec3 d = to_sphere(shadow.axis).unit();
    const double along = p.dot(d);
    const Vec3 nearest = p - d * along;
    const double rho = nearest.norm();
    if (rho < 1.0) {
        const double s = -along - std::sqrt(1.0 - rho * rho);
        return {rho, from_sphere(p + d * s)};
    }
    // The limb point whose image lies nearest the mapped axis is close to the
    // one nearest the axis itself; a few steps along the limb make it exact.
    const Vec3 u = nearest / rho;
    const Vec3 v = d.cross(u);
    auto limb = [&](double theta) { return from_sphere(u * std::cos(theta) + v * std::sin(theta)); };
    const double theta =
        brent_minimize([&](double a) { return shadow.axis_distance(limb(a)); }, -0.05, 0.05, 1e-12, 100);
    return {rho, limb(theta)};
}

Vec3 ellipsoid_normal(const Vec3& p) {
    return Vec3{p.x / kWgs84EquatorialRadiusSquaredKm2, p.y / kWgs84EquatorialRadiusSquaredKm2,
                p.z / kWgs84PolarRadiusSquaredKm2}
        .unit();
}

double geodetic_latitude_deg(const Vec3& p) {
    const double rho = std::hypot(p.x, p.y);
    return std::atan2(p.z / kWgs84PolarRadiusSquaredKm2, rho / kWgs84EquatorialRadiusSquaredKm2) * kRadiansToDegrees;
}

}  // namespace ulvex::native
