/*
 * Converts a TT date to TDB before asking the wrapped evaluator; the constructor rejects an empty
 * pointer, so compute_state dereferences it unchecked.
 */
#include "evaluators/tt_to_tdb_evaluator.hpp"

#include <stdexcept>
#include <utility>

#include "time/leap_seconds.hpp"

namespace ulvex::native {

TtToTdbEvaluator::TtToTdbEvaluator(EvaluatorPtr raw_tdb_evaluator) : raw_(std::move(raw_tdb_evaluator)) {
    if (!raw_) {
        throw std::invalid_argument("TtToTdbEvaluator requires a raw evaluator");
    }
}

StateVector TtToTdbEvaluator::compute_state(double t) const { return raw_->state_at(tdb_from_tt(t)); }

}  // namespace ulvex::native
