// Windowed Hermite interpolation of SPK type 13 states, and the check every
// type 13 payload passes before an evaluator is built on it.
//
// Epochs are Julian dates (TDB), strictly increasing. The state table is 6 rows
// by N columns, row-major: row k holds component k (x, y, z, vx, vy, vz) of
// every state, positions in km and velocities in km/s as SPK files store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ulvex::native {

// The Hermite interpolant through `window` nodes, each given twice in z (z[2j] =
// z[2j + 1]) with its value and its derivative, evaluated at tau: the value and
// the derivative with respect to tau. q is scratch of 2 * window doubles.
void hermite_window(const double* z, const double* values, const double* derivatives, std::size_t window, double tau,
                    double* q, double& value, double& rate);

// Position and velocity at the Julian date jd (TDB) from the `window` states
// nearest jd: the window starts window / 2 states before the first epoch not
// earlier than jd and is shifted to stay inside the table. Every node is used
// twice (position and velocity), the interpolation runs in seconds past J2000.
// out6 receives x, y, z (km) and vx, vy, vz per day (km/day). Epochs outside the
// table extrapolate. Throws std::invalid_argument "SPK type-13 interpolation
// requires a finite epoch and a window in [1, state_count]" when jd is not
// finite or window is not in [1, state_count]. Equal epochs (a table that
// skipped validation) give non-finite results.
void hermite_type13_state(const double* epochs_jd, const double* states_6xn, std::size_t state_count,
                          std::size_t window, double jd, double* out6);

// Largest window of states: NAIF's writer (SPKW13) refuses Hermite degrees above
// 27, i.e. windows above 14 states, so no conforming file holds a larger one.
// The cap also bounds the cost of one evaluation, which grows with the square
// of the window (a window of 40 000 states read from a damaged file would take
// seconds per evaluation).
inline constexpr std::uint64_t kType13MaxWindow = 14;

// Throws std::invalid_argument with label + one of ": window must be in [1,
// epoch_count]", ": window must not exceed 14 states (Hermite degree 27, the SPK
// type 13 maximum)", ": states must contain six rows per epoch", ": epochs must
// be finite and strictly increasing", ": states must be finite", in that order.
void validate_type13_payload(const std::vector<double>& epochs_jd, const std::vector<double>& states_6xn,
                             std::uint64_t window, const std::string& label);

// The same for a state table given with its shape, rows of row_length values:
// first std::invalid_argument "Type13 states must have shape (6, epoch_count)"
// unless there are six rows of one value per epoch, then the checks above.
void validate_type13_payload(const std::vector<double>& epochs_jd, const std::vector<double>& states_6xn,
                             std::size_t rows, std::size_t row_length, std::uint64_t window, const std::string& label);

}  // namespace ulvex::native
