// What every native check program shares: a failure count that threads may bump,
// one printed line per failed check, and bit-for-bit comparison of doubles and
// of nutation angles.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstring>

#include "time/nutation.hpp"

namespace {

std::atomic<int> failures{0};

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

// Bitwise, so that -0.0 against 0.0 or a changed NaN payload counts as a difference.
[[maybe_unused]] bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

[[maybe_unused]] bool same(const ulvex::native::NutationAngles& a, const ulvex::native::NutationAngles& b) {
    return std::memcmp(&a.dpsi_rad, &b.dpsi_rad, sizeof(double)) == 0 &&
           std::memcmp(&a.deps_rad, &b.deps_rad, sizeof(double)) == 0;
}

}  // namespace
