// Small helpers shared by the SPK types whose payload is parsed from the
// segment's words: counts stored as doubles and the readers' fixed messages.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace ulvex::native {

inline std::string spk_type_text(std::int32_t data_type) { return "SPK type " + std::to_string(data_type); }

// A count stored as a double: a whole number in [low, high], else false.
inline bool whole_in(double value, double low, double high, std::int32_t& out) {
    if (!(value >= low && value <= high) || value != std::floor(value)) {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

// std::runtime_error "invalid SPK type <t> payload sizing".
[[noreturn]] inline void throw_payload_sizing(std::int32_t data_type) {
    throw std::runtime_error("invalid " + spk_type_text(data_type) + " payload sizing");
}

// std::runtime_error "SPK type <t> payload length does not match descriptor bounds".
[[noreturn]] inline void throw_payload_length(std::int32_t data_type) {
    throw std::runtime_error(spk_type_text(data_type) + " payload length does not match descriptor bounds");
}

}  // namespace ulvex::native
