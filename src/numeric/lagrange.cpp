#include "numeric/lagrange.hpp"

#include <stdexcept>

namespace ulvex::native {

double lagrange_interpolate(const std::vector<double>& x_points, const std::vector<double>& y_points, double x) {
    if (x_points.size() != y_points.size()) {
        throw std::runtime_error("Lagrange points must have same size");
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
