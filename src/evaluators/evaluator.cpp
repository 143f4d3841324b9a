/*
 * Answers requests for a state either through a one-entry cache or by direct computation, as a
 * flag set during construction decides. Both paths refuse a non-finite epoch before computing.
 */
#include "evaluators/evaluator.hpp"

#include <cmath>
#include <stdexcept>

namespace ulvex::native {

namespace {

void require_finite_epoch(double t) {
    if (!std::isfinite(t)) {
        throw std::invalid_argument("native evaluator epoch must be finite");
    }
}

}  // namespace

StateVector IEvaluator::state_at(double t) const {
    if (!computes_as_operand_) {
        return evaluate(t);
    }
    require_finite_epoch(t);
    return compute_state(t);
}

Vec3 IEvaluator::position_at(double t) const {
    if (!computes_as_operand_) {
        return evaluate(t).position();
    }
    require_finite_epoch(t);
    return compute_position(t);
}

StateVector IEvaluator::evaluate(double t) const {
    require_finite_epoch(t);
    {
        std::lock_guard<std::mutex> lock(cache_mutex_);
        if (cache_valid_ && last_epoch_ == t) {
            return last_result_;
        }
    }
    // The mutex is free here, so two threads may compute the same new epoch, each returning its
    // own result. If this throws, the earlier cache entry stays as it was.
    const StateVector result = compute_state(t);
    {
        std::lock_guard<std::mutex> lock(cache_mutex_);
        last_epoch_ = t;
        last_result_ = result;
        cache_valid_ = true;
    }
    return result;
}

void IEvaluator::evaluate_batch(const double* epochs, std::size_t count, StateVector* out) const {
    for (std::size_t i = 0; i < count; ++i) {
        // When an epoch throws, the entries before it have already been written.
        out[i] = evaluate(epochs[i]);
    }
}

}  // namespace ulvex::native
