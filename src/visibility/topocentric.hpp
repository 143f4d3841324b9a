// Apparent topocentric altitude of a geocentric target and the morning/evening
// instant at which the Sun passes a given altitude.
//
// Positions are geocentric vectors in km in the evaluators' frame (J2000/ICRS
// axes); Earth velocities km/day. Visibility times are UT Julian dates with
// delta_t = TT - UT in seconds; nutation is IAU 2000A from the registered tables
// (std::runtime_error when none are registered).
#pragma once

#include <optional>

#include "evaluators/evaluator.hpp"
#include "geometry/vec3.hpp"
#include "time/nutation.hpp"

namespace ulvex::native {

// Pressure (mbar) and temperature (deg C) the searches hand to the altitude
// routine when refraction is off, where they have no effect.
inline constexpr double kStandardPressureMbar = 1013.25;
inline constexpr double kStandardTemperatureC = 10.0;

// Site and atmosphere checks shared by every function that takes them; each
// throws std::invalid_argument naming the argument:
//   "<lat> must be finite and in [-90, 90]", "<lon> must be finite",
//   "pressure_mbar must be finite and non-negative",
//   "temperature_c must be finite and above -273.15",
//   "delta_t must be finite".
void require_site(double lat_deg, double lon_deg, const char* lat_name, const char* lon_name);
void require_atmosphere(double pressure_mbar, double temperature_c);
void require_delta_t(double delta_t);

// Altitude in degrees of `target` (geocentric, evaluated at TT = jd_ut +
// delta_t/86400) seen from the WGS-84 ellipsoid surface (height zero) at geodetic
// latitude lat_deg and east longitude lon_deg. Geometry: optional annual
// aberration from `earth`'s velocity (nullptr: none), IAU 2006/2000A true place
// of date, local apparent sidereal angle from jd_ut. With use_refraction, an
// altitude above -5 degrees gets Saemundsson's refraction scaled to
// pressure_mbar and temperature_c. The site, the atmosphere (whether refraction
// is on or not) and delta_t are checked first (require_site with "lat_deg" and
// "lon_deg", require_atmosphere, require_delta_t); a non-finite jd_ut gives the
// evaluator's std::invalid_argument "native evaluator epoch must be finite".
double target_topocentric_altitude(const IEvaluator& target, double jd_ut, double lat_deg, double lon_deg,
                                   double pressure_mbar, double temperature_c, bool use_refraction, double delta_t,
                                   const IEvaluator* earth);

// UT Julian date at which the unrefracted altitude of `sun` passes target_alt
// (degrees) in the half day [jd_midnight, jd_midnight + 0.5] rising (morning) or
// [jd_midnight + 0.5, jd_midnight + 1] setting (evening). Empty when the window
// ends do not bracket the altitude in that direction, or when an evaluation or
// the refinement fails inside the window (search/search_fallback.hpp); errors at
// the window ends, and faults anywhere, propagate. The site and delta_t are
// checked as by target_topocentric_altitude, and target_alt must be finite
// ("target_alt must be finite"): a NaN would read as "never reached".
std::optional<double> find_sun_at_alt(const IEvaluator& sun, double jd_midnight, double lat_deg, double lon_deg,
                                      double target_alt, bool morning, double delta_t, const IEvaluator* earth);

// nutation_2000a_radians(jd_tt) as the caller already has it, from the series in
// force on this thread.
struct NutationAtEpoch {
    double jd_tt = 0.0;
    NutationAngles angles;
};

// A Sun-altitude crossing and the geometric altitude (degrees, no refraction, no
// aberration) of another target at that instant.
struct SunCrossingSighting {
    double jd_ut = 0.0;
    double target_altitude_deg = 0.0;
};

// find_sun_at_alt in the morning window of jd_midnight, where a window end at
// exactly known.jd_tt (TT) takes known.angles instead of evaluating the series
// there again (a daily scan asks for its noon nutation anyway), and the
// altitude of `target` at the crossing as target_topocentric_altitude gives it
// with standard conditions, except that its nutation is read from the
// refinement window's interpolation, like the Sun's (within 0.01 microarcsecond
// of the series). A crossing before not_before (UT) is returned without the
// target's altitude (NaN): the target is not evaluated then.
std::optional<SunCrossingSighting> find_morning_sun_at_alt_with_target(const IEvaluator& sun, const IEvaluator& target,
                                                                       double jd_midnight, double lat_deg,
                                                                       double lon_deg, double target_alt,
                                                                       double delta_t, const IEvaluator* earth,
                                                                       const NutationAtEpoch* known, double not_before);

}  // namespace ulvex::native
