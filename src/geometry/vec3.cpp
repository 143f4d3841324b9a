/*
 * Scales a vector to length one; a NaN norm passes the zero test and propagates.
 */
#include "geometry/vec3.hpp"

#include <stdexcept>

namespace ulvex::native {

Vec3 Vec3::unit() const {
    const double n = norm();
    if (n == 0.0) {
        throw std::runtime_error("Vec3::unit: cannot normalise a zero vector");
    }
    return {x / n, y / n, z / n};
}

}  // namespace ulvex::native
