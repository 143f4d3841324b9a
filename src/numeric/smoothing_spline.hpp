// Natural cubic smoothing spline in the Reinsch formulation: among natural cubic
// splines g with knots at the samples it minimises
//     sum_i (y_i - g(x_i))^2 + p * integral g''(x)^2 dx
// for a caller-chosen roughness penalty p >= 0 (p = 0 interpolates). The fit
// solves the pentadiagonal system (R + p Q^T Q) gamma = Q^T y for the interior
// second derivatives by banded Cholesky: O(n) time and memory.
//
// Units are the caller's. Evaluation is constant beyond the end knots (the end
// values, not an extrapolated cubic). One sample gives a constant, two samples a
// straight line between the knots. The object is immutable after construction.
#pragma once

#include <vector>

namespace ulvex::native {

class CubicSmoothingSpline {
public:
    // Throws std::invalid_argument for mismatched or empty inputs, a non-finite or
    // negative p, non-finite samples or x not strictly increasing (checked in that
    // order, sample by sample), and std::runtime_error when the system is not
    // positive-definite.
    CubicSmoothingSpline(std::vector<double> x, std::vector<double> y, double p);

    // g(t); throws std::invalid_argument for a non-finite t. O(log n).
    double evaluate(double t) const;

    const std::vector<double>& knots() const { return x_; }
    // The samples and penalty it was fitted from.
    const std::vector<double>& samples() const { return y_; }
    double penalty() const { return p_; }
    const std::vector<double>& smoothed_values() const { return y_hat_; }
    // g'' at the knots; zero at both ends (natural spline).
    const std::vector<double>& second_derivatives() const { return m_; }

private:
    std::vector<double> x_;
    std::vector<double> y_;
    double p_;
    std::vector<double> h_;      // x_{i+1} - x_i
    std::vector<double> y_hat_;  // g(x_i)
    std::vector<double> m_;      // g''(x_i)
};

}  // namespace ulvex::native
