/*
 * Applies the first-order bias rotation; negating all three offsets would undo it only up to
 * second-order terms.
 */
#include "time/frame_bias.hpp"

namespace ulvex::native {

Vec3 apply_frame_bias(const Vec3& v) {
    constexpr double da0 = kFrameBiasDAlpha0Rad;
    constexpr double xi0 = kFrameBiasXi0Rad;
    constexpr double eta0 = kFrameBiasEta0Rad;
    return {v.x + da0 * v.y - xi0 * v.z, -da0 * v.x + v.y - eta0 * v.z, xi0 * v.x + eta0 * v.y + v.z};
}

}  // namespace ulvex::native
