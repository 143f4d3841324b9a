#include "evaluators/chebyshev_evaluator.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "ephemeris/chebyshev.hpp"
#include "geometry/constants.hpp"

namespace ulvex::native {

ChebyshevEvaluator::ChebyshevEvaluator(double init, double intlen, std::uint64_t record_count,
                                       std::uint64_t component_count, std::uint64_t coefficient_count,
                                       std::vector<double> coefficients)
    : init_(init),
      intlen_(intlen),
      record_count_(record_count),
      component_count_(component_count),
      coefficient_count_(coefficient_count),
      coefficients_(std::move(coefficients)) {
    validate_chebyshev_payload(record_count_, component_count_, coefficient_count_, coefficients_,
                               "ChebyshevEvaluator", init_, intlen_);
}

StateVector ChebyshevEvaluator::compute_state(double t) const {
    const double d = (t - kJ2000JulianDate) * kSecondsPerDay - init_;
    const double span = static_cast<double>(record_count_) * intlen_;
    if (!(d >= 0.0 && d <= span)) {
        throw std::invalid_argument("ChebyshevEvaluator epoch is outside payload coverage");
    }
    const double g = std::floor(d / intlen_);
    // The coverage end belongs to the last record; rounding of d / intlen just
    // below it never lands past it.
    const std::uint64_t record = g >= static_cast<double>(record_count_) ? record_count_ - 1
                                                                          : static_cast<std::uint64_t>(g);
    const double s = (d - static_cast<double>(record) * intlen_) / intlen_ * 2.0 - 1.0;
    StateVector out;
    const double* data = coefficients_.data() + record * component_count_ * coefficient_count_;
    chebyshev_components_lanes(data, coefficient_count_, component_count_, CoefficientOrder::Descending, s,
                               out.v.data());
    return out;
}

}  // namespace ulvex::native
