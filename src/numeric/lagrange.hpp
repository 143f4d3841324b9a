// Lagrange interpolation through a set of points.
#pragma once

#include <vector>

namespace ulvex::native {

// Sum over i of y_i * prod_{j != i} (x - x_j) / (x_i - x_j), each product taken
// in ascending j starting from y_i. Throws std::runtime_error "Lagrange points
// must have same size" when the lists differ in length and std::invalid_argument
// "Lagrange x points must be distinct" when two abscissae coincide (NaN
// abscissae are not equal to anything and give a NaN result).
double lagrange_interpolate(const std::vector<double>& x_points, const std::vector<double>& y_points, double x);

}  // namespace ulvex::native
