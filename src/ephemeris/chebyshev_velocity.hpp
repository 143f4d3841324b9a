// SPK type 20: Chebyshev series of the velocity alone, the form of JPL's
// natural-satellite and planetary ephemerides converted from their native
// format; each record also holds the position at its midpoint, and the
// position elsewhere is that value plus the series' integral.
//
// Layout (NAIF's SPK Required Reading): N records of RSIZE = 3 (D + 2) words
// (for x, y, z in turn: the D + 1 velocity coefficients, then the midpoint
// position), then DSCALE (km per distance unit), TSCALE (seconds per time unit),
// INITJD and INITFR (the first record's start as a two-part Julian date TDB),
// INTLEN (days per record), RSIZE and N. Velocities are in DSCALE / TSCALE,
// positions in DSCALE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ulvex::native {

struct ChebyshevVelocityPayload {
    std::int32_t record_count = 0;
    std::int32_t degree = 0;
    double distance_scale_km = 0.0;
    double time_scale_s = 0.0;
    double start_jd = 0.0;        // integer part, Julian date TDB
    double start_fraction = 0.0;  // fractional part, days
    double interval_days = 0.0;
    std::vector<double> records;  // record_count x 3 (degree + 2), as stored
};

// The payload of a type 20 segment's words (read_segment_words). Throws
// std::runtime_error "invalid SPK type 20 payload sizing" when RSIZE is not a
// whole multiple of 3 of at least 6 or N is not a whole number in range, "SPK
// type 20 payload length does not match descriptor bounds" when the records and
// trailer do not fill the segment exactly.
ChebyshevVelocityPayload parse_chebyshev_velocity_payload(const std::vector<double>& words);

// A validated type 20 segment. Immutable: any number of threads may use it at once.
class ChebyshevVelocitySegment {
public:
    // Checks, each failure std::invalid_argument label + text: ": scales and
    // interval must be finite and positive, start finite"; ": records must be
    // finite".
    ChebyshevVelocitySegment(ChebyshevVelocityPayload payload, const std::string& label);

    // Position (km) and velocity (km/s) at et (TDB seconds past J2000), from the
    // record whose interval holds et (the first or last beyond the records).
    void state(double et, double* out6) const;

private:
    ChebyshevVelocityPayload segment_;
    double start_et_;  // TDB seconds past J2000
    double interval_s_;
};

}  // namespace ulvex::native
