/*
 * Maps body names to enum values and bends a body's geocentric direction past three deflectors in
 * turn. The direction travels through the loop as the unit vector p, so each deflector acts on
 * what the one before it left, and the starting length is put back at the end. The deflector table
 * and the array of position pointers share one index, so both must keep the same order.
 */
#include "evaluators/apparent_place.hpp"

#include "geometry/light_deflection.hpp"

namespace ulvex::native {
namespace {

// A deflector almost exactly opposite the body's direction leaves it unchanged.
constexpr double kOppositeDeflectorCosine = -0.9999999;

struct Deflector {
    PlanetaryBody body;
    double parameter_km;
    double limiter;
};
constexpr std::array<Deflector, 3> kDeflectors = {{
    {kSun, kSunDeflectionParameterKm, kSunDeflectionLimiter},
    {kJupiter, kJupiterDeflectionParameterKm, kJupiterDeflectionLimiter},
    {kSaturn, kSaturnDeflectionParameterKm, kSaturnDeflectionLimiter},
}};

}  // namespace

std::optional<PlanetaryBody> planetary_body_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kPlanetaryBodyCount; ++i) {
        if (kPlanetaryBodyNames[i] == name) {
            // The names stand in enum order from 0, so the index is the value: "Mars" is found at
            // 4, which is kMars.
            return static_cast<PlanetaryBody>(i);
        }
    }
    return std::nullopt;
}

Vec3 deflect_by_sun_jupiter_saturn(const Vec3& g, PlanetaryBody body, const Vec3& sun, const Vec3& jupiter,
                                   const Vec3& saturn) {
    const double length = g.norm();
    if (length < kNegligibleLengthKm) {
        return g;
    }
    const std::array<const Vec3*, 3> positions = {&sun, &jupiter, &saturn};
    Vec3 p = g / length;
    for (std::size_t k = 0; k < kDeflectors.size(); ++k) {
        const Deflector& deflector = kDeflectors[k];
        if (deflector.body == body) {
            continue;
        }
        const Vec3& d = *positions[k];
        const double observer_distance = d.norm();
        if (observer_distance < kNegligibleLengthKm) {
            continue;
        }
        const Vec3 d_hat = d / observer_distance;
        if (d_hat.dot(p) < kOppositeDeflectorCosine) {
            continue;
        }
        // A body at the deflector itself has no deflector-to-body direction.
        const Vec3 from_deflector = g - d;
        const double source_distance = from_deflector.norm();
        if (source_distance < kNegligibleLengthKm) {
            continue;
        }
        // The observer is the origin, so -d_hat points from deflector to observer. Dividing by the
        // distance makes the strength dimensionless: about 2e-8 for the Sun at 1.5e8 km.
        p = deflect_finite_source(p, from_deflector / source_distance, -d_hat,
                                  deflector.parameter_km / observer_distance, deflector.limiter);
        p = p / p.norm();
    }
    return p * length;
}

}  // namespace ulvex::native
