// The remainder of a longitude by a sign without fmod's loop, against std::fmod
// bit for bit: whole multiples of the period and their neighbouring doubles
// (where a rounded quotient decides the remainder), signed zeros, values just
// below 360, a pseudo-random sweep of [0, 360), and the cases handed to fmod
// itself (negative, far out, non-finite); and the wrap of degrees into [0, 360)
// against its floor form x - 360 floor(x / 360) over the same values and their
// negatives. Prints a FAILED line per difference
// and "all checks passed" when there is none.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "geometry/angles.hpp"

#include "check_support.hpp"

using namespace ulvex::native;

namespace {

void compare(double x, double period) {
    char what[96];
    std::snprintf(what, sizeof what, "remainder of %.17g by %g", x, period);
    check(same_bits(remainder_of_few_periods(x, period), std::fmod(x, period)), what);
    const double r = std::fmod(x, period);
    const double signed_fmod = r > 0.5 * period ? r - period : (r <= -0.5 * period ? r + period : r);
    const double signed_fast = reduce_few_periods_signed(x, period);
    std::snprintf(what, sizeof what, "signed remainder of %.17g by %g", x, period);
    check(same_bits(signed_fast, signed_fmod) || (std::isnan(signed_fmod) && std::isnan(signed_fast)), what);
}

// wrap_degrees_360 as its floor form defines it, with no shortcut.
double wrap_by_floor(double x) {
    const double wrapped = reduce_by_floor(x, 360.0);
    if (!(wrapped >= 0.0 && wrapped <= 360.0) && std::isfinite(x)) {
        return reduce_by_remainder_half_open(x, 360.0);
    }
    return wrapped >= 360.0 ? 0.0 : wrapped;
}

void compare_wrap(double x) {
    char what[96];
    std::snprintf(what, sizeof what, "wrap of %.17g degrees", x);
    const double want = wrap_by_floor(x);
    const double got = wrap_degrees_360(x);
    check(same_bits(got, want) || (std::isnan(want) && std::isnan(got)), what);
}

}  // namespace

int main() {
    const double inf = std::numeric_limits<double>::infinity();
    for (const double period : {30.0, 15.0, 45.0, 90.0, 360.0, 1.0}) {
        std::vector<double> xs = {0.0,  -0.0, 360.0, std::nextafter(360.0, 0.0), 1e-300, 5e-324, -1e-300, -30.0, 1e9,
                                  1e30, inf,  -inf};
        for (int k = 0; k * period <= 400.0; ++k) {
            double x = k * period;
            for (int step = 0; step < 4; ++step) {
                x = std::nextafter(x, -inf);
            }
            for (int step = 0; step < 9; ++step) {
                xs.push_back(x);
                x = std::nextafter(x, inf);
            }
        }
        std::uint64_t state = 0x9e3779b97f4a7c15ULL;
        for (int i = 0; i < 200000; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            xs.push_back(static_cast<double>(state >> 11) * 0x1p-53 * 360.0);
        }
        for (const double x : xs) {
            compare(x, period);
            compare_wrap(x);
            compare_wrap(-x);
        }
    }
    if (failures != 0) {
        std::printf("%d check(s) failed\n", failures.load());
        return 1;
    }
    std::printf("all checks passed\n");
    return 0;
}
