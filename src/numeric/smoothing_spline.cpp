/*
 * Fits a cubic smoothing spline in the constructor and evaluates it piecewise afterwards. The
 * constructor checks the samples, takes the knot spacings, sets up a banded symmetric system for
 * the interior second derivatives, solves it in place and derives the smoothed values from the
 * solution. Evaluation reads only the knots and these derived arrays, so the samples and penalty
 * serve just the fit and the accessors.
 */
#include "numeric/smoothing_spline.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

namespace ulvex::native {

namespace {

void validate(const std::vector<double>& x, const std::vector<double>& y, double p) {
    if (x.size() != y.size() || x.empty())
        throw std::invalid_argument("CubicSmoothingSpline: x and y must have the same non-zero length");
    if (!std::isfinite(p) || p < 0.0)
        throw std::invalid_argument("CubicSmoothingSpline: p must be finite and non-negative");
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            throw std::invalid_argument("CubicSmoothingSpline: x and y values must be finite");
        if (i > 0 && !(x[i] > x[i - 1]))
            throw std::invalid_argument("CubicSmoothingSpline: x values must be strictly increasing");
    }
}

[[noreturn]] void not_positive_definite() {
    throw std::runtime_error("CubicSmoothingSpline Cholesky: system is not positive-definite");
}

// Solves A gamma = b for the symmetric pentadiagonal A given by its diagonal,
// first and second super-diagonals, overwriting the bands with the Cholesky
// factor's diagonal and two sub-diagonals and b with the solution.
void solve_pentadiagonal(std::vector<double>& diag, std::vector<double>& band1, std::vector<double>& band2,
                         std::vector<double>& b) {
    const std::size_t m = diag.size();
    if (m == 1) {
        if (!(diag[0] > 0.0))
            not_positive_definite();
        b[0] /= diag[0];
        return;
    }
    // After step k: diag[k] = L[k][k], band1[k] = L[k+1][k], band2[k] = L[k+2][k].
    for (std::size_t k = 0; k < m; ++k) {
        const double l1 = k >= 1 ? band1[k - 1] : 0.0;  // L[k][k-1]
        const double l2 = k >= 2 ? band2[k - 2] : 0.0;  // L[k][k-2]
        const double radicand = diag[k] - l1 * l1 - l2 * l2;
        // Negated so that a NaN pivot, as overflowed entries can produce, stops here instead of
        // spreading into the solution.
        if (!(radicand > 0.0))
            not_positive_definite();
        diag[k] = std::sqrt(radicand);
        if (k + 1 < m) {
            const double l21 = k >= 1 ? band2[k - 1] : 0.0;  // L[k+1][k-1]
            band1[k] = (band1[k] - l1 * l21) / diag[k];
        }
        if (k + 2 < m)
            band2[k] /= diag[k];
    }
    // Forward substitution with L; b[k - 1] and b[k - 2] already hold solved values.
    for (std::size_t k = 0; k < m; ++k) {
        double v = b[k];
        if (k >= 1)
            v -= band1[k - 1] * b[k - 1];
        if (k >= 2)
            v -= band2[k - 2] * b[k - 2];
        b[k] = v / diag[k];
    }
    // Back substitution with the transpose of L, so the bands are now indexed by k itself and the
    // loop runs downwards.
    for (std::size_t k = m; k-- > 0;) {
        double v = b[k];
        if (k + 1 < m)
            v -= band1[k] * b[k + 1];
        if (k + 2 < m)
            v -= band2[k] * b[k + 2];
        b[k] = v / diag[k];
    }
}

}  // namespace

CubicSmoothingSpline::CubicSmoothingSpline(std::vector<double> x, std::vector<double> y, double p)
    : x_(std::move(x)), y_(std::move(y)), p_(p) {
    // Checks the members, since the parameters have been moved from, and comes before n - 1, which
    // would wrap around for empty input.
    validate(x_, y_, p_);
    const std::size_t n = x_.size();
    h_.resize(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        h_[i] = x_[i + 1] - x_[i];
        if (!(h_[i] > 0.0))
            throw std::invalid_argument("CubicSmoothingSpline: x values must be strictly increasing");
    }
    // No interior knot exists, and a constant or a straight line has zero roughness, so the
    // samples are kept whatever the penalty.
    if (n <= 2) {
        y_hat_ = y_;
        m_.assign(n, 0.0);
        return;
    }

    const std::size_t m = n - 2;
    std::vector<double> diag(m), band1(m > 1 ? m - 1 : 0), band2(m > 2 ? m - 2 : 0), gamma(m);
    for (std::size_t k = 0; k < m; ++k) {
        const double r0 = 1.0 / h_[k];
        const double r1 = 1.0 / h_[k + 1];
        const double s = r0 + r1;
        // Column k of Q holds r0, -s and r1; its squared length times p, plus the diagonal entry
        // of R, gives this term.
        diag[k] = p_ * (r0 * r0 + s * s + r1 * r1) + (h_[k] + h_[k + 1]) / 3.0;
        if (k + 1 < m) {
            const double r2 = 1.0 / h_[k + 2];
            band1[k] = -p_ * r1 * (r0 + 2.0 / h_[k + 1] + r2) + h_[k + 1] / 6.0;
        }
        if (k + 2 < m)
            band2[k] = p_ / (h_[k + 1] * h_[k + 2]);
        gamma[k] = y_[k] / h_[k] - s * y_[k + 1] + y_[k + 2] / h_[k + 1];
    }
    solve_pentadiagonal(diag, band1, band2, gamma);

    m_.assign(n, 0.0);
    // Shifted by one because gamma[k] belongs to knot k + 1; both end values stay zero.
    std::copy(gamma.begin(), gamma.end(), m_.begin() + 1);

    // y_hat = y - p Q M, with Q the second-difference operator of the knots.
    y_hat_.resize(n);
    // For x = 0, 1, 2, y = 0, 1, 0 and p = 1, gamma is -2 / (6 + 2/3) = -0.3, so the smoothed
    // values are 0.3, 0.4, 0.3.
    y_hat_[0] = y_[0] - p_ * (m_[1] / h_[0]);
    y_hat_[n - 1] = y_[n - 1] - p_ * (m_[n - 2] / h_[n - 2]);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double qm = (m_[i + 1] - m_[i]) / h_[i] - (m_[i] - m_[i - 1]) / h_[i - 1];
        y_hat_[i] = y_[i] - p_ * qm;
    }
}

double CubicSmoothingSpline::evaluate(double t) const {
    if (!std::isfinite(t))
        throw std::invalid_argument("CubicSmoothingSpline: target must be finite");
    // The two end tests also keep the interval lookup in range: a single knot always returns from
    // one of them, and t at the last knot never reaches h_.
    if (t <= x_.front())
        return y_hat_.front();
    if (t >= x_.back())
        return y_hat_.back();
    // First knot above t; x_0 <= t < x_{n-1} keeps it within 1 .. n-1.
    const std::size_t i = static_cast<std::size_t>(std::upper_bound(x_.begin(), x_.end(), t) - x_.begin()) - 1;
    const double h = h_[i];
    const double a = (x_[i + 1] - t) / h;
    const double b = (t - x_[i]) / h;
    // The cubic terms vanish at both knots, leaving the smoothed values there. In the
    // constructor's example, t = 0.5 gives 0.01875 + 0.15 + 0.2 = 0.36875.
    return ((a * a * a - a) * m_[i] + (b * b * b - b) * m_[i + 1]) * (h * h) / 6.0 + a * y_hat_[i] + b * y_hat_[i + 1];
}

}  // namespace ulvex::native
