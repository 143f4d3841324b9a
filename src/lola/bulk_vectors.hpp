// Element-wise operations on coordinate arrays given as parallel sequences, one
// entry per point. Angles in degrees; lengths in the caller's unit (km for limb
// points). Functions taking three arrays throw std::invalid_argument "LOLA:
// Coordinate vectors must have the same size" when their lengths differ.
// Empty inputs give empty outputs.
#pragma once

#include <vector>

#include "geometry/vec3.hpp"
#include "lola/point_cloud.hpp"

namespace ulvex::native::lola {

struct CartesianArrays {
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> z;
};

// Each longitude brought into [-180, 180): ((lon + 180) mod 360) - 180; NaN for
// non-finite input.
std::vector<double> normalize_longitude_bulk(const std::vector<double>& lon_deg);

// x = r cos(lon) cos(lat), y = r cos(lat) sin(lon), z = r sin(lat).
CartesianArrays spherical_to_cartesian_bulk(const std::vector<double>& lon_deg, const std::vector<double>& lat_deg,
                                            const std::vector<double>& radius_km);

// Longitude atan2(y, x) in (-180, 180], latitude asin(z / r) (clamped) and
// r = sqrt(x² + y² + z²); points with r < 1e-15 get longitude and latitude 0.
SphericalCoords cartesian_to_spherical_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                            const std::vector<double>& z);

// Unit vectors; vectors shorter than 1e-15 become (0, 0, 0).
CartesianArrays normalize_vectors_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                       const std::vector<double>& z);

// reference · p for every point p.
std::vector<double> dot_product_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                     const std::vector<double>& z, const Vec3& reference);

// p × reference for every point p.
CartesianArrays cross_product_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                   const std::vector<double>& z, const Vec3& reference);

// p − (p·n) n for every point p; n is used as given, so only a unit normal
// gives the orthogonal projection onto its plane.
CartesianArrays project_onto_plane_bulk(const std::vector<double>& x, const std::vector<double>& y,
                                        const std::vector<double>& z, const Vec3& plane_normal);

}  // namespace ulvex::native::lola
