/*
 * Asks the processor which vector instruction sets it has, keeping each answer in a function-local
 * static; other architectures get false.
 */
#include "numeric/cpu_features.hpp"

namespace ulvex::native {

bool runtime_avx2_available() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    static const bool available = [] {
        // Needed when a static initialiser calls this before the runtime's own CPU detection has
        // run.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
#else
    return false;
#endif
}

bool runtime_avx512vl_available() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    static const bool available = [] {
        __builtin_cpu_init();
        // Testing AVX2 first makes true here imply true there.
        return runtime_avx2_available() && __builtin_cpu_supports("avx512f") != 0 &&
               __builtin_cpu_supports("avx512vl") != 0;
    }();
    return available;
#else
    return false;
#endif
}

}  // namespace ulvex::native
