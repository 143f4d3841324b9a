// SPK types 1 and 21: modified difference arrays, the output of JPL's
// variable-step integrators (small-body and spacecraft ephemerides from
// Horizons). Each record holds one integration step: its final epoch TL, the
// step-size vector G, a reference position and velocity, the divided
// differences of the acceleration and the integration orders; the state at an
// epoch is the Taylor-like expansion of the record whose step holds it.
//
// Segment layout (NAIF's SPK Required Reading): N records of 4 D + 11 words (D
// the difference-line dimension: 15 for type 1, stored for type 21), the N
// final epochs (TDB seconds past J2000, increasing), one directory epoch per
// 100 records, then N (type 1) or D and N (type 21).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ulvex::native {

// The difference-line dimension of every type 1 segment.
inline constexpr std::int32_t kType1DifferenceLineDimension = 15;
// The largest dimension a type 21 segment may declare (CSPICE's own bound).
inline constexpr std::int32_t kMaxDifferenceLineDimension = 25;

struct DifferenceLinePayload {
    std::int32_t dimension = 0;        // D
    std::int32_t record_count = 0;     // N
    std::vector<double> records;       // N x (4 D + 11) words as stored
    std::vector<double> final_epochs;  // N, TDB seconds past J2000
};

// The type 1 or 21 payload of a segment's words (read_segment_words). Throws
// std::runtime_error "invalid SPK type 1 payload sizing" / "invalid SPK type 21
// payload sizing" when the trailer's counts are not integers in range (D in
// [1, 25]), and "SPK type 1 payload length does not match descriptor bounds" /
// "... type 21 ..." when the records, epochs, directory and trailer do not fill
// the segment exactly.
DifferenceLinePayload parse_difference_line_payload(const std::vector<double>& words, std::int32_t data_type);

// A validated difference-line table. Immutable: any number of threads may use
// one table at once.
class DifferenceLineTable {
public:
    // Checks, each failure std::invalid_argument label + text: ": final epochs
    // must be finite and strictly increasing"; ": records must be finite"; ":
    // integration orders must be integers with 2 <= KQMAX1 <= dimension and
    // 0 <= KQ <= KQMAX1 - 1"; ": step sizes in use must be nonzero".
    DifferenceLineTable(DifferenceLinePayload payload, const std::string& label);

    // Position (km) and velocity (km/s) at et (TDB seconds past J2000), from the
    // first record whose final epoch is not earlier than et (the last record
    // beyond the table). Outside the records' steps the expansion extrapolates.
    void state(double et, double* out6) const;

private:
    std::int32_t dimension_;
    std::size_t record_words_;
    std::vector<double> records_;
    std::vector<double> final_epochs_;
};

}  // namespace ulvex::native
