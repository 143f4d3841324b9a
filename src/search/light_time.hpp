// Light-travel time from a target to a fixed observer by fixed-point iteration.
// The target is a copyable callable passed by value (epoch in days -> Vec3 in
// astronomical units); exceptions it throws propagate unchanged. Running out of
// iterations is never an error: the current estimate is returned.
#pragma once

#include <cmath>

#include "geometry/constants.hpp"
#include "geometry/vec3.hpp"

namespace ulvex::native {

// Light time in days from a target to a fixed observer, by fixed-point iteration
// tau <- |target_au(t_obs - tau) - observer_au| * (light time of 1 au). Positions
// in astronomical units, t_obs and initial_tau in days (any one time scale). The
// observer is not re-evaluated. Stops when successive values differ by less than
// tol; with max_iter <= 0 returns initial_tau.
template <class F>
double solve_light_time(F target_au, const Vec3& observer_au, double t_obs, double initial_tau = 0.0,
                        double tol = 1e-12, int max_iter = 10) {
    double tau = initial_tau;
    for (int iter = 0; iter < max_iter; ++iter) {
        const Vec3 target = target_au(t_obs - tau);
        const double tau_new = (target - observer_au).norm() * kLightTimeDaysPerAu;
        if (std::abs(tau_new - tau) < tol) {
            return tau_new;
        }
        tau = tau_new;
    }
    return tau;
}

}  // namespace ulvex::native
