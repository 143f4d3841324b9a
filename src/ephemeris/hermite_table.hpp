// A validated SPK type 13 table: N states at strictly increasing Julian dates
// (TDB), interpolated by windows of `window` states (ephemeris/hermite.hpp).
// Immutable, so any number of threads may use one table at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ephemeris/daf_reader.hpp"

namespace ulvex::native {

class HermiteTable {
public:
    // epochs: N Julian dates TDB; states: 6 x N, row-major (row k = component k,
    // km and km/s). Runs validate_type13_payload with `label`
    // (std::invalid_argument).
    HermiteTable(std::vector<double> epochs, std::vector<double> states, std::uint64_t window,
                 const std::string& label);
    // The payload's window taken as an unsigned 64-bit value, then as above.
    HermiteTable(Type13Payload payload, const std::string& label);

    // x, y, z (km) and vx, vy, vz (km/day) at the TDB Julian date jd;
    // hermite_type13_state's contract (outside the table it extrapolates).
    void state(double jd, double* out6) const;

private:
    std::vector<double> epochs_;
    std::vector<double> states_;
    std::uint64_t window_;
};

}  // namespace ulvex::native
