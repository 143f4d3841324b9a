/*
 * Turns sky coordinates into a position angle, checks the basis and distance such coordinates rest
 * on, and converts a projected radius into the one a finite-distance observer measures. The
 * functions share no state; perspective_equivalent_radius expects a distance that
 * validate_observer_distance accepts. The checks report failure by exceptions whose message starts
 * with the caller's name.
 */
#include "lola/sky_plane.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "geometry/angles.hpp"

namespace ulvex::native::lola {
namespace {

constexpr double kBasisTolerance = 1e-12;

// Below this hypotenuse the squares of the direct formula lose bits to
// underflow; the scaled form keeps full precision there.
constexpr double kSmallestDirectHypotenuseKm = 1e-150;

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

double position_angle_deg(double east_km, double north_km) {
    // Adding +0 turns a negative zero into +0.
    return reduce_by_remainder_half_open(std::atan2(east_km, north_km) * kRadiansToDegrees, kDegreesPerTurn) + 0.0;
}

void validate_sky_basis(const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north,
                        const std::string& name) {
    // Comes before the zero test because a NaN norm is not equal to zero and would end up reported
    // as an orthonormality failure.
    if (!finite(observer_dir) || !finite(sky_east) || !finite(sky_north)) {
        throw std::invalid_argument(name + ": sky-basis vectors must be finite");
    }
    const double norms[3] = {observer_dir.norm(), sky_east.norm(), sky_north.norm()};
    if (norms[0] == 0.0 || norms[1] == 0.0 || norms[2] == 0.0) {
        throw std::invalid_argument(name + ": sky-basis vectors must be nonzero");
    }
    const double dots[3] = {observer_dir.dot(sky_east), observer_dir.dot(sky_north), sky_east.dot(sky_north)};
    for (int i = 0; i < 3; ++i) {
        // Written as "not within" so that an overflowed norm also fails.
        if (!(std::fabs(norms[i] - 1.0) <= kBasisTolerance) || !(std::fabs(dots[i]) <= kBasisTolerance)) {
            throw std::invalid_argument(name + ": sky-basis vectors must be orthonormal");
        }
    }
}

void validate_observer_distance(double observer_distance_km, const std::string& name) {
    // The negated comparison refuses NaN too, while +infinity passes.
    if (!(observer_distance_km > 0.0)) {
        throw std::invalid_argument(name + ": observer distance must be positive or infinity");
    }
}

double perspective_equivalent_radius(double rho_km, double depth_km, double observer_distance_km,
                                     const std::string& name) {
    if (!std::isfinite(rho_km) || rho_km < 0.0 || !std::isfinite(depth_km)) {
        throw std::domain_error(name + ": projected point coordinates must be finite");
    }
    const double d = observer_distance_km;
    // Infinity has to leave here: in the scaled form below it would give infinity / infinity, a
    // NaN.
    if (std::isinf(d)) {
        return rho_km;
    }
    if (depth_km >= d) {
        throw std::domain_error(name + ": point reaches or passes the observer");
    }
    // For rho 3, depth 6 and distance 10 this is 4, the hypotenuse 5 and the result 30 / 5 = 6.
    const double along = d - depth_km;
    const double hypotenuse = std::sqrt(along * along + rho_km * rho_km);
    const double numerator = rho_km * d;
    double result;
    if (std::isfinite(along) && std::isfinite(hypotenuse) && std::isfinite(numerator) &&
        hypotenuse >= kSmallestDirectHypotenuseKm) {
        result = numerator / hypotenuse;
    } else {
        // Lengths near the overflow (or underflow) threshold: work in units of
        // the largest one, so every scaled length is at most 2.
        const double s = std::max({std::fabs(depth_km), d, rho_km});
        // A negative depth adds to the distance, and two huge lengths could overflow, so each is
        // divided first. With a non-negative depth the difference cannot overflow and is taken
        // before any quotient is rounded.
        const double along_s = depth_km < 0.0 ? d / s + std::fabs(depth_km) / s : (d - depth_km) / s;
        const double rho_s = rho_km / s;
        result = rho_s / std::sqrt(along_s * along_s + rho_s * rho_s) * d;
    }
    if (!std::isfinite(result)) {
        throw std::domain_error(name + ": perspective-equivalent radius is non-finite");
    }
    return result;
}

}  // namespace ulvex::native::lola
