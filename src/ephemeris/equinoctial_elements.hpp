// SPK type 17: one set of equinoctial elements with secular rates of the
// periapsis, the mean longitude and the node, the form of natural-satellite
// kernels fitted to precessing orbits. Elements (Broucke and Cefola 1972):
// a, h = e sin(w + W), k = e cos(w + W), mean longitude L, p = tan(i/2) sin W,
// q = tan(i/2) cos W, referred to a plane whose pole has the given right
// ascension and declination in the segment's frame; the plane's x axis points
// to its ascending node on the frame's equator.
//
// Layout (NAIF's SPK Required Reading), 12 words: epoch of the elements (TDB
// seconds past J2000), a (km), h, k, L (rad), p, q, the rates of the longitude
// of periapsis, the mean longitude and the node (rad/s), the pole's right
// ascension and declination (rad).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace ulvex::native {

inline constexpr std::size_t kEquinoctialWords = 12;

struct EquinoctialPayload {
    std::array<double, kEquinoctialWords> words{};
};

// The payload of a type 17 segment's words (read_segment_words). Throws
// std::runtime_error "SPK type 17 payload length does not match descriptor
// bounds" unless there are exactly 12.
EquinoctialPayload parse_equinoctial_payload(const std::vector<double>& words);

// Validated elements. Immutable: any number of threads may use them at once.
class EquinoctialOrbit {
public:
    // Checks, each failure std::invalid_argument label + text: ": elements must
    // be finite"; ": semi-major axis must be positive and eccentricity below 1".
    EquinoctialOrbit(const EquinoctialPayload& payload, const std::string& label);

    // Position (km) and velocity (km/s) at et (TDB seconds past J2000): the
    // elements moved by their rates, Kepler's equation solved for the eccentric
    // longitude; the velocity is the exact time derivative of that position,
    // the turning of the periapsis and node included.
    void state(double et, double* out6) const;

private:
    double epoch_;
    double a_, h_, k_, mean_longitude_, p_, q_;
    double periapsis_rate_, mean_longitude_rate_, node_rate_;
    std::array<double, 9> to_frame_{};  // plane axes x, y, z as columns, row-major
};

}  // namespace ulvex::native
