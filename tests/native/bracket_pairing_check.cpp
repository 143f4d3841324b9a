// The refinement of a block's sign changes two at a time (settle_side_by_side)
// against settling the same brackets one after another: the same roots bit for
// bit and the same epochs evaluated, over functions that settle in a few steps
// (a smooth one), creep onto a flat root (a cubic), defeat the interpolant (a
// step: bisection to the last iteration), vanish at a grid sample (brackets
// settled with no evaluation), turn NaN inside a bracket, and meet a coarse
// tolerance; blocks of every size from 0 to a full one. Prints a FAILED line per
// difference and "all checks passed" when there is none.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "search/bracketed_root.hpp"

#include "check_support.hpp"

using namespace ulvex::native;

namespace {

// Brackets refined together, as many as a search's block of grid samples holds.
constexpr std::size_t kBlock = 32;

bool same_epochs(std::vector<double> a, std::vector<double> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_bits);
}

struct Case {
    const char* name;
    std::function<double(double)> g;
    double a;
    double b;
    double dt;
    double tol;
};

// The sign-changing brackets of g on the grid a, a + dt, ... (< b).
std::vector<detail::SignChange> sign_changes(const Case& c) {
    std::vector<detail::SignChange> changes;
    double t = c.a;
    double ft = c.g(t);
    for (double u = c.a + c.dt; u < c.b; u += c.dt) {
        const double fu = c.g(u);
        if (ft * fu <= 0.0) {
            changes.push_back({t, u, ft, fu});
        }
        t = u;
        ft = fu;
    }
    return changes;
}

void compare_block(const Case& c, const detail::SignChange* changes, std::size_t count) {
    std::vector<double> alone_epochs;
    std::vector<double> alone;
    auto f_alone = [&](double t) {
        alone_epochs.push_back(t);
        return c.g(t);
    };
    for (std::size_t i = 0; i < count; ++i) {
        alone.push_back(detail::settle_bracketed_root(f_alone, changes[i].t, changes[i].tnext, changes[i].ft,
                                                      changes[i].ftnext, c.tol, 100));
    }
    std::vector<double> paired_epochs;
    std::vector<double> paired(count);
    auto f_paired = [&](double t) {
        paired_epochs.push_back(t);
        return c.g(t);
    };
    auto pair = [&](double t0, double t1, double* v) {
        v[0] = f_paired(t0);
        v[1] = f_paired(t1);
    };
    detail::settle_side_by_side(f_paired, pair, changes, count, c.tol, paired.data());
    char what[160];
    std::snprintf(what, sizeof what, "%s: a block of %zu brackets from %.17g gives the roots one by one", c.name, count,
                  count ? changes[0].t : 0.0);
    check(paired.size() == alone.size() && std::equal(paired.begin(), paired.end(), alone.begin(), same_bits), what);
    std::snprintf(what, sizeof what, "%s: a block of %zu brackets evaluates the epochs of one by one", c.name, count);
    check(same_epochs(paired_epochs, alone_epochs), what);
}

}  // namespace

int main() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"sine", [](double t) { return std::sin(t / 3.0); }, 2451545.0, 2452545.0, 2.0, 1e-12},
        {"cubic", [](double t) { return std::pow(std::sin(t / 5.0), 3.0); }, 2451545.0, 2453545.0, 3.0, 1e-12},
        {"step", [](double t) { return std::sin(t / 7.0) < 0.0 ? -1.0 : 1.0; }, 2451545.0, 2454545.0, 4.0, 1e-12},
        // Zero at every grid sample that is a multiple of 10 from the start.
        {"zero at samples", [](double t) { return std::sin((t - 2451545.0) * M_PI / 10.0); }, 2451545.0, 2452545.0, 2.5,
         1e-12},
        {"NaN inside", [nan](double t) { return std::fmod(t, 7.0) < 0.3 ? nan : std::cos(t / 2.0); }, 2451545.0,
         2452045.0, 1.5, 1e-12},
        {"coarse tolerance", [](double t) { return std::sin(t / 3.0); }, 2451545.0, 2452545.0, 2.0, 1e-3},
    };
    for (const Case& c : cases) {
        const std::vector<detail::SignChange> changes = sign_changes(c);
        char what[96];
        std::snprintf(what, sizeof what, "%s has brackets to refine", c.name);
        check(changes.size() > 2 * kBlock, what);
        for (std::size_t size = 0; size <= kBlock; ++size) {
            for (std::size_t from = 0; from + size <= changes.size(); from += std::max<std::size_t>(size, 1)) {
                compare_block(c, changes.data() + from, size);
            }
        }
    }
    if (failures != 0) {
        std::printf("%d check(s) failed\n", failures.load());
        return 1;
    }
    std::printf("all checks passed\n");
    return 0;
}
