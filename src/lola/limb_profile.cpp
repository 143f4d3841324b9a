/*
 * Supplies the geometric and grouping steps for a limb outline, as free functions over plain
 * arrays that share no state. One pair builds a convex hull and measures how far a position-angle
 * ray from the origin runs to its edges; the polygon's closing edge is implied, so the hull must
 * not repeat its first point. The other functions turn position angles into signed bin numbers
 * around a target, then order points by bin and radius or pick the largest radius in each bin.
 * Results refer to points by their index in the input arrays, which must stay parallel.
 */
#include "lola/limb_profile.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "geometry/angles.hpp"

namespace ulvex::native::lola {
namespace {

// Compared with the cross product of the unit ray direction and the edge vector, so it scales with
// edge length: a very short edge can fall under it at any angle.
constexpr double kParallelEdgeTolerance = 1e-12;

// z component of (b - a) × (q - a): positive when q lies left of a→b.
double turn(const Point2D& a, const Point2D& b, const Point2D& q) {
    // For a = (0, 0), b = (1, 0) and q = (0, 1) this is 1 * 1 - 0 * 0 = 1, a left turn; points on
    // one line give 0.
    return (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
}

void require_same_size(std::size_t bins, std::size_t radii) {
    if (bins != radii) {
        throw std::invalid_argument("LOLA: bin_indices and radius_km must have the same size");
    }
}

// pa - target wrapped into (-180, 180]. The remainder is exact, and so are the
// final ±360 steps, so this equals repeated subtraction of 360 wherever that
// terminates, and it also terminates for offsets too large to step through.
double wrapped_offset_deg(double pa_deg, double target_pa_deg) {
    // For example, 350 against a target of 10 gives 340, which wraps to -20; 10 against 350 gives
    // -340, which wraps to 20.
    double d = pa_deg - target_pa_deg;
    if (!std::isfinite(d)) {
        // Both finite but the difference overflows: reduce each first.
        d = std::fmod(pa_deg, 360.0) - std::fmod(target_pa_deg, 360.0);
    }
    return reduce_by_remainder_signed(d, kDegreesPerTurn);
}

}  // namespace

std::vector<Point2D> convex_hull_2d(const std::vector<Point2D>& points) {
    // Checked before the size shortcuts, so even a single NaN point throws; in the sort below, NaN
    // would break the strict weak ordering std::sort requires.
    for (const Point2D& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            throw std::invalid_argument("convex_hull_2d: point coordinates must be finite");
        }
    }
    if (points.size() <= 1) {
        return points;
    }
    std::vector<Point2D> sorted = points;
    std::sort(sorted.begin(), sorted.end(),
              [](const Point2D& a, const Point2D& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // std::unique removes only adjacent repeats, so it depends on the sort having put equal points
    // side by side.
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const Point2D& a, const Point2D& b) { return a.x == b.x && a.y == b.y; }),
                 sorted.end());
    if (sorted.size() <= 2) {
        return sorted;
    }
    std::vector<Point2D> hull;
    // Room for both chains: the lower holds at most n points and the upper adds at most n more.
    hull.reserve(2 * sorted.size());
    // Drops points from the end of the current chain until q makes a strict left turn; the <= 0
    // also removes points in the middle of a straight edge. Requiring two points from chain_start
    // on keeps the upper chain from popping points of the finished lower chain.
    auto extend = [&](const Point2D& q, std::size_t chain_start) {
        while (hull.size() >= chain_start + 2 && turn(hull[hull.size() - 2], hull.back(), q) <= 0.0) {
            hull.pop_back();
        }
        hull.push_back(q);
    };
    // For the corners of a square from (0, 0) to (2, 2) plus (1, 0), this pass leaves (0, 0), (2,
    // 0), (2, 2): (0, 2) goes as a right turn and (1, 0) as collinear.
    for (const Point2D& q : sorted) {
        extend(q, 0);
    }
    hull.pop_back();  // the rightmost point opens the upper chain
    const std::size_t upper_start = hull.size();
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        extend(*it, upper_start);
    }
    hull.pop_back();  // the leftmost point already opens the lower chain
    return hull;
}

