// SPK type 5: discrete states of a body in two-body motion about its centre,
// the form of many comet and small-body kernels. Between two stored epochs
// both neighbouring states are propagated to the epoch as conics and blended
// with the weight w = (1 + cos(pi (t - t1) / (t2 - t1))) / 2, so the state is
// continuous and each stored state is met exactly; before the first epoch and
// after the last the nearest state is propagated alone.
//
// Layout (NAIF's SPK Required Reading): N states of 6 words, the N epochs (TDB
// seconds past J2000, increasing), one directory epoch per 100 states after the
// first 100 ((N - 1) div 100), then the centre's GM (km^3/s^2) and N.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ulvex::native {

struct TwoBodyStatePayload {
    double gm = 0.0;  // km^3/s^2
    std::int32_t state_count = 0;
    std::vector<double> states;  // state_count x 6: km, km/s
    std::vector<double> epochs;  // state_count, TDB seconds past J2000
};

// The payload of a type 5 segment's words (read_segment_words). Throws
// std::runtime_error "invalid SPK type 5 payload sizing" when N is not a whole
// number in range, "SPK type 5 payload length does not match descriptor bounds"
// when the parts do not fill the segment exactly.
TwoBodyStatePayload parse_two_body_payload(const std::vector<double>& words);

// A validated type 5 table. Immutable: any number of threads may use one at once.
class TwoBodyStateTable {
public:
    // Checks, each failure std::invalid_argument label + text: ": GM must be
    // finite and positive"; ": epochs must be finite and strictly increasing";
    // ": states must be finite with nonzero positions".
    TwoBodyStateTable(TwoBodyStatePayload payload, const std::string& label);

    // Position (km) and velocity (km/s) at et (TDB seconds past J2000).
    void state(double et, double* out6) const;

private:
    TwoBodyStatePayload table_;
};

}  // namespace ulvex::native
