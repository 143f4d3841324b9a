// SPK types 8, 9, 12 and 18: tables of discrete states interpolated over a
// sliding window of neighbouring states, the form of most spacecraft and
// natural-satellite kernels.
//
// - Type 8: states at equal steps, each component interpolated by a Lagrange
//   polynomial (velocity from the velocity components, not differentiated).
// - Type 9: the same with epochs of any spacing.
// - Type 12: states at equal steps, Hermite interpolation of each position
//   component with its velocity; velocity is the interpolant's derivative.
// - Type 18: epochs of any spacing; subtype 0 holds 12-value packets (position,
//   velocity, then velocity and acceleration) and interpolates position and
//   velocity by two Hermite polynomials, subtype 1 holds 6-value packets
//   interpolated by Lagrange polynomials.
//
// Layouts (NAIF's SPK Required Reading), words in order: the N packets; for
// types 9 and 18 the N epochs (TDB seconds past J2000) and one directory epoch
// per 100 states after the first 100 ((N - 1) div 100); then the trailer: types
// 8 and 12 the first epoch, the step, the polynomial degree (type 8) or the
// window size minus one (type 12), N; type 9 the degree, N; type 18 the subtype,
// the window size, N.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ulvex::native {

// Windows wider than this are refused: CSPICE's own bounds are lower, and the
// bound keeps the work of one evaluation small whatever a file declares.
inline constexpr std::int32_t kMaxStateWindow = 32;

enum class StateInterpolation {
    Lagrange,         // each of the six components by itself
    Hermite,          // positions with their velocities; velocity differentiated
    HermiteTwoLevel,  // positions with velocities, velocities with accelerations
};

struct StateTablePayload {
    std::int32_t data_type = 0;
    StateInterpolation method = StateInterpolation::Lagrange;
    std::int32_t packet_size = 6;  // 12 for type 18 subtype 0
    std::int32_t state_count = 0;
    std::int32_t window = 0;      // states per interpolation window
    bool equal_steps = false;     // types 8 and 12
    double first_epoch = 0.0;     // equal steps: TDB seconds past J2000 of state 0
    double step = 0.0;            // equal steps: seconds between states
    std::vector<double> packets;  // state_count x packet_size, as stored
    std::vector<double> epochs;   // any spacing: state_count epochs, TDB seconds past J2000
};

// The payload of a type 8, 9, 12 or 18 segment's words (read_segment_words).
// Throws std::runtime_error "invalid SPK type <t> payload sizing" when the
// trailer's counts are not whole numbers in range (a type 18 subtype other than
// 0 or 1 included), "SPK type <t> payload length does not match descriptor
// bounds" when the parts do not fill the segment exactly.
StateTablePayload parse_state_table_payload(const std::vector<double>& words, std::int32_t data_type);

// A validated state table. Immutable: any number of threads may use one table at once.
class StateTable {
public:
    // Checks, each failure std::invalid_argument label + text: ": window must be
    // in [1, min(state_count, 32)]"; ": epochs must be finite and strictly
    // increasing" (any spacing) or ": first epoch and step must be finite with
    // step > 0" (equal steps); ": states must be finite".
    StateTable(StateTablePayload payload, const std::string& label);

    // Position (km) and velocity (km/s) at et (TDB seconds past J2000) from the
    // window of states around et: for equal steps and odd windows centred on the
    // nearest state, for even windows on the last state before et; moved to stay
    // inside the table, except for type 18, whose window is cut at the table's
    // ends. Beyond the table's ends the polynomials extrapolate.
    void state(double et, double* out6) const;

private:
    struct Window {
        std::size_t start;
        std::size_t count;
    };
    Window window_of(double et) const;
    double epoch(std::size_t i) const;

    StateTablePayload table_;
};

}  // namespace ulvex::native
