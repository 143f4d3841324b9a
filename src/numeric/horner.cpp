/*
 * Evaluates a polynomial from its last coefficient down: {1, 2, 3} at 2 runs 3, 8, 17.
 */
#include "numeric/horner.hpp"

namespace ulvex::native {

double horner(const double* coefficients, std::size_t count, double x) noexcept {
    double result = 0.0;
    for (std::size_t i = count; i-- > 0;) {
        result = result * x + coefficients[i];
    }
    return result;
}

}  // namespace ulvex::native
