/*
 * Holds surface points as three parallel arrays and reduces them against a sky basis supplied by
 * the caller. The filters all run through one selection helper that copies the points passing a
 * test into a new cloud, in their original order. The projections check the basis and observer
 * distance first, then take dot products with the east, north and observer vectors to get sky
 * coordinates and depth. The binned reduction goes through the points once, keeps the best radius
 * and its point index for each occupied bin in a hash map, and finally sorts the bins for output.
 * No method changes the cloud, so a point index in a result refers to the cloud it was called on.
 */
#include "lola/point_cloud.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

#include "geometry/angles.hpp"
#include "lola/bulk_vectors.hpp"
#include "lola/sky_plane.hpp"

namespace ulvex::native::lola {
namespace {

// Below this the sky coordinates carry no usable position angle.
constexpr double kDegenerateSkyRadiusKm = 1e-15;

// Two bin counts closer than this to an integer are taken as that integer:
// (U - L) / w of decimal inputs such as 1.4 / 0.7 misses 2 by a few ulps.
constexpr double kWholeBinTolerance = 1e-10;

// For a target of 359 and a point at 1, the difference 358 folds to 2. A single fold is enough
// only for differences up to 360, so the target is expected in [0, 360]. A NaN difference fails
// the final comparison and the point is dropped.
bool within_position_angle(double east, double north, double target_pa_deg, double half_width_deg) {
    double d = std::fabs(position_angle_deg(east, north) - target_pa_deg);
    if (d > 180.0) {
        d = 360.0 - d;
    }
    return half_width_deg >= d;
}

// Tests each component by itself, so the excluded region is a small square around the line of
// sight, not a circle.
bool has_position_angle(double east, double north) {
    return !(std::fabs(east) < kDegenerateSkyRadiusKm && std::fabs(north) < kDegenerateSkyRadiusKm);
}

}  // namespace

// Members initialise in declaration order, so x_ already holds the data when count_ reads its
// size. The length check uses the members because the parameters have been moved from.
LolaPointCloud::LolaPointCloud(std::vector<double> x_km, std::vector<double> y_km, std::vector<double> z_km)
    : x_(std::move(x_km)), y_(std::move(y_km)), z_(std::move(z_km)), count_(x_.size()) {
    if (y_.size() != x_.size() || z_.size() != x_.size()) {
        throw std::invalid_argument("LolaPointCloud: coordinate vectors must have the same size");
    }
}

// Calls keep once per point, in order. The result carries no link to the old indices, so indices
// obtained from a filtered cloud do not apply to the source cloud.
template <class Keep>
LolaPointCloud LolaPointCloud::select(Keep keep) const {
    std::vector<double> x, y, z;
    for (std::size_t i = 0; i < count_; ++i) {
        const Vec3 p{x_[i], y_[i], z_[i]};
        if (keep(p)) {
            x.push_back(p.x);
            y.push_back(p.y);
            z.push_back(p.z);
        }
    }
    return LolaPointCloud(std::move(x), std::move(y), std::move(z));
}

LolaPointCloud LolaPointCloud::filter_by_visibility(const Vec3& observer_dir) const {
    // Only the sign counts, so the length of observer_dir does not matter; a NaN product compares
    // false and drops the point.
    return select([&](const Vec3& p) { return p.dot(observer_dir) > 0.0; });
}

LolaPointCloud LolaPointCloud::filter_by_position_angle(const Vec3& sky_east, const Vec3& sky_north,
                                                        double target_pa_deg, double half_width_deg) const {
    return select([&](const Vec3& p) {
        const double e = p.dot(sky_east);
        const double n = p.dot(sky_north);
        // The degenerate test comes first, so a point without a direction is never matched on a
        // meaningless angle.
        return has_position_angle(e, n) && within_position_angle(e, n, target_pa_deg, half_width_deg);
    });
}

LolaPointCloud LolaPointCloud::filter_by_radius(const Vec3& sky_east, const Vec3& sky_north,
                                                double min_radius_km) const {
    return select([&](const Vec3& p) {
        const double e = p.dot(sky_east);
        const double n = p.dot(sky_north);
        return std::sqrt(e * e + n * n) >= min_radius_km;
    });
}

LolaPointCloud LolaPointCloud::filter_combined(const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north,
                                               double target_pa_deg, double half_width_deg,
                                               double min_radius_km) const {
    return select([&](const Vec3& p) {
        // Rejects hidden points before any sky coordinate is computed; the negated form rejects
        // NaN as well.
        if (!(p.dot(observer_dir) > 0.0)) {
            return false;
        }
        const double e = p.dot(sky_east);
        const double n = p.dot(sky_north);
        const double rho = std::sqrt(e * e + n * n);
        // The component test can still reject a point that reaches the radius limit: e = n =
        // 0.8e-15 has rho of about 1.13e-15, yet both components are below 1e-15.
        return rho >= min_radius_km && rho >= kDegenerateSkyRadiusKm && has_position_angle(e, n) &&
               within_position_angle(e, n, target_pa_deg, half_width_deg);
    });
}

SphericalCoords LolaPointCloud::to_spherical() const { return cartesian_to_spherical_bulk(x_, y_, z_); }

SkyPlaneProjection LolaPointCloud::project_to_sky_plane(const Vec3& observer_dir, const Vec3& sky_east,
                                                        const Vec3& sky_north, double observer_distance_km) const {
    // Built once and reused as the prefix of error messages, so repeated calls do not rebuild the
    // string.
    static const std::string name = "project_to_sky_plane";
    // Runs before the loop, so bad arguments are reported even for an empty cloud.
    validate_sky_basis(observer_dir, sky_east, sky_north, name);
    validate_observer_distance(observer_distance_km, name);
    SkyPlaneProjection out;
    out.east_km.reserve(count_);
    out.north_km.reserve(count_);
    out.radius_km.reserve(count_);
    out.pa_deg.reserve(count_);
    for (std::size_t i = 0; i < count_; ++i) {
        const Vec3 p{x_[i], y_[i], z_[i]};
        const double e = p.dot(sky_east);
        const double n = p.dot(sky_north);
        out.east_km.push_back(e);
        out.north_km.push_back(n);
        out.radius_km.push_back(
            perspective_equivalent_radius(std::hypot(e, n), p.dot(observer_dir), observer_distance_km, name));
        out.pa_deg.push_back(position_angle_deg(e, n));
    }
    return out;
}

// Validates every argument first, then makes one pass over the points and one over the occupied
// bins. The examples below use the interval [-10, 10) with width 0.5.
SkyPlanePaBinMaxima LolaPointCloud::project_max_radius_per_pa_bin(const Vec3& observer_dir, const Vec3& sky_east,
                                                                  const Vec3& sky_north, double pa_lower_unwrapped_deg,
                                                                  double pa_upper_unwrapped_deg, double bin_width_deg,
                                                                  double observer_distance_km,
                                                                  std::optional<double> raw_radius_min_km,
                                                                  std::optional<double> raw_radius_max_km) const {
    static const std::string name = "project_max_radius_per_pa_bin";
    const double lower = pa_lower_unwrapped_deg;
    const double upper = pa_upper_unwrapped_deg;
    const double width = bin_width_deg;
    validate_sky_basis(observer_dir, sky_east, sky_north, name);
    validate_observer_distance(observer_distance_km, name);
    if (!std::isfinite(lower) || !std::isfinite(upper) || !std::isfinite(width)) {
        throw std::invalid_argument(name + ": PA bounds and bin width must be finite");
    }
    // Two finite bounds can still differ by more than a double can hold, hence the separate finite
    // test on the span.
    const double span = upper - lower;
    if (!std::isfinite(span) || !(span > 0.0 && span <= 360.0)) {
        throw std::invalid_argument(name + ": unwrapped PA interval must have width in (0, 360]");
    }
    if (!(width > 0.0 && width <= span)) {
        throw std::invalid_argument(name + ": bin width must be positive and no wider than the PA interval");
    }
    // Here 20 / 0.5 = 40 bins. The quotient overflows to infinity for an extremely small width,
    // and the upper limit must hold before the cast to an integer below.
    const double ratio = span / width;
    const double whole = std::round(ratio);
    if (!std::isfinite(ratio) || !(whole >= 1.0) || !(std::fabs(ratio - whole) <= kWholeBinTolerance) ||
        !(whole <= static_cast<double>(kMaxPaBinCount))) {
        throw std::invalid_argument(name +
                                    ": PA interval must contain an integer number of bins no greater than 262144");
    }
    const auto bin_count = static_cast<std::uint64_t>(whole);
    if (raw_radius_min_km.has_value() != raw_radius_max_km.has_value()) {
        throw std::invalid_argument(name + ": raw radial shell requires both minimum and maximum bounds");
    }
    const bool shell = raw_radius_min_km.has_value();
    // The zeros are never compared with a point: each use of the bounds is guarded by shell.
    const double shell_min = shell ? *raw_radius_min_km : 0.0;
    const double shell_max = shell ? *raw_radius_max_km : 0.0;
    if (shell &&
        (!std::isfinite(shell_min) || !std::isfinite(shell_max) || !(shell_min >= 0.0) || !(shell_min <= shell_max))) {
        throw std::invalid_argument(name + ": raw radial shell must be finite, nonnegative, and ordered");
    }
    // A lower bound of -10 becomes 350, on the same [0, 360) scale as the position angles computed
    // in the loop.
    const double lower_reduced = reduce_by_remainder_half_open(lower, kDegreesPerTurn);

    struct BinBest {
        double radius_km;
        std::uint64_t point_index;
    };
    // Memory bounded by the occupied bins, never by the point count.
    std::unordered_map<std::uint64_t, BinBest> best;
    // The number of occupied bins can exceed neither the points nor the bins, so this avoids
    // rehashing without reserving for every possible bin.
    best.reserve(std::min(count_, bin_count));
    std::uint64_t admitted = 0;
    for (std::uint64_t i = 0; i < count_; ++i) {
        const Vec3 p{x_[i], y_[i], z_[i]};
        // Stops the whole call, not just this point. This check and the shell check come before
        // the angle selection, so they also apply to points outside the interval.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            throw std::domain_error(name + ": point coordinates must be finite");
        }
        if (shell) {
            // Nested hypot avoids overflow and underflow in the squares of the coordinates.
            const double raw = std::hypot(std::hypot(p.x, p.y), p.z);
            if (!(raw >= shell_min && raw <= shell_max)) {
                throw std::domain_error(name + ": point lies outside the admitted raw radial shell");
            }
        }
        const double e = p.dot(sky_east);
        const double n = p.dot(sky_north);
        const double rho = std::hypot(e, n);
        if (rho == 0.0) {
            continue;
        }
        // East is the first argument, so the angle runs from north through east: e = 1, n = 0
        // gives 90.
        const double pa = reduce_by_remainder_half_open(std::atan2(e, n) * kRadiansToDegrees, kDegreesPerTurn);
        // Measures the angle forward from the lower bound, then shifts it back. At 5, 5 - 350 =
        // -345 reduces to 15 and gives 5; at 355, 5 gives -5; at 20, 30 gives 20, which lies past
        // the upper bound and is skipped.
        const double unwrapped = reduce_by_remainder(pa - lower_reduced, kDegreesPerTurn) + lower;
        if (unwrapped < lower || unwrapped >= upper) {
            continue;
        }
        const double bin = std::floor((unwrapped - lower) / width);
        // Rounding can lift the quotient to bin_count for an angle just below the upper bound;
        // skipping such a point keeps every stored index below bin_count.
        if (!(bin < static_cast<double>(bin_count))) {
            continue;
        }
        // Computed only for points that have a bin, so its domain errors cannot come from points
        // outside the interval. The count after it covers every binned point, not only the
        // winners.
        const double radius = perspective_equivalent_radius(rho, p.dot(observer_dir), observer_distance_km, name);
        ++admitted;
        const auto [slot, inserted] = best.try_emplace(static_cast<std::uint64_t>(bin), BinBest{radius, i});
        // Strictly greater, so the earliest point keeps the bin on a tie.
        if (!inserted && radius > slot->second.radius_km) {
            slot->second = BinBest{radius, i};
        }
    }

    std::vector<std::uint64_t> occupied;
    occupied.reserve(best.size());
    for (const auto& entry : best) {
        occupied.push_back(entry.first);
    }
    // The hash map has no useful order; sorting its keys gives the ascending bins that the output
    // arrays then follow.
    std::sort(occupied.begin(), occupied.end());
    SkyPlanePaBinMaxima out;
    out.bin_count = bin_count;
    out.admitted_source_point_count = admitted;
    out.bin_indices = occupied;
    out.bin_centers_unwrapped_deg.reserve(occupied.size());
    out.radii_km.reserve(occupied.size());
    out.point_indices.reserve(occupied.size());
    for (const std::uint64_t j : occupied) {
        const BinBest& b = best.at(j);
        // Bin 30 has its centre at 30.5 * 0.5 - 10 = 5.25. Centres stay on the caller's unwrapped
        // scale, so they can be negative or exceed 360.
        out.bin_centers_unwrapped_deg.push_back((static_cast<double>(j) + 0.5) * width + lower);
        out.radii_km.push_back(b.radius_km);
        out.point_indices.push_back(b.point_index);
    }
    return out;
}

}  // namespace ulvex::native::lola
