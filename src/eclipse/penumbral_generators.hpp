// Generators of the penumbral cone, parametrised by azimuth, and what the
// penumbral shadow sources share about them: the generator line, its chord
// through and ground point on the WGS-84 ellipsoid, the arc of azimuths whose
// generators reach the ground, and a golden-section search over azimuth.
// Internal to src/eclipse/penumbral_*.cpp; the interface is penumbral_shadow.hpp.
#pragma once

#include <cmath>
#include <optional>

#include "eclipse/penumbral_shadow.hpp"
#include "geometry/angles.hpp"
#include "geometry/vec3.hpp"

namespace ulvex::native::penumbral {

inline constexpr double kOneDegreeRad = kDegreesToRadians;
inline constexpr double kGoldenRatio = 0.6180339887498949;
inline constexpr int kGoldenIterations = 56;

inline bool finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

inline Vec3 vec3_at(const double* v) { return {v[0], v[1], v[2]}; }

// Azimuth reduced into [0, 2 pi) by the floating remainder.
inline double wrap_azimuth(double theta) { return reduce_by_remainder_half_open(theta, kTwoPi); }

struct GeneratorLine {
    Vec3 point;      // P, on the cone at axial coordinate 0
    Vec3 direction;  // D, advances the axial coordinate by one per unit parameter
};

// The generator at azimuth theta (any real; wrapped before use).
GeneratorLine generator_at(const PenumbralShadowBasis& b, double theta);

// Squared half-length (km^2) of the chord that the generator at theta cuts from
// the ellipsoid; negative when the line misses it.
double signed_half_chord_sq(const PenumbralShadowBasis& shadow, double theta);

// The generator's first ground intersection downstream of the Moon, or nothing
// when it misses the ellipsoid or meets it only upstream. Throws
// std::runtime_error when the intersection lies within a lunar radius of the Moon.
std::optional<PenumbralEnvelopeCandidate> generator_ground_point(const PenumbralShadowBasis& shadow, double theta);

// Golden-section search on [lo, hi]; returns the midpoint of the final bracket.
template <class F>
double golden_section(F&& f, double lo, double hi, bool maximize) {
    double c = hi - kGoldenRatio * (hi - lo);
    double d = lo + kGoldenRatio * (hi - lo);
    double fc = f(c);
    double fd = f(d);
    for (int i = 0; i < kGoldenIterations; ++i) {
        const bool keep_lower_part = maximize ? (fc > fd) : (fc < fd);
        if (keep_lower_part) {
            hi = d;
            d = c;
            fd = fc;
            c = hi - kGoldenRatio * (hi - lo);
            fc = f(c);
        } else {
            lo = c;
            c = d;
            fc = fd;
            d = lo + kGoldenRatio * (hi - lo);
            fd = f(d);
        }
    }
    return 0.5 * (lo + hi);
}

struct AzimuthInterval {
    double lo = 0.0;
    double hi = 0.0;
    bool full = false;
};

// Generator azimuths that reach the ground, as penumbral_lawful_azimuth_interval
// describes them; throws std::runtime_error when the cone misses the ellipsoid or
// the arc's ends cannot be found.
AzimuthInterval lawful_interval(const PenumbralShadowBasis& shadow);

}  // namespace ulvex::native::penumbral
