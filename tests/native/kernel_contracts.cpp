// Checks of the interpolation kernels' C++ contracts that no Python function
// reaches: the payload validators' messages and the ascending storage order the
// kernel handle uses. Prints one line per case, "<case>\t<outcome>", where the
// outcome is "ok", "invalid_argument: <message>" or a mismatch description.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "ephemeris/chebyshev.hpp"
#include "ephemeris/hermite.hpp"

using namespace ulvex::native;

namespace {

// The invalid_argument handler must stand before the general one, since that type also derives
// from std::exception and would otherwise be printed as "other". Each case is contained here, so a
// throwing case does not keep the later ones from running.
void report(const char* name, const std::function<void()>& check) {
    try {
        check();
        std::printf("%s\tok\n", name);
    } catch (const std::invalid_argument& e) {
        std::printf("%s\tinvalid_argument: %s\n", name, e.what());
    } catch (const std::exception& e) {
        std::printf("%s\tother: %s\n", name, e.what());
    }
}

// Throws runtime_error rather than invalid_argument, so that a failed comparison is printed as
// "other: <what>" and cannot be mistaken for a validator's refusal.
void require(bool condition, const char* what) {
    if (!condition) {
        throw std::runtime_error(what);
    }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

int main() {
    // Six values fit 2 records of 3 components with 1 coefficient, so the cases that keep this
    // shape can be refused only for their init, interval or coefficient values.
    const std::vector<double> six(6, 1.0);
    const auto cheb = [](std::uint64_t r, std::uint64_t c, std::uint64_t k, std::vector<double> v, double init,
                         double intlen) {
        // The closure copies everything it captures, because report calls it after the parameters
        // of the outer lambda are gone.
        return [=] { validate_chebyshev_payload(r, c, k, v, "Payload", init, intlen); };
    };
    report("cheb-valid", cheb(2, 3, 1, six, 0.0, 1.0));
    report("cheb-intlen-zero", cheb(2, 3, 1, six, 0.0, 0.0));
    report("cheb-intlen-negative", cheb(2, 3, 1, six, 0.0, -5.0));
    report("cheb-intlen-nan", cheb(2, 3, 1, six, 0.0, kNaN));
    report("cheb-init-inf", cheb(2, 3, 1, six, kInf, 1.0));
    // Seven values match 1 * 7 * 1, which leaves the component count itself as the only thing to
    // object to.
    report("cheb-seven-components", cheb(1, 7, 1, std::vector<double>(7, 1.0), 0.0, 1.0));
    // Two things are wrong at once, the NaN init and the component count; the printed message
    // shows which one is tested first.
    report("cheb-init-checked-before-components", cheb(1, 7, 1, six, kNaN, 1.0));
    report("cheb-no-records", cheb(0, 3, 2, six, 0.0, 1.0));
    report("cheb-no-components", cheb(2, 0, 3, six, 0.0, 1.0));
    report("cheb-no-coefficients", cheb(2, 3, 0, six, 0.0, 1.0));
    // 2^62 * 6 * 8 is 12 * 2^64, which wraps to 0 in 64 bits, so a plain product would not reveal
    // the real size.
    report("cheb-product-overflows", cheb(std::uint64_t{1} << 62, 6, 8, six, 0.0, 1.0));
    // The counts ask for 2 * 3 * 2 = 12 values and six are given.
    report("cheb-size-mismatch", cheb(2, 3, 2, six, 0.0, 1.0));
    report("cheb-nan-coefficient", cheb(2, 3, 1, {1, 2, 3, kNaN, 5, 6}, 0.0, 1.0));
    report("cheb-size-checked-before-finiteness", cheb(2, 3, 2, {1, 2, 3, kNaN, 5, 6}, 0.0, 1.0));

    const std::vector<double> epochs{1.0, 2.0, 3.0};
    // Six values for each of the three epochs.
    const std::vector<double> states(18, 0.5);
    const auto herm = [](std::vector<double> e, std::vector<double> s, std::uint64_t w) {
        return [=] { validate_type13_payload(e, s, w, "Segment"); };
    };
    report("t13-valid", herm(epochs, states, 3));
    report("t13-window-zero", herm(epochs, states, 0));
    // One more than the number of epochs, while t13-valid uses a window equal to it; together they
    // pin the upper limit.
    report("t13-window-too-large", herm(epochs, states, 4));
    report("t13-no-epochs", herm({}, {}, 1));
    // 15 values are 5 for each of the 3 epochs, and the next case gives 7 for each. Both are whole
    // multiples of the epoch count, so a test of divisibility alone would let them through.
    report("t13-five-rows", herm(epochs, std::vector<double>(15, 0.5), 2));
    report("t13-seven-rows", herm(epochs, std::vector<double>(21, 0.5), 2));
    // Equal neighbours are a case apart from decreasing ones: a test written with < instead of <=
    // would treat the two differently.
    report("t13-equal-epochs", herm({1.0, 2.0, 2.0}, states, 2));
    report("t13-decreasing-epochs", herm({1.0, 3.0, 2.0}, states, 2));
    report("t13-nan-epoch", herm({kNaN, 2.0, 3.0}, states, 2));
    report("t13-inf-state", herm(
                                epochs,
                                [&] {
                                    auto s = states;
                                    // The last of the 18 values, so a scan that stops early would
                                    // miss it. The change is made on a copy, since later code must
                                    // not see it in states.
                                    s[17] = -kInf;
                                    return s;
                                }(),
                                2));
    report("t13-shape-checked-before-epochs", herm({3.0, 2.0, 1.0}, std::vector<double>(12, 0.5), 2));

    // The kernel handle stores coefficients constant term first: both orders,
    // and the lane form in both, must agree with the descending scalar form.
    report("ascending-matches-descending", [] {
        const std::size_t k = 9;
        for (std::size_t components : {1u, 3u, 6u}) {
            std::vector<double> descending(components * k);
            std::vector<double> ascending(components * k);
            for (std::size_t j = 0; j < components; ++j) {
                for (std::size_t i = 0; i < k; ++i) {
                    // Amplitudes fall as 1 / (i + 1)^2, from 1e5 at i = 0 to about 1.2e3 at i = 8,
                    // and the sine gives each component its own mix of signs, so swapped
                    // components or coefficients change the sums.
                    const double a = std::sin(1.0 + 7.0 * static_cast<double>(j) + static_cast<double>(i)) * 1e5 /
                                     static_cast<double>((i + 1) * (i + 1));
                    ascending[j * k + i] = a;
                    // With k = 9 the constant term, i = 0, goes to index 8 of its component's
                    // block, and i = 8 goes to index 0. The blocks themselves keep their order.
                    descending[j * k + (k - 1 - i)] = a;
                }
            }
            // Covers both ends and the centre of [-1, 1], and 2.5, which lies outside it, where
            // Chebyshev polynomials grow quickly.
            for (double s : {-1.0, -0.3, 0.0, 0.77, 1.0, 2.5}) {
                double v1[6], v2[6], v3[6], v4[6], r1[6], r2[6], r3[6], r4[6];
                chebyshev_components(descending.data(), k, components, CoefficientOrder::Descending, s, v1);
                chebyshev_components(ascending.data(), k, components, CoefficientOrder::Ascending, s, v2);
                chebyshev_components_with_rates(descending.data(), k, components, CoefficientOrder::Descending, s, v3,
                                                r1);
                chebyshev_components_with_rates(ascending.data(), k, components, CoefficientOrder::Ascending, s, v4,
                                                r2);
                double l1[6], l2[6], m1[6], m2[6];
                chebyshev_components_with_rates_lanes(descending.data(), k, components, CoefficientOrder::Descending, s,
                                                      l1, r3);
                chebyshev_components_with_rates_lanes(ascending.data(), k, components, CoefficientOrder::Ascending, s,
                                                      l2, r4);
                chebyshev_components_lanes(descending.data(), k, components, CoefficientOrder::Descending, s, m1);
                chebyshev_components_lanes(ascending.data(), k, components, CoefficientOrder::Ascending, s, m2);
                for (std::size_t j = 0; j < components; ++j) {
                    // Exact equality is intended: the storage order may change where a coefficient
                    // is read from but not the arithmetic, and asking for rates as well must not
                    // alter the values.
                    require(v1[j] == v2[j] && v1[j] == v3[j] && v1[j] == v4[j], "scalar values differ by order");
                    require(r1[j] == r2[j], "scalar rates differ by order");
                    require(l1[j] == l2[j] && r3[j] == r4[j] && m1[j] == m2[j] && m1[j] == l1[j],
                            "lane results differ by order");
                    // Across the two forms only closeness is required. The limits are absolute,
                    // 4e-10 for values and 4e-8 for rates, and do not grow with the result at s =
                    // 2.5.
                    require(std::fabs(l1[j] - v1[j]) <= 1e-15 * 4e5 && std::fabs(r3[j] - r1[j]) <= 1e-14 * 4e6,
                            "lane form strays from the scalar form");
                }
            }
        }
    });
    // The status is 0 whatever the cases gave, so a caller has to read the printed outcomes.
    return 0;
}
