// Where the generators of the penumbral cone meet the WGS-84 ellipsoid: the
// chord each one cuts and its ground point downstream of the Moon.
#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "eclipse/penumbral_generators.hpp"
#include "geometry/angles.hpp"
#include "geometry/wgs84.hpp"

namespace ulvex::native::penumbral {
namespace {

// A generator passing this close outside the ellipsoid (squared parameter
// half-distance) still counts as touching it.
constexpr double kGroundMissTolerance = -1e-6;

// Line X(s) = P + s D against (x^2 + y^2)/A^2 + z^2/B^2 = 1, written as
// m s^2 + 2 e s + k = 0; disc is the squared half-distance between the roots.
struct EllipsoidLine {
    double m = 0.0;
    double e = 0.0;
    double disc = 0.0;
};

EllipsoidLine intersect_ellipsoid(const GeneratorLine& g) {
    constexpr double a2 = kWgs84EquatorialRadiusSquaredKm2;
    constexpr double b2 = kWgs84PolarRadiusSquaredKm2;
    const Vec3& p = g.point;
    const Vec3& d = g.direction;
    EllipsoidLine q;
    q.m = (d.x * d.x + d.y * d.y) / a2 + d.z * d.z / b2;
    if (!(q.m > 0.0) || !std::isfinite(q.m)) {
        throw std::runtime_error("ellipsoid-intersection line has no finite direction");
    }
    q.e = (p.x * d.x + p.y * d.y) / a2 + p.z * d.z / b2;
    const double k = (p.x * p.x + p.y * p.y) / a2 + p.z * p.z / b2 - 1.0;
    // The fused form keeps e^2 - m k accurate for generators grazing the limb.
    q.disc = std::fma(k, -q.m, q.e * q.e) / (q.m * q.m);
    return q;
}

double longitude_deg_of(const Vec3& x) {
    if (std::hypot(x.x, x.y) == 0.0) {
        return 0.0;
    }
    // atan2 may return a hair below -pi once scaled; the result stays in [-180, 180).
    return reduce_by_remainder_half_open(std::atan2(x.y, x.x) * kRadiansToDegrees + 180.0, kDegreesPerTurn) - 180.0;
}

}  // namespace

double signed_half_chord_sq(const PenumbralShadowBasis& shadow, double theta) {
    const GeneratorLine g = generator_at(shadow, theta);
    return g.direction.dot(g.direction) * intersect_ellipsoid(g).disc;
}

std::optional<PenumbralEnvelopeCandidate> generator_ground_point(const PenumbralShadowBasis& shadow, double theta) {
    const GeneratorLine g = generator_at(shadow, theta);
    const EllipsoidLine q = intersect_ellipsoid(g);
    if (q.disc < kGroundMissTolerance) {
        return std::nullopt;
    }
    const double centre = -q.e / q.m;
    const double half = std::sqrt(std::max(q.disc, 0.0));
    const double near = centre - half;
    const double far = centre + half;
    const double moon = shadow.axis_projection;
    double s = 0.0;
    if (near >= moon) {
        s = near;
    } else if (far >= moon) {
        s = far;
    } else {
        return std::nullopt;
    }
    if (s - moon <= kPenumbralLunarRadiusKm) {
        throw std::runtime_error("penumbral generator has no physical Earth intersection beyond the Moon");
    }
    const Vec3 x = g.point + g.direction * s;
    PenumbralEnvelopeCandidate c;
    c.azimuth_rad = wrap_azimuth(theta);
    c.xyz_itrf_km = {x.x, x.y, x.z};
    // On the ellipsoid the surface normal is (x/A^2, y/A^2, z/B^2).
    c.latitude_deg =
        std::atan2(x.z / kWgs84PolarRadiusSquaredKm2, std::hypot(x.x, x.y) / kWgs84EquatorialRadiusSquaredKm2) *
        kRadiansToDegrees;
    c.longitude_deg = longitude_deg_of(x);
    c.signed_half_chord_sq_km2 = g.direction.dot(g.direction) * q.disc;
    return c;
}

}  // namespace ulvex::native::penumbral
