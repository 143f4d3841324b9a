/*
 * Interpolates Delta T and rotates vectors about the z axis between the Earth-fixed and celestial
 * frames. The constructor does the nutation work once; later calls add its stored offset to a
 * fresh mean sidereal time, so an object suits epochs near its reference. At one epoch the two
 * transforms undo each other.
 */
#include "eclipse/earth_rotation.hpp"

#include <algorithm>
#include <cmath>

#include "geometry/angles.hpp"
#include "time/nutation.hpp"
#include "time/obliquity.hpp"
#include "time/sidereal.hpp"
#include "time/time_constants.hpp"

namespace ulvex::native {

double DeltaTTable::seconds_at(double jd) const {
    if (epochs_.size() == 1 || jd <= epochs_.front()) {
        return seconds_.front();
    }
    if (jd >= epochs_.back()) {
        return seconds_.back();
    }
    // For an epoch strictly between the ends, hi is at least 1 and lo is its left neighbour. Rows
    // (10, 60) and (20, 70) at 15 give f = 0.5 and 65 s.
    const auto hi = static_cast<std::size_t>(std::upper_bound(epochs_.begin(), epochs_.end(), jd) - epochs_.begin());
    const std::size_t lo = hi - 1;
    const double f = (jd - epochs_[lo]) / (epochs_[hi] - epochs_[lo]);
    return seconds_[lo] + f * (seconds_[hi] - seconds_[lo]);
}

EarthRotation::EarthRotation(double jd_reference, double delta_t_s) : delta_t_s_(delta_t_s) {
    const NutationAngles nutation = nutation_2000a_radians(jd_reference);
    const double eps_deg = mean_obliquity_p03_deg(jd_reference) + nutation.deps_rad * kRadiansToDegrees;
    const double jd_ut = jd_reference - delta_t_s / kSecondsPerDay;
    const double apparent = apparent_sidereal_time_deg(jd_ut, nutation.dpsi_rad * kRadiansToDegrees, eps_deg);
    const double mean = greenwich_mean_sidereal_time_deg(jd_ut);
    // Keeps the small signed difference if only one angle has wrapped: 0.001 - 359.999 becomes
    // 0.002, not -359.998.
    equation_of_equinoxes_deg_ = std::remainder(apparent - mean, 360.0);
}

double EarthRotation::sidereal_angle_rad(double jd) const {
    const double jd_ut = jd - delta_t_s_ / kSecondsPerDay;
    return (greenwich_mean_sidereal_time_deg(jd_ut) + equation_of_equinoxes_deg_) * kDegreesToRadians;
}

Vec3 EarthRotation::to_celestial(const Vec3& v, double jd) const {
    const double a = sidereal_angle_rad(jd);
    const double c = std::cos(a), s = std::sin(a);
    // At a quarter turn (1, 0, 0) becomes (0, 1, 0).
    return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}

Vec3 EarthRotation::to_earth_fixed(const Vec3& v, double jd) const {
    const double a = sidereal_angle_rad(jd);
    const double c = std::cos(a), s = std::sin(a);
    return {v.x * c + v.y * s, -v.x * s + v.y * c, v.z};
}

}  // namespace ulvex::native
