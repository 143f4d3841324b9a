// Sky-plane conventions of the lunar limb profile. A body-centred point p (km)
// seen along the observer direction O has sky coordinates e = p·E (east) and
// n = p·N (north), position angle atan2(e, n) in degrees from north through east
// and depth p·O towards the observer. E, N and O form an orthonormal basis.
#pragma once

#include <string>

#include "geometry/vec3.hpp"

namespace ulvex::native::lola {

// Position angle in degrees, in [0, 360), of sky coordinates (e, n): atan2(e, n)
// plus 360 when negative. A tiny negative angle whose sum rounds to 360 is
// reported as 0, and a negative zero as +0.
double position_angle_deg(double east_km, double north_km);

// Throws std::invalid_argument, message `name` + ": sky-basis vectors must be
// finite" / "must be nonzero" / "must be orthonormal" (norms within 1e-12 of 1,
// pairwise dot products within 1e-12 of 0).
void validate_sky_basis(const Vec3& observer_dir, const Vec3& sky_east, const Vec3& sky_north, const std::string& name);

// Accepts a positive distance (km) or +infinity; NaN or D <= 0 throws
// std::invalid_argument `name` + ": observer distance must be positive or infinity".
void validate_observer_distance(double observer_distance_km, const std::string& name);

// Sky-plane radius (km) that an observer at distance D (km, +inf for an
// orthographic view) would measure at the body's distance for a point at sky
// radius rho and depth h: rho·D / sqrt((D − h)² + rho²), i.e. D times the sine
// of the angle between the point and the body centre seen from the observer;
// rho itself when D is infinite. Throws std::domain_error with `name` prefixed
// to ": projected point coordinates must be finite" (rho non-finite or negative,
// h non-finite), ": point reaches or passes the observer" (h >= D) or
// ": perspective-equivalent radius is non-finite".
double perspective_equivalent_radius(double rho_km, double depth_km, double observer_distance_km,
                                     const std::string& name);

}  // namespace ulvex::native::lola
