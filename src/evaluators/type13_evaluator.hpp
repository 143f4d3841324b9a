// An evaluator over an in-memory SPK type 13 table: windowed Hermite
// interpolation of states at Julian dates TDB.
#pragma once

#include <cstdint>
#include <vector>

#include "ephemeris/hermite_table.hpp"
#include "evaluators/evaluator.hpp"

namespace ulvex::native {

class Type13Evaluator : public IEvaluator {
public:
    // epochs: N Julian dates TDB; states: 6 x N, row-major (row k = component k,
    // km and km/s). Runs validate_type13_payload with the label "Type13Evaluator"
    // (std::invalid_argument).
    Type13Evaluator(std::vector<double> epochs, std::vector<double> states, std::uint64_t window);

protected:
    // Positions in km, velocities in km/day (the Hermite derivative). Epochs
    // outside the table extrapolate; there is no coverage check.
    StateVector compute_state(double t) const override;

private:
    HermiteTable table_;
};

}  // namespace ulvex::native
