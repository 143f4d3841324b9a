/*
 * Turns parallel coordinate arrays into new arrays point by point: longitude wrapping, conversion
 * both ways between spherical and Cartesian form, and vector operations against a fixed reference.
 * Functions taking three arrays check their lengths before indexing, because each loop runs over
 * the first array's size and reads the others at the same index. The vector-to-vector operations
 * share one loop that takes the per-point formula as a callable; the others write their own. No
 * state is kept between calls.
 */
#include "lola/bulk_vectors.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "geometry/angles.hpp"

namespace ulvex::native::lola {
namespace {

// Length below which a vector has no usable direction; the divisions by length below are reached
// only from this value up, or with a NaN length, which fails the comparison and carries NaN into
// the result.
constexpr double kZeroLength = 1e-15;

void require_same_size(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c) {
    if (b.size() != a.size() || c.size() != a.size()) {
        throw std::invalid_argument("LOLA: Coordinate vectors must have the same size");
    }
}

// Gives the arrays their full length up front, so that callers assign by index instead of
// appending.
CartesianArrays sized(std::size_t n) {
    CartesianArrays out;
    out.x.resize(n);
    out.y.resize(n);
    out.z.resize(n);
    return out;
}

// Applies `f` (Vec3 -> Vec3) to every point of three equal-length arrays.
template <class F>
CartesianArrays map_points(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& z,
                           F f) {
    require_same_size(x, y, z);
    CartesianArrays out = sized(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const Vec3 v = f(Vec3{x[i], y[i], z[i]});
        out.x[i] = v.x;
        out.y[i] = v.y;
        out.z[i] = v.z;
    }
    return out;
}

}  // namespace

// For example, 190 becomes 370, reduces to 10 and returns as -170; 180 becomes 360, reduces to 0
// and returns as -180.
std::vector<double> normalize_longitude_bulk(const std::vector<double>& lon_deg) {
    std::vector<double> out(lon_deg.size());
    for (std::size_t i = 0; i < lon_deg.size(); ++i) {
        const double lon = lon_deg[i];
        if (!std::isfinite(lon)) {
            out[i] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        // The half-open reduction keeps a remainder of -1e-17 (plus 360, rounding
        // to 360) from giving +180.
        out[i] = reduce_by_remainder_half_open(lon + 180.0, kDegreesPerTurn) - 180.0;
    }
    return out;
}

CartesianArrays spherical_to_cartesian_bulk(const std::vector<double>& lon_deg, const std::vector<double>& lat_deg,
                                            const std::vector<double>& radius_km) {
    require_same_size(lon_deg, lat_deg, radius_km);
    CartesianArrays out = sized(lon_deg.size());
    for (std::size_t i = 0; i < lon_deg.size(); ++i) {
        const double lon = lon_deg[i] * kDegreesToRadians;
        const double lat = lat_deg[i] * kDegreesToRadians;
        const double r = radius_km[i];
        out.x[i] = r * std::cos(lon) * std::cos(lat);
        out.y[i] = r * std::cos(lat) * std::sin(lon);
        out.z[i] = r * std::sin(lat);
    }
    return out;
}

SphericalCoords cartesian_to_spherical_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                            const std::vector<double>& z) {
    require_same_size(x, y, z);
    const std::size_t n = x.size();
    SphericalCoords out;
    out.lon_deg.resize(n);
    out.lat_deg.resize(n);
    out.radius_km.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double r = std::sqrt(x[i] * x[i] + y[i] * y[i] + z[i] * z[i]);
        // Stored before the short-length test, so a point too close to the centre still reports
        // its real radius beside the zero angles.
        out.radius_km[i] = r;
        if (r < kZeroLength) {
            out.lon_deg[i] = 0.0;
            out.lat_deg[i] = 0.0;
            continue;
        }
        out.lon_deg[i] = std::atan2(y[i], x[i]) * kRadiansToDegrees;
        // Rounding in r can put z / r a hair outside [-1, 1], where asin would return NaN; the
        // clamp prevents that near the poles.
        out.lat_deg[i] = std::asin(clamp_unit(z[i] / r)) * kRadiansToDegrees;
    }
    return out;
}

CartesianArrays normalize_vectors_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                       const std::vector<double>& z) {
    // For example, (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    return map_points(x, y, z, [](const Vec3& p) {
        const double length = p.norm();
        return length < kZeroLength ? Vec3{} : Vec3{p.x / length, p.y / length, p.z / length};
    });
}

std::vector<double> dot_product_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                     const std::vector<double>& z, const Vec3& reference) {
    require_same_size(x, y, z);
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i] = reference.dot(Vec3{x[i], y[i], z[i]});
    }
    return out;
}

CartesianArrays cross_product_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                   const std::vector<double>& z, const Vec3& reference) {
    // The operand order matters: reference × p would flip the sign of every component.
    return map_points(x, y, z, [&](const Vec3& p) { return p.cross(reference); });
}

CartesianArrays project_onto_plane_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                        const std::vector<double>& z, const Vec3& plane_normal) {
    return map_points(x, y, z, [&](const Vec3& p) {
        // With p = (1, 2, 3) and normal (0, 0, 1), m is 3 and the result is (1, 2, 0). With normal
        // (0, 0, 2), m is 6 and z becomes 3 - 12 = -9, since nothing here divides by the squared
        // length.
        const double m = p.dot(plane_normal);
        return Vec3{p.x - m * plane_normal.x, p.y - m * plane_normal.y, p.z - m * plane_normal.z};
    });
}

}  // namespace ulvex::native::lola
