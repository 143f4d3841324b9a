// Array operations of the limb-profile workflow on sky-plane points (x east,
// y north, km) and position angles (degrees from north through east): the 2-D
// convex hull, the distance along a position-angle ray to that hull, binning of
// position angles around a target, and sorting and per-bin maxima over
// (bin, radius) arrays.
#pragma once

#include <cstdint>
#include <vector>

namespace ulvex::native::lola {

struct Point2D {
    double x = 0.0;  // east, km
    double y = 0.0;  // north, km
};

// Three parallel arrays, one entry per distinct bin.
struct MaxPerBin {
    std::vector<std::int32_t> bins;
    std::vector<double> radii_km;
    std::vector<std::uint64_t> point_indices;
};

// Convex hull by Andrew's monotone chain: counter-clockwise from the smallest
// (x, y), collinear boundary points and duplicates removed, first point not
// repeated. Zero or one point is returned as given; at most two distinct points
// are returned sorted. Throws std::invalid_argument "convex_hull_2d: point
// coordinates must be finite" for a NaN or infinite coordinate, which has no
// place in the ordering.
std::vector<Point2D> convex_hull_2d(const std::vector<Point2D>& points);

// Largest distance t >= 0 from the origin along the ray of position angle
// position_angle_deg (direction (sin, cos)) at which it crosses an edge of the
// closed polygon `hull`; fallback_radius_km when the hull is empty or no edge
// is crossed (edges parallel to the ray within 1e-12 are ignored).
double ray_hull_intersection(const std::vector<Point2D>& hull, double position_angle_deg, double fallback_radius_km);

// Bin index round(d / bin_width_deg) (halves away from zero) of each position
// angle, d = pa - target wrapped into (-180, 180]. Throws std::invalid_argument
// for a non-finite target or angle, a non-finite or zero bin width, or an index
// outside the 32-bit range.
std::vector<std::int32_t> bin_by_position_angle(const std::vector<double>& pa_deg, double target_pa_deg,
                                                double bin_width_deg);

// Indices 0..n-1 stably sorted by bin, then radius (ascending; NaN radii last
// within their bin). Throws std::invalid_argument "LOLA: bin_indices and
// radius_km must have the same size" when the lengths differ (as does the next).
std::vector<std::uint64_t> lexsort_by_bin_and_radius(const std::vector<std::int32_t>& bin_indices,
                                                     const std::vector<double>& radius_km);

// Largest radius of each bin and the index where it first occurs (ties keep the
// earlier index). Entries are in no particular order.
MaxPerBin select_max_radius_per_bin(const std::vector<std::int32_t>& bin_indices, const std::vector<double>& radius_km);

}  // namespace ulvex::native::lola
