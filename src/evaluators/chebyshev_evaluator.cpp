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
    chain_ = ChebyshevChain::of_segment(segment_);
}

bool ChebyshevEvaluator::at_origin_over(double a, double b) const {
    return segment_.all_zero() && segment_.covers_epoch(a) && segment_.covers_epoch(b);
}

namespace {

ChebyshevSegment::RecordLocation located(const ChebyshevSegment& segment, double t) {
    const std::optional<ChebyshevSegment::RecordLocation> where = segment.locate_epoch(t);
    if (!where) {
        throw std::invalid_argument("ChebyshevEvaluator epoch is outside payload coverage");
    }
    return *where;
}

}  // namespace

Vec3 ChebyshevEvaluator::compute_position(double t) const {
    const ChebyshevSegment::RecordLocation where = located(segment_, t);
    double out[4] = {};
    const std::size_t count = segment_.component_count();
    if (count > 3) {
        // All rows take the scalar form's values then, and its first rows alone
        // give them. Four rows run in one vector walk doing exactly the scalar
        // operations: a third of the cost of walking three rows one by one.
        segment_.values(where, 4, out);
    } else {
        segment_.values(where, count, out);
    }
    return {out[0], out[1], out[2]};
}

StateVector ChebyshevEvaluator::compute_state(double t) const {
    StateVector out;
    segment_.values(located(segment_, t), segment_.component_count(), out.v.data());
    return out;
}

}  // namespace ulvex::native
