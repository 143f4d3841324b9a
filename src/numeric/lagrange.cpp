#include "numeric/lagrange.hpp"

#include <algorithm>
#include <stdexcept>

namespace ulvex::native {

double lagrange_interpolate(const std::vector<double>& x_points, const std::vector<double>& y_points, double x) {
    if (x_points.size() != y_points.size()) {
        throw std::runtime_error("Lagrange points must have same size");
    }
    // Coincident abscissae put a zero in a denominator: no polynomial passes
    // through two values at one x, and the sum would be infinite or NaN.
    std::vector<double> sorted = x_points;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        throw std::invalid_argument("Lagrange x points must be distinct");
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < x_points.size(); ++i) {
        double term = y_points[i];
        for (std::size_t j = 0; j < x_points.size(); ++j) {
            if (j != i) {
                term *= (x - x_points[j]) / (x_points[i] - x_points[j]);
            }
        }
        sum += term;
    }
    return sum;
}

}  // namespace ulvex::native
