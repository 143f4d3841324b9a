// Local circumstances of a solar eclipse at a site on the WGS-84 ellipsoid.
//
// Sun and Moon: apparent geocentric positions (km) in the true equator and
// equinox of date, epochs TT/TDB Julian dates; the site turns with the Earth
// (earth_rotation.hpp) given Delta T. Contacts: the outer ones (C1, C4) and the
// inner ones (C2, C3) of the topocentric discs, with the canon's lunar radii
// (the mean radius for the outer contacts, the umbral radius for the total and
// the annular phase, as the canon's path widths and durations have it) and the
// solar radius kSolarRadiusKm. Altitudes and
// azimuths (from north through east) are geometric, from the ellipsoid normal.
#pragma once

#include <optional>
#include <string>

#include "evaluators/evaluator.hpp"

namespace ulvex::native {

struct LocalContact {
    double jd = 0.0;  // TT/TDB Julian date
    double sun_altitude_deg = 0.0;
    double sun_azimuth_deg = 0.0;
};

struct LocalSolarEclipse {
    std::string kind;        // "none", "partial", "annular" or "total"
    std::string visibility;  // "visible", "partly visible" or "not visible"
    std::optional<LocalContact> c1, c2, c3, c4;
    LocalContact maximum;                  // least separation of the centres
    double magnitude = 0.0;                // fraction of the solar diameter covered at maximum
    double obscuration = 0.0;              // fraction of the solar disc's area covered at maximum
    double moon_sun_diameter_ratio = 0.0;  // at maximum, mean lunar radius
};

// The eclipse at the site nearest jd_near (within 0.25 day of it; the global
// greatest eclipse serves). Kind "none" when the Moon's disc does not reach the
// Sun's as seen from the site; the maximum is then the closest approach.
// Visibility: the Sun above the horizon throughout C1..C4, for part of it, or
// never (for "none": "not visible"). Latitude, longitude in degrees, height in
// metres, delta_t_s = TT - UT1 in seconds, all checked first
// (eclipse_arguments.hpp) with the evaluators. Needs the registered nutation
// tables.
LocalSolarEclipse local_solar_eclipse(const IEvaluator* sun, const IEvaluator* moon, double jd_near,
                                      double latitude_deg, double longitude_deg, double height_m, double delta_t_s);

}  // namespace ulvex::native
