// Evaluates a TDB-based evaluator at TT Julian dates.
#pragma once

#include "evaluators/evaluator.hpp"

namespace ulvex::native {

class TtToTdbEvaluator : public IEvaluator {
public:
    // Throws std::invalid_argument "TtToTdbEvaluator requires a raw evaluator"
    // for an empty pointer.
    explicit TtToTdbEvaluator(EvaluatorPtr raw_tdb_evaluator);

protected:
    // t: TT Julian date. The raw evaluator's cached state at tdb_from_tt(t),
    // unchanged (tdb_from_tt's errors propagate).
    StateVector compute_state(double t) const override;

private:
    EvaluatorPtr raw_;
};

}  // namespace ulvex::native
