// An evaluator over an in-memory SPK type 2/3 style Chebyshev series: equal
// records of intlen seconds from init (TDB seconds past J2000), each holding
// component_count components of coefficient_count coefficients, highest degree
// first.
#pragma once

#include <cstdint>
#include <vector>

#include "ephemeris/chebyshev_segment.hpp"
#include "evaluators/chebyshev_chain.hpp"
#include "evaluators/evaluator.hpp"

namespace ulvex::native {

class ChebyshevEvaluator : public IEvaluator {
public:
    // Runs validate_chebyshev_payload with the label "ChebyshevEvaluator"
    // (std::invalid_argument). Coefficients are record-major, then component.
    ChebyshevEvaluator(double init, double intlen, std::uint64_t record_count, std::uint64_t component_count,
                       std::uint64_t coefficient_count, std::vector<double> coefficients);

protected:
    // t: TDB Julian date. Components fill slots 0 .. component_count - 1 as
    // stored (a six-component payload's rates are not differentiated); the rest
    // are 0. Coverage is [init, init + record_count * intlen], both ends
    // inclusive, the end belonging to the last record (s = 1); outside it
    // std::invalid_argument "ChebyshevEvaluator epoch is outside payload coverage".
    StateVector compute_state(double t) const override;
    // The first three slots of compute_state; of a payload with more than four
    // components only the first four are walked.
    Vec3 compute_position(double t) const override;

public:
    std::shared_ptr<const ChebyshevChain> chebyshev_chain() const override { return chain_; }
    // A payload of +0.0 coefficients covering a and b.
    bool at_origin_over(double a, double b) const override;

private:
    ChebyshevSegment segment_;
    std::shared_ptr<const ChebyshevChain> chain_;
};

}  // namespace ulvex::native
