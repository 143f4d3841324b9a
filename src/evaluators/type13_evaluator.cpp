#include "evaluators/type13_evaluator.hpp"

#include <utility>

#include "ephemeris/hermite.hpp"

namespace ulvex::native {

Type13Evaluator::Type13Evaluator(std::vector<double> epochs, std::vector<double> states, std::uint64_t window)
    : epochs_(std::move(epochs)), states_(std::move(states)), window_(window) {
    validate_type13_payload(epochs_, states_, window_, "Type13Evaluator");
}

StateVector Type13Evaluator::compute_state(double t) const {
    StateVector out;
    hermite_type13_state(epochs_.data(), states_.data(), epochs_.size(), window_, t, out.v.data());
    return out;
}

}  // namespace ulvex::native
