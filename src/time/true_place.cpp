#include "time/true_place.hpp"

#include <cmath>

#include "geometry/angles.hpp"
#include "geometry/constants.hpp"
#include "time/obliquity.hpp"
#include "time/precession.hpp"

namespace ulvex::native {

Mat3 nutation_matrix(double mean_obliquity_rad, double dpsi_rad, double deps_rad) {
    return Mat3::rot_x(-(mean_obliquity_rad + deps_rad)) * Mat3::rot_z(-dpsi_rad) * Mat3::rot_x(mean_obliquity_rad);
}

double true_ecliptic_longitude_deg(const Vec3& position, double dpsi_rad, double jd_tt) {
    // R1(eps) N = R3(-dpsi) R1(eps_A): the true ecliptic longitude does not
    // depend on the nutation in obliquity.
    const double eps_a = mean_obliquity_p03_deg(jd_tt) * kDegreesToRadians;
    const Vec3 v = Mat3::rot_z(-dpsi_rad) * (Mat3::rot_x(eps_a) * (bias_precession_matrix(jd_tt) * position));
    const double lon = std::atan2(v.y, v.x) * kRadiansToDegrees;
    // atan2 gives -180 for a negative zero y; the range is (-180, 180].
    return lon == -180.0 ? 180.0 : lon;
}

}  // namespace ulvex::native
