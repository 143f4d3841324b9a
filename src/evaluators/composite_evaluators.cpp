#include "evaluators/composite_evaluators.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace ulvex::native {
namespace {

// compute_state is reachable only through evaluate, which has already checked
// the epoch; the composites repeat the check so that they stand on their own.
void require_finite_epoch(double t) {
    if (!std::isfinite(t)) {
        throw std::invalid_argument("native evaluator epoch must be finite");
    }
}

}  // namespace

RelativeEvaluator::RelativeEvaluator(EvaluatorPtr first, EvaluatorPtr second)
    : first_(std::move(first)), second_(std::move(second)) {
    if (!first_ || !second_) {
        throw std::invalid_argument("RelativeEvaluator requires two operand evaluators");
    }
}

StateVector RelativeEvaluator::compute_state(double t) const {
    require_finite_epoch(t);
    const StateVector a = first_->evaluate(t);
    const StateVector b = second_->evaluate(t);
    StateVector out;
    for (std::size_t i = 0; i < 6; ++i) {
        out[i] = a[i] - b[i];
    }
    return out;
}

SumEvaluator::SumEvaluator(EvaluatorPtr first, EvaluatorPtr second)
    : first_(std::move(first)), second_(std::move(second)) {
    if (!first_ || !second_) {
        throw std::invalid_argument("SumEvaluator requires two operand evaluators");
    }
}

StateVector SumEvaluator::compute_state(double t) const {
    require_finite_epoch(t);
    const StateVector a = first_->evaluate(t);
    const StateVector b = second_->evaluate(t);
    StateVector out;
    for (std::size_t i = 0; i < 6; ++i) {
        out[i] = a[i] + b[i];
    }
    return out;
}

NegateEvaluator::NegateEvaluator(EvaluatorPtr source) : source_(std::move(source)) {
    if (!source_) {
        throw std::invalid_argument("NegateEvaluator requires a source evaluator");
    }
}

StateVector NegateEvaluator::compute_state(double t) const {
    require_finite_epoch(t);
    const StateVector a = source_->evaluate(t);
    StateVector out;
    for (std::size_t i = 0; i < 6; ++i) {
        out[i] = -a[i];
    }
    return out;
}

}  // namespace ulvex::native
