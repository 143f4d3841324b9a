#include "evaluators/chebyshev_evaluator.hpp"

#include <stdexcept>
#include <utility>

namespace ulvex::native {

ChebyshevEvaluator::ChebyshevEvaluator(double init, double intlen, std::uint64_t record_count,
                                       std::uint64_t component_count, std::uint64_t coefficient_count,
                                       std::vector<double> coefficients)
    : segment_(init, intlen, record_count, component_count, coefficient_count, std::move(coefficients),
               CoefficientOrder::Descending, "ChebyshevEvaluator") {
    compute_as_operand();
}

StateVector ChebyshevEvaluator::compute_state(double t) const {
    const std::optional<ChebyshevSegment::RecordLocation> where = segment_.locate_epoch(t);
    if (!where) {
        throw std::invalid_argument("ChebyshevEvaluator epoch is outside payload coverage");
    }
    StateVector out;
    segment_.values(*where, segment_.component_count(), out.v.data());
    return out;
}

}  // namespace ulvex::native
