// Every solar eclipse seen from anywhere on the Earth, classified as the canon
// classifies it (Espenak and Meeus, Five Millennium Canon of Solar Eclipses).
//
// Sun and Moon: apparent geocentric positions (km, light time included) in the
// true equator and equinox of date, epochs TT/TDB Julian dates. Greatest eclipse
// is the instant the shadow axis passes closest to the Earth's centre, refined
// to about a millisecond; gamma is that distance in Earth equatorial radii,
// positive north. The Earth is the WGS-84 ellipsoid, the cones those of
// lunar_shadow.hpp with the canon's lunar radii.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "eclipse/earth_rotation.hpp"
#include "evaluators/evaluator.hpp"

namespace ulvex::native {

struct GlobalSolarEclipse {
    std::string kind;         // "partial", "annular", "total" or "hybrid"
    double t_greatest = 0.0;  // TT/TDB Julian date
    double gamma = 0.0;
    // Central and non-central total/annular eclipses: the Moon/Sun diameter ratio
    // at greatest eclipse; partial: the fraction of the solar diameter covered.
    double magnitude = 0.0;
    // The point of greatest eclipse: on the central line, geodetic; for an axis
    // that misses the Earth, the canon's limb point (the direction toward the
    // axis, its latitude geocentric). Longitude east, (-180, 180].
    double latitude_deg = 0.0;
    double longitude_deg = 0.0;
    double sun_altitude_deg = 0.0;             // there, geometric (0 on the limb)
    std::optional<double> path_width_km;       // central eclipses only
    std::optional<double> central_duration_s;  // central eclipses only
    double t_first_contact = 0.0;              // penumbra first touches the Earth
    double t_last_contact = 0.0;               // and leaves it
};

// The eclipses with greatest eclipse in [jd_start, jd_end], in order. Checks the
// evaluators and the interval first (eclipse_arguments.hpp), not the Delta T
// table; evaluations may reach half a day beyond the interval's ends (the
// contacts of an eclipse near them) and an evaluator error ends the call. Needs the
// registered nutation tables for the geography.
std::vector<GlobalSolarEclipse> find_global_solar_eclipses(const IEvaluator* sun, const IEvaluator* moon,
                                                           double jd_start, double jd_end, const DeltaTTable& delta_t);

}  // namespace ulvex::native
