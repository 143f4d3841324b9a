#include "geometry/aberration.hpp"

#include "geometry/coordinates.hpp"

namespace ulvex::native {

Vec3 apply_annual_aberration(const Vec3& position_km, const Vec3& earth_velocity_km_per_day) {
    // A position this short has no direction to aberrate.
    if (position_km.norm() <= 1e-10) {
        return position_km;
    }
    return apply_aberration_velocity(position_km, earth_velocity_km_per_day);
}

}  // namespace ulvex::native
