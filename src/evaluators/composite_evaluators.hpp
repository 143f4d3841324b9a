// Slot-by-slot arithmetic on the states of other evaluators. Operands are shared,
// evaluated through their own one-entry caches (so an operand shared by several
// composites, or appearing twice in one, is computed once per epoch), and kept
// alive by the composite. Segments, and composites built only of segments, are
// the exception: they compute as operands without a cache (see
// IEvaluator::state_at), which costs less than the locks.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <utility>

#include "evaluators/chebyshev_chain.hpp"
#include "evaluators/evaluator.hpp"

namespace ulvex::native {

// compute_state is reached through evaluate, which has already checked the
// epoch; the composites repeat the check so that they stand on their own.
// Throws std::invalid_argument "native evaluator epoch must be finite".
void require_finite_evaluator_epoch(double t);

// first (op) second, slot by slot. Throws std::invalid_argument Op::kMissingOperand
// when either pointer is empty.
template <class Op>
class PairEvaluator : public IEvaluator {
public:
    PairEvaluator(EvaluatorPtr first, EvaluatorPtr second) : first_(std::move(first)), second_(std::move(second)) {
        if (!first_ || !second_) {
            throw std::invalid_argument(Op::kMissingOperand);
        }
        if (first_->computes_as_operand() && second_->computes_as_operand()) {
            compute_as_operand();
        }
        chain_ = ChebyshevChain::combined(first_->chebyshev_chain(), second_->chebyshev_chain(), Op::kCombination);
    }

    std::shared_ptr<const ChebyshevChain> chebyshev_chain() const override { return chain_; }

protected:
    StateVector compute_state(double t) const override {
        require_finite_evaluator_epoch(t);
        if (chain_) {
            return chain_->state(t);
        }
        const StateVector a = first_->state_at(t);
        const StateVector b = second_->state_at(t);
        StateVector out;
        for (std::size_t i = 0; i < 6; ++i) {
            out[i] = Op::apply(a[i], b[i]);
        }
        return out;
    }

    Vec3 compute_position(double t) const override {
        require_finite_evaluator_epoch(t);
        if (chain_) {
            return chain_->position(t);
        }
        const Vec3 a = first_->position_at(t);
        const Vec3 b = second_->position_at(t);
        return {Op::apply(a.x, b.x), Op::apply(a.y, b.y), Op::apply(a.z, b.z)};
    }

private:
    EvaluatorPtr first_;
    EvaluatorPtr second_;
    // Both operands as one pass over their segments, when they are in-memory series.
    std::shared_ptr<const ChebyshevChain> chain_;
};

struct StateDifference {
    static constexpr const char* kMissingOperand = "RelativeEvaluator requires two operand evaluators";
    static constexpr ChebyshevChain::Combination kCombination = ChebyshevChain::Combination::Difference;
    static double apply(double a, double b) { return a - b; }
};

struct StateSum {
    static constexpr const char* kMissingOperand = "SumEvaluator requires two operand evaluators";
    static constexpr ChebyshevChain::Combination kCombination = ChebyshevChain::Combination::Sum;
    static double apply(double a, double b) { return a + b; }
};

// first - second.
using RelativeEvaluator = PairEvaluator<StateDifference>;
// first + second.
using SumEvaluator = PairEvaluator<StateSum>;

// -source. Throws std::invalid_argument "NegateEvaluator requires a source
// evaluator" for an empty pointer.
class NegateEvaluator : public IEvaluator {
public:
    explicit NegateEvaluator(EvaluatorPtr source);

protected:
    StateVector compute_state(double t) const override;
    Vec3 compute_position(double t) const override;

private:
    EvaluatorPtr source_;
};

}  // namespace ulvex::native
