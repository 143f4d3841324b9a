/*
 * Converts directions and sites between angles and vectors, and aberrates directions. Angles enter
 * and leave in degrees and are radians only inside a function. Sines and cosines that rounding may
 * push past 1 are clamped before asin or acos, which would otherwise return NaN.
 */
#include "geometry/coordinates.hpp"

#include <cmath>

#include "geometry/angles.hpp"
#include "geometry/constants.hpp"
#include "geometry/wgs84.hpp"

namespace ulvex::native {

Vec3 spherical_to_vec3(double lon_deg, double lat_deg, double dist) {
    const double lon = lon_deg * kDegreesToRadians;
    const double lat = lat_deg * kDegreesToRadians;
    return {dist * std::cos(lat) * std::cos(lon), dist * std::cos(lat) * std::sin(lon), dist * std::sin(lat)};
}

Vec3 vec3_to_spherical(const Vec3& v, bool wrap_to_positive) {
    const double r = v.norm();
    // Must come before the division by r below, since 0 / 0 would make the latitude NaN.
    if (r == 0.0) {
        return {0.0, 0.0, 0.0};
    }
    double lon = std::atan2(v.y, v.x) * kRadiansToDegrees;
    if (wrap_to_positive) {
        lon = wrap_degrees_360(lon);
    }
    const double lat = std::asin(clamp_unit(v.z / r)) * kRadiansToDegrees;
    return {lon, lat, r};
}

Vec3 geodetic_to_cartesian_wgs84(double lon_deg, double lat_deg, double elevation_m) {
    const double lon = lon_deg * kDegreesToRadians;
    const double lat = lat_deg * kDegreesToRadians;
    const double sin_lat = std::sin(lat);
    // Radius of curvature in the prime vertical. At the equator it equals the equatorial radius;
    // at a pole, multiplying it by one minus the squared eccentricity in z yields the polar
    // radius, about 6356.75 km.
    const double n = kWgs84EquatorialRadiusKm / std::sqrt(1.0 - kWgs84EccentricitySquared * sin_lat * sin_lat);
    const double h_km = elevation_m / 1000.0;
    return {(n + h_km) * std::cos(lat) * std::cos(lon), (n + h_km) * std::cos(lat) * std::sin(lon),
            (n * kWgs84OneMinusEccentricitySquared + h_km) * sin_lat};
}

std::pair<double, double> ecliptic_to_equatorial(double lon_deg, double lat_deg, double obliquity_deg) {
    const double lon = lon_deg * kDegreesToRadians;
    const double lat = lat_deg * kDegreesToRadians;
    const double eps = obliquity_deg * kDegreesToRadians;
    const double dec =
        std::asin(clamp_unit(std::sin(lat) * std::cos(eps) + std::cos(lat) * std::sin(eps) * std::sin(lon)));
    // Both atan2 arguments have been divided by cos(lat), which is where tan(lat) comes from. The
    // quadrant survives because cos(lat) is positive between the poles.
    const double ra = std::atan2(std::cos(eps) * std::sin(lon) - std::tan(lat) * std::sin(eps), std::cos(lon));
    return {wrap_degrees_360(ra * kRadiansToDegrees), dec * kRadiansToDegrees};
}

std::pair<double, double> equatorial_to_ecliptic(double ra_deg, double dec_deg, double obliquity_deg) {
    const double ra = ra_deg * kDegreesToRadians;
    const double dec = dec_deg * kDegreesToRadians;
    const double eps = obliquity_deg * kDegreesToRadians;
    const double lat =
        std::asin(clamp_unit(std::cos(eps) * std::sin(dec) - std::sin(ra) * std::sin(eps) * std::cos(dec)));
    const double lon = std::atan2(std::cos(eps) * std::sin(ra) + std::tan(dec) * std::sin(eps), std::cos(ra));
    return {wrap_degrees_360(lon * kRadiansToDegrees), lat * kRadiansToDegrees};
}

double angular_separation_deg(const Vec3& a, const Vec3& b) {
    const double m = a.norm() * b.norm();
    if (m == 0.0) {
        return 0.0;
    }
    return std::acos(clamp_unit(a.dot(b) / m)) * kRadiansToDegrees;
}

Vec3 apply_aberration_velocity(const Vec3& xyz, const Vec3& velocity_km_per_day) {
    const double r = xyz.norm();
    if (r < 1e-10) {
        return xyz;
    }
    const Vec3 u = xyz / r;
    const Vec3 beta = velocity_km_per_day / kSpeedOfLightKmPerDay;
    const double s = std::sqrt(1.0 - beta.dot(beta));
    const double gamma = 1.0 / s;
    const double p = u.dot(beta);
    // Relativistic addition of velocities. For beta = 1e-4 at right angles to u, p is 0 and gamma
    // nearly 1, so w is about u + beta: a tilt of 1e-4 rad, or 20.6 arcseconds, towards the
    // motion. The last step removes any change of length.
    const Vec3 w = (u + beta * (1.0 + p / (gamma + 1.0))) / (gamma * (1.0 + p));
    return w * (r / w.norm());
}

}  // namespace ulvex::native
