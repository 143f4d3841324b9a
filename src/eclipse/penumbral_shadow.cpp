/*
 * Turns flat rows of doubles into checked cone structs, then evaluates generator lines and point
 * clearances on them. Both row conversions share one check of the first eight values, and the
 * basis form goes on to check its extra seven. The geometry functions repeat none of these checks:
 * their formulas hold only for a unit axis and an orthonormal basis.
 */
#include "eclipse/penumbral_shadow.hpp"

#include <cmath>
#include <stdexcept>

#include "eclipse/penumbral_generators.hpp"

namespace ulvex::native {
namespace {

using penumbral::finite3;
using penumbral::vec3_at;

// Round-off allowance for unit and orthogonality checks of a shadow row.
constexpr double kRowTolerance = 1e-12;

// Expects an axis already known to be unit length. The negated comparisons also reject a NaN,
// which finite but huge components can produce by overflow.
void check_basis_vector(const double* values, const Vec3& axis) {
    if (!finite3(values)) {
        throw std::invalid_argument("penumbral shadow basis must be finite");
    }
    const Vec3 b = vec3_at(values);
    if (!(std::abs(b.dot(b) - 1.0) <= kRowTolerance)) {
        throw std::invalid_argument("penumbral shadow basis must be unit length");
    }
    if (!(std::abs(axis.dot(b)) <= kRowTolerance)) {
        throw std::invalid_argument("penumbral shadow basis must be axis-orthogonal");
    }
}

// Reads exactly eight values, so it serves the start of a 15-value row too. Radius and slope need
// only be finite; zero and negative values pass.
PenumbralShadow shadow_from_values(const double* row) {
    if (!finite3(row)) {
        throw std::invalid_argument("penumbral shadow plane point must be finite");
    }
    if (!finite3(row + 3)) {
        throw std::invalid_argument("penumbral shadow axis must be finite");
    }
    PenumbralShadow s;
    s.plane_point = vec3_at(row);
    s.axis = vec3_at(row + 3);
    if (!(std::abs(s.axis.dot(s.axis) - 1.0) <= kRowTolerance)) {
        throw std::invalid_argument("penumbral shadow axis must be unit length");
    }
    if (!std::isfinite(row[6]) || !std::isfinite(row[7])) {
        throw std::invalid_argument("penumbral shadow cone terms must be finite");
    }
    s.cone_radius = row[6];
    s.cone_slope = row[7];
    return s;
}

}  // namespace

namespace penumbral {

// The direction is not unit length: its squared length is 1 + cone_slope^2, which is why chord
// lengths are scaled by direction.dot(direction).
GeneratorLine generator_at(const PenumbralShadowBasis& b, double theta) {
    const double t = wrap_azimuth(theta);
    const Vec3 w = b.basis_u * std::cos(t) + b.basis_v * std::sin(t);
    return {b.shadow.plane_point + w * b.shadow.cone_radius, b.shadow.axis + w * b.shadow.cone_slope};
}

}  // namespace penumbral

PenumbralShadow penumbral_shadow_from_row(const PenumbralShadowRow& row) { return shadow_from_values(row.data()); }

PenumbralShadowBasis penumbral_shadow_basis_from_row(const PenumbralShadowBasisRow& row) {
    PenumbralShadowBasis b;
    b.shadow = shadow_from_values(row.data());
    if (!std::isfinite(row[8])) {
        throw std::invalid_argument("penumbral shadow axis projection must be finite");
    }
    b.axis_projection = row[8];
    check_basis_vector(row.data() + 9, b.shadow.axis);
    check_basis_vector(row.data() + 12, b.shadow.axis);
    b.basis_u = vec3_at(row.data() + 9);
    b.basis_v = vec3_at(row.data() + 12);
    // Two vectors perpendicular to the axis can still be skewed to each other, and w would then
    // not stay unit length as the azimuth turns.
    if (!(std::abs(b.basis_u.dot(b.basis_v)) <= kRowTolerance)) {
        throw std::invalid_argument("penumbral shadow basis must be orthogonal");
    }
    return b;
}

// With the plane point at the origin, axis +z, radius 3400 and slope 0.005, the point (3000, 0,
// 1000) has t = 1000 and perp = 3000, giving 5 + 3400 - 3000 = 405 km inside.
double penumbral_cone_clearance(const PenumbralShadow& shadow, const Vec3& x_km) {
    const Vec3 rel = x_km - shadow.plane_point;
    const double t = rel.dot(shadow.axis);
    const double perp = (rel - shadow.axis * t).norm();
    return t * shadow.cone_slope + shadow.cone_radius - perp;
}

}  // namespace ulvex::native
