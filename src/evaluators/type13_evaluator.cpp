/*
 * Moves the vectors into a HermiteTable, which then writes all six components of a state directly
 * into the result's own storage.
 */
#include "evaluators/type13_evaluator.hpp"

#include <utility>

namespace ulvex::native {

Type13Evaluator::Type13Evaluator(std::vector<double> epochs, std::vector<double> states, std::uint64_t window)
    : table_(std::move(epochs), std::move(states), window, "Type13Evaluator") {}

StateVector Type13Evaluator::compute_state(double t) const {
    StateVector out;
    table_.state(t, out.v.data());
    return out;
}

}  // namespace ulvex::native
