/*
 * Interpolates tabulated states with a polynomial that matches both position and velocity at each
 * node of a window. hermite_type13_state chooses the window and converts epochs to seconds; then,
 * for each axis, hermite_window builds Newton coefficients and evaluates them with their
 * derivative. The doubled nodes are shared by the three axes, while the coefficient scratch is
 * rebuilt for each. Evaluation does not inspect the table's values or spacing, which is the work
 * of the validate functions beforehand.
 */
#include "ephemeris/hermite.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "time/time_constants.hpp"

namespace ulvex::native {
namespace {

// Windows of up to this many states interpolate without touching the heap.
constexpr std::size_t kStackWindow = 32;

// Newton coefficients of the Hermite interpolant through (z_i, f) with every
// node doubled, built in place column by column: q[i] ends as f[z_0 .. z_i].
// At a doubled node the first divided difference is the stored velocity.
void hermite_divided_differences(const double* z, const double* positions, const double* velocities, std::size_t window,
                                 double* q) {
    const std::size_t n = 2 * window;
    for (std::size_t i = 0; i < n; ++i) {
        q[i] = positions[i / 2];
    }
    // Runs downwards because q[i] needs q[i - 1] from the previous column. Odd i is the second
    // copy of a node, where the quotient would be 0 / 0.
    for (std::size_t i = n - 1; i >= 1; --i) {
        q[i] = (i % 2 == 1) ? velocities[i / 2] : (q[i] - q[i - 1]) / (z[i] - z[i - 1]);
    }
    // From order 2 on, z[i] and z[i - order] belong to different nodes, so strictly increasing
    // epochs keep the divisor nonzero. For t * t at nodes 0 and 1 the coefficients end as 0, 0, 1,
    // 0.
    for (std::size_t order = 2; order < n; ++order) {
        for (std::size_t i = n - 1; i >= order; --i) {
            q[i] = (q[i] - q[i - 1]) / (z[i] - z[i - order]);
        }
    }
}

}  // namespace

void hermite_window(const double* z, const double* positions, const double* velocities, std::size_t window, double tau,
                    double* q, double& value, double& rate) {
    hermite_divided_differences(z, positions, velocities, window, q);
    const std::size_t n = 2 * window;
    value = q[n - 1];
    rate = 0.0;
    for (std::size_t j = n - 1; j-- > 0;) {
        // rate is updated first because it needs value from before this step.
        rate = rate * (tau - z[j]) + value;
        value = value * (tau - z[j]) + q[j];
    }
}

void hermite_type13_state(const double* epochs_jd, const double* states_6xn, std::size_t state_count,
                          std::size_t window, double jd, double* out6) {
    if (state_count < 1 || window < 1 || state_count < window || !std::isfinite(jd)) {
        throw std::invalid_argument(
            "SPK type-13 interpolation requires a finite epoch and a window in [1, state_count]");
    }
    const std::size_t lo =
        static_cast<std::size_t>(std::lower_bound(epochs_jd, epochs_jd + state_count, jd) - epochs_jd);
    // With window 4 and lo = 5 the states are 3 to 6, two on each side of jd. In a table of 10, lo
    // = 9 gives start 7, moved back to 6.
    std::size_t start = lo >= window / 2 ? lo - window / 2 : 0;
    if (start + window > state_count) {
        start = state_count - window;
    }

    std::array<double, 2 * kStackWindow> z_stack;
    std::array<double, 2 * kStackWindow> q_stack;
    std::vector<double> z_heap;
    std::vector<double> q_heap;
    double* z = z_stack.data();
    double* q = q_stack.data();
    // Tables that passed validate_type13_payload stay on the stack, as its cap of 14 is below
    // kStackWindow.
    if (window > kStackWindow) {
        z_heap.resize(2 * window);
        q_heap.resize(2 * window);
        z = z_heap.data();
        q = q_heap.data();
    }
    for (std::size_t j = 0; j < window; ++j) {
        // Nodes are in seconds because the stored velocities are per second; the two must agree
        // for the velocity to serve as a derivative.
        z[2 * j] = z[2 * j + 1] = (epochs_jd[start + j] - kJ2000JulianDate) * kSecondsPerDay;
    }
    const double tau = (jd - kJ2000JulianDate) * kSecondsPerDay;
    for (std::size_t k = 0; k < 3; ++k) {
        const double* positions = states_6xn + k * state_count + start;
        const double* velocities = states_6xn + (k + 3) * state_count + start;
        double value = 0.0;
        double rate = 0.0;
        hermite_window(z, positions, velocities, window, tau, q, value, rate);
        out6[k] = value;
        out6[k + 3] = rate * kSecondsPerDay;
    }
}

void validate_type13_payload(const std::vector<double>& epochs_jd, const std::vector<double>& states_6xn,
                             std::uint64_t window, const std::string& label) {
    if (epochs_jd.empty() || window < 1 || window > epochs_jd.size()) {
        throw std::invalid_argument(label + ": window must be in [1, epoch_count]");
    }
    if (window > kType13MaxWindow) {
        throw std::invalid_argument(label + ": window must not exceed " + std::to_string(kType13MaxWindow) +
                                    " states (Hermite degree 27, the SPK type 13 maximum)");
    }
    // Dividing avoids the overflow that 6 * N could meet, and the remainder test catches what
    // division drops: 13 / 6 is 2, yet 13 values do not fit 2 epochs.
    if (states_6xn.size() / 6 != epochs_jd.size() || states_6xn.size() % 6 != 0) {
        throw std::invalid_argument(label + ": states must contain six rows per epoch");
    }
    for (std::size_t i = 0; i < epochs_jd.size(); ++i) {
        if (!std::isfinite(epochs_jd[i]) || (i > 0 && !(epochs_jd[i] > epochs_jd[i - 1]))) {
            throw std::invalid_argument(label + ": epochs must be finite and strictly increasing");
        }
    }
    for (const double v : states_6xn) {
        if (!std::isfinite(v)) {
            throw std::invalid_argument(label + ": states must be finite");
        }
    }
}

void validate_type13_payload(const std::vector<double>& epochs_jd, const std::vector<double>& states_6xn,
                             std::size_t rows, std::size_t row_length, std::uint64_t window, const std::string& label) {
    // The total count alone would accept a transposed table: with 3 epochs, 3 rows of 6 also hold
    // 18 values.
    if (rows != 6 || row_length != epochs_jd.size()) {
        throw std::invalid_argument("Type13 states must have shape (6, epoch_count)");
    }
    validate_type13_payload(epochs_jd, states_6xn, window, label);
}

}  // namespace ulvex::native
