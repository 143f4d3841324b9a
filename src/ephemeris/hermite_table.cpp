/*
 * Owns a type 13 table that is checked once, at construction, and then evaluated by
 * hermite_type13_state.
 */
#include "ephemeris/hermite_table.hpp"

#include <utility>

#include "ephemeris/hermite.hpp"

namespace ulvex::native {

HermiteTable::HermiteTable(std::vector<double> epochs, std::vector<double> states, std::uint64_t window,
                           const std::string& label)
    : epochs_(std::move(epochs)), states_(std::move(states)), window_(window) {
    // Checks the members, since the parameters have been moved from.
    validate_type13_payload(epochs_, states_, window_, label);
}

// A negative window_size wraps to a huge unsigned value, which the window check then rejects.
HermiteTable::HermiteTable(Type13Payload payload, const std::string& label)
    : HermiteTable(std::move(payload.epochs), std::move(payload.states),
                   static_cast<std::uint64_t>(payload.window_size), label) {}

void HermiteTable::state(double jd, double* out6) const {
    hermite_type13_state(epochs_.data(), states_.data(), epochs_.size(), window_, jd, out6);
}

}  // namespace ulvex::native