// Solves t * (sin, cos) = a + s * (b - a) for each edge, with t the distance along the ray and s
// the position along the edge. A single-point hull has only a zero-length edge, which is skipped,
// so it gives the fallback. A NaN angle also gives the fallback, because every comparison on t
// then fails.
double ray_hull_intersection(const std::vector<Point2D>& hull, double position_angle_deg, double fallback_radius_km) {
    const double theta = position_angle_deg * kDegreesToRadians;
    const double s_theta = std::sin(theta);
    const double c_theta = std::cos(theta);
    bool crossed = false;
    double best = 0.0;
    const std::size_t n = hull.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point2D& a = hull[i];
        // The modulo joins the last vertex to the first, closing the polygon.
        const Point2D& b = hull[(i + 1) % n];
        const double dx = b.x - a.x;
        const double dy = b.y - a.y;
        const double l = c_theta * dx - s_theta * dy;
        if (std::fabs(l) < kParallelEdgeTolerance) {
            continue;
        }
        const double denominator = s_theta * dy - c_theta * dx;
        // For the edge (1, 1) to (-1, 1) at position angle 0, the denominator is 2, t = 2 / 2 = 1
        // and s = 1 / 2, so the ray meets the middle of the edge at distance 1.
        const double t = (a.x * dy - a.y * dx) / denominator;
        const double s = (a.x * c_theta - a.y * s_theta) / denominator;
        // Both ends of s are included, so a ray through a vertex is not lost between two edges.
        // With the origin outside the hull the ray can cross twice, and the farther crossing wins.
        if (t >= 0.0 && s >= 0.0 && s <= 1.0 && (!crossed || t > best)) {
            best = t;
            crossed = true;
        }
    }
    return crossed ? best : fallback_radius_km;
}

std::vector<std::int32_t> bin_by_position_angle(const std::vector<double>& pa_deg, double target_pa_deg,
                                                double bin_width_deg) {
    if (!std::isfinite(target_pa_deg)) {
        throw std::invalid_argument("bin_by_position_angle: target position angle must be finite");
    }
    // Only zero and non-finite widths are refused; a negative width passes and mirrors the sign of
    // the indices.
    if (!std::isfinite(bin_width_deg) || bin_width_deg == 0.0) {
        throw std::invalid_argument("bin_by_position_angle: bin width must be finite and nonzero");
    }
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    std::vector<std::int32_t> bins(pa_deg.size());
    for (std::size_t i = 0; i < pa_deg.size(); ++i) {
        if (!std::isfinite(pa_deg[i])) {
            throw std::invalid_argument("bin_by_position_angle: position angles must be finite");
        }
        // Bins are centred on the target: with target 90 and width 0.5, an angle of 90.3 gives 0.3
        // / 0.5 = 0.6 and falls in bin 1, while 90.2 gives 0.4 and stays in bin 0.
        const double bin = std::round(wrapped_offset_deg(pa_deg[i], target_pa_deg) / bin_width_deg);
        // Must precede the cast, since converting an out-of-range double to an integer is
        // undefined. A tiny width can make the quotient infinite, which is caught here too.
        if (!(bin >= lowest && bin <= highest)) {
            throw std::invalid_argument("bin_by_position_angle: bin index does not fit a 32-bit integer");
        }
        bins[i] = static_cast<std::int32_t>(bin);
    }
    return bins;
}

std::vector<std::uint64_t> lexsort_by_bin_and_radius(const std::vector<std::int32_t>& bin_indices,
                                                     const std::vector<double>& radius_km) {
    require_same_size(bin_indices.size(), radius_km.size());
    std::vector<std::uint64_t> order(bin_indices.size());
    // Sorting indices leaves the inputs untouched. Bins {1, 0, 1} with radii {5, 7, 3} give {1, 2,
    // 0}; entries equal in both keys keep their input order through the stable sort.
    std::iota(order.begin(), order.end(), std::uint64_t{0});
    // NaN radii order after every number of their bin, which keeps the
    // comparison a strict weak ordering (as numpy.lexsort orders them).
    std::stable_sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) {
        if (bin_indices[a] != bin_indices[b]) {
            return bin_indices[a] < bin_indices[b];
        }
        const double ra = radius_km[a];
        const double rb = radius_km[b];
        if (std::isnan(ra)) {
            return false;
        }
        return std::isnan(rb) || ra < rb;
    });
    return order;
}

MaxPerBin select_max_radius_per_bin(const std::vector<std::int32_t>& bin_indices,
                                    const std::vector<double>& radius_km) {
    require_same_size(bin_indices.size(), radius_km.size());
    std::unordered_map<std::int32_t, std::pair<double, std::uint64_t>> best;
    for (std::size_t i = 0; i < bin_indices.size(); ++i) {
        // The first point of a bin is inserted as its best; later ones replace it only when
        // strictly larger. Radii {5, 7, 7} in one bin end with 7 at index 1.
        const auto [slot, inserted] = best.try_emplace(bin_indices[i], radius_km[i], i);
        if (!inserted && radius_km[i] > slot->second.first) {
            slot->second = {radius_km[i], i};
        }
    }
    MaxPerBin out;
    out.bins.reserve(best.size());
    out.radii_km.reserve(best.size());
    out.point_indices.reserve(best.size());
    // One pass fills all three arrays, so equal positions describe the same bin although the map's
    // order is unspecified.
    for (const auto& [bin, entry] : best) {
        out.bins.push_back(bin);
        out.radii_km.push_back(entry.first);
        out.point_indices.push_back(entry.second);
    }
    return out;
}

}  // namespace ulvex::native::lola
