// Cloud of body-fixed surface points (km, origin at the body's centre), such as
// laser-altimeter returns, and its reduction to a limb profile: visibility and
// position-angle filters, spherical form, projection onto the sky plane spanned
// by the sky east and north unit vectors (conventions in lola/sky_plane.hpp),
// and the largest perspective-equivalent radius per position-angle bin.
// Clouds are immutable values: every filter returns a new cloud.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "geometry/vec3.hpp"

namespace ulvex::native::lola {

struct SphericalCoords {
    std::vector<double> lon_deg;  // atan2(y, x), (-180, 180]
    std::vector<double> lat_deg;  // asin(z / r)
    std::vector<double> radius_km;
};

// One entry per point, in point order.
struct SkyPlaneProjection {
    std::vector<double> east_km;
    std::vector<double> north_km;
    std::vector<double> radius_km;  // perspective-equivalent sky radius
    std::vector<double> pa_deg;     // [0, 360)
};

// One entry per occupied bin, by ascending bin index.
struct SkyPlanePaBinMaxima {
    std::vector<std::uint64_t> bin_indices;
    std::vector<double> bin_centers_unwrapped_deg;
    std::vector<double> radii_km;
    std::vector<std::uint64_t> point_indices;  // the point that gave the maximum (earliest on ties)
    std::uint64_t bin_count = 0;
    std::uint64_t admitted_source_point_count = 0;
};

// Largest bin count accepted by project_max_radius_per_pa_bin.
inline constexpr std::uint64_t kMaxPaBinCount = 262144;

class LolaPointCloud {
public:
    LolaPointCloud() = default;
    // Throws std::invalid_argument "LolaPointCloud: coordinate vectors must have
    // the same size" when the lengths differ.
    LolaPointCloud(std::vector<double> x_km, std::vector<double> y_km, std::vector<double> z_km);

    std::uint64_t size() const { return count_; }
    const std::vector<double>& x() const { return x_; }
    const std::vector<double>& y() const { return y_; }
    const std::vector<double>& z() const { return z_; }

    // Points strictly on the observer's side of the limb plane: p·O > 0.
    LolaPointCloud filter_by_visibility(const Vec3& observer_dir) const;
    // Points whose position angle lies within half_width_deg of target_pa_deg
    // (the difference taken the short way round; target used as given). Points
    // with |e| and |n| both below 1e-15 km have no position angle and are dropped.
    LolaPointCloud filter_by_position_angle(const Vec3& sky_east, const Vec3& sky_north, double target_pa_deg,
                                            double half_width_deg) const;
    // Points with sky radius sqrt(e² + n²) >= min_radius_km.
    LolaPointCloud filter_by_radius(const Vec3& sky_east, const Vec3& sky_north, double min_radius_km) const;
    // The three filters at once; the sky radius must also reach 1e-15 km.
    LolaPointCloud filter_combined(const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north,
                                   double target_pa_deg, double half_width_deg, double min_radius_km) const;

    // Longitude, latitude (degrees) and radius; points within 1e-15 km of the
    // centre get longitude and latitude 0.
    SphericalCoords to_spherical() const;

    // Sky coordinates, perspective-equivalent radius and position angle of every
    // point for an observer at observer_distance_km (+inf: orthographic).
    // Throws std::invalid_argument for a bad basis or distance and
    // std::domain_error for a point the perspective radius cannot handle, all
    // prefixed "project_to_sky_plane".
    SkyPlaneProjection project_to_sky_plane(const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north,
                                            double observer_distance_km) const;

    // Largest perspective-equivalent radius per bin of width bin_width_deg over
    // the unwrapped position-angle interval [pa_lower, pa_upper) (width in
    // (0, 360], a whole number of bins, at most kMaxPaBinCount). Position angles
    // are unwrapped into the interval modulo 360. When a raw radial shell
    // [min, max] (km from the centre) is given, every point must lie in it. Points
    // on the line of sight (sky radius exactly 0) are skipped. Argument errors are
    // std::invalid_argument, per-point data errors std::domain_error, all
    // prefixed "project_max_radius_per_pa_bin".
    SkyPlanePaBinMaxima project_max_radius_per_pa_bin(const Vec3& observer_dir, const Vec3& sky_east,
                                                      const Vec3& sky_north, double pa_lower_unwrapped_deg,
                                                      double pa_upper_unwrapped_deg, double bin_width_deg,
                                                      double observer_distance_km,
                                                      std::optional<double> raw_radius_min_km,
                                                      std::optional<double> raw_radius_max_km) const;

private:
    template <class Keep>
    LolaPointCloud select(Keep keep) const;

    std::vector<double> x_;
    std::vector<double> y_;
    std::vector<double> z_;
    std::uint64_t count_ = 0;
};

}  // namespace ulvex::native::lola
