// Pieces of the apparent geocentric place shared by the planetary evaluators: the
// ten bodies and the gravitational deflection of their light by the Sun, Jupiter
// and Saturn.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "geometry/vec3.hpp"

namespace ulvex::native {

enum PlanetaryBody : std::size_t { kSun, kMoon, kMercury, kVenus, kMars, kJupiter, kSaturn, kUranus, kNeptune, kPluto };
inline constexpr std::size_t kPlanetaryBodyCount = 10;
inline constexpr std::array<std::string_view, kPlanetaryBodyCount> kPlanetaryBodyNames = {
    "Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto"};

// The body of that exact (case-sensitive) name, if it is one of the ten.
std::optional<PlanetaryBody> planetary_body_from_name(std::string_view name);

// 2GM/c^2 of the deflecting bodies, km.
inline constexpr double kSunDeflectionParameterKm = 2.95325008;
inline constexpr double kJupiterDeflectionParameterKm = 0.00282;
inline constexpr double kSaturnDeflectionParameterKm = 0.000838;
// Limiters of 1 + q.e (half the squared angle, radians, from the deflector's
// centre inside which the deflection stops growing), well inside each disc;
// SOFA's recommended values for iauLdn.
inline constexpr double kSunDeflectionLimiter = 6e-6;
inline constexpr double kJupiterDeflectionLimiter = 3e-9;
inline constexpr double kSaturnDeflectionLimiter = 3e-10;

// Below this length (km) a vector has no usable direction.
inline constexpr double kNegligibleLengthKm = 1e-10;

// Deflection of the light-time-corrected geocentric position g of `body` by the
// Sun, then Jupiter, then Saturn (a body never deflects its own light), each at
// its geometric geocentric position (km); finite-distance form of
// geometry/light_deflection.hpp, renormalised after each deflector. Only the
// direction changes. Skipped for |g| below 1e-10 km; a deflector is skipped when
// closer than that, when almost exactly opposite the body (cosine below
// -0.9999999) or when the body sits at it.
Vec3 deflect_by_sun_jupiter_saturn(const Vec3& g, PlanetaryBody body, const Vec3& sun, const Vec3& jupiter,
                                   const Vec3& saturn);

}  // namespace ulvex::native
