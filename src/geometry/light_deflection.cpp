/*
 * Bends p by adding a vector perpendicular to it, so its length changes only at second order.
 */
#include "geometry/light_deflection.hpp"

#include <algorithm>

namespace ulvex::native {

Vec3 deflect_finite_source(const Vec3& p, const Vec3& q, const Vec3& e, double mu_over_distance, double limiter) {
    const double w = mu_over_distance / std::max(q.dot(q + e), limiter);
    return p + p.cross(e.cross(q)) * w;
}

}  // namespace ulvex::native
