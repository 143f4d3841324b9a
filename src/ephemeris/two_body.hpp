// Two-body (Keplerian) propagation of a state in any conic orbit, elliptic,
// parabolic or hyperbolic, by the universal variable of Goodyear's method
// (Goodyear 1965; Danby, Fundamentals of Celestial Mechanics, 6.9).
#pragma once

namespace ulvex::native {

// The state (km, km/s) reached from state6 after dt seconds under a central
// body of gravitational parameter gm (km^3/s^2). The caller guarantees gm > 0,
// a nonzero position and finite values. dt = 0 returns state6 unchanged. For an
// elliptic orbit dt is first reduced to less than one period.
void propagate_two_body(double gm, const double* state6, double dt, double* out6);

}  // namespace ulvex::native
