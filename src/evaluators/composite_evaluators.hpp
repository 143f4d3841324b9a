// Slot-by-slot arithmetic on the states of other evaluators. Operands are shared,
// evaluated through their own one-entry caches (so an operand shared by several
// composites, or appearing twice in one, is computed once per epoch), and must
// outlive nothing: the composite keeps them alive.
#pragma once

#include "evaluators/evaluator.hpp"

namespace ulvex::native {

// first - second. Throws std::invalid_argument "RelativeEvaluator requires two
// operand evaluators" when either pointer is empty.
class RelativeEvaluator : public IEvaluator {
public:
    RelativeEvaluator(EvaluatorPtr first, EvaluatorPtr second);

protected:
    StateVector compute_state(double t) const override;

private:
    EvaluatorPtr first_;
    EvaluatorPtr second_;
};

// first + second. Throws std::invalid_argument "SumEvaluator requires two operand
// evaluators" when either pointer is empty.
class SumEvaluator : public IEvaluator {
public:
    SumEvaluator(EvaluatorPtr first, EvaluatorPtr second);

protected:
    StateVector compute_state(double t) const override;

private:
    EvaluatorPtr first_;
    EvaluatorPtr second_;
};

// -source. Throws std::invalid_argument "NegateEvaluator requires a source
// evaluator" for an empty pointer.
class NegateEvaluator : public IEvaluator {
public:
    explicit NegateEvaluator(EvaluatorPtr source);

protected:
    StateVector compute_state(double t) const override;

private:
    EvaluatorPtr source_;
};

}  // namespace ulvex::native
