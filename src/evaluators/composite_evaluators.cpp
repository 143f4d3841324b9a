/*
 * Rejects non-finite epochs for the composites and negates another evaluator's output slot by
 * slot. The source is read through state_at or position_at, so it decides itself whether its cache
 * is used.
 */
#include "evaluators/composite_evaluators.hpp"

#include <cmath>

namespace ulvex::native {

void require_finite_evaluator_epoch(double t) {
    if (!std::isfinite(t)) {
        throw std::invalid_argument("native evaluator epoch must be finite");
    }
}

NegateEvaluator::NegateEvaluator(EvaluatorPtr source) : source_(std::move(source)) {
    if (!source_) {
        throw std::invalid_argument("NegateEvaluator requires a source evaluator");
    }
    // Taking over the source's flag lets a negated segment skip the cache as well. The source must
    // be known to be non-null by now.
    if (source_->computes_as_operand()) {
        compute_as_operand();
    }
}

StateVector NegateEvaluator::compute_state(double t) const {
    require_finite_evaluator_epoch(t);
    const StateVector a = source_->state_at(t);
    StateVector out;
    for (std::size_t i = 0; i < 6; ++i) {
        out[i] = -a[i];
    }
    return out;
}

}  // namespace ulvex::native

namespace ulvex::native {

Vec3 NegateEvaluator::compute_position(double t) const {
    require_finite_evaluator_epoch(t);
    const Vec3 a = source_->position_at(t);
    return {-a.x, -a.y, -a.z};
}

}  // namespace ulvex::native
