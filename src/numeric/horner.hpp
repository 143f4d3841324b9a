// Polynomial evaluation by Horner's rule.
#pragma once

#include <cstddef>

namespace ulvex::native {

// c[0] + c[1] x + ... + c[n-1] x^(n-1), coefficients in ascending order, nested
// from the highest degree starting at 0. n = 0 gives 0.
double horner(const double* coefficients, std::size_t count, double x) noexcept;

}  // namespace ulvex::native
