// Geocentric eclipse search: candidate syzygies and solar and lunar eclipses
// from Sun and Moon evaluators giving positions relative to the Earth's centre
// (km). Epochs are Julian dates in the evaluators' scale; angles are degrees.
#pragma once

#include <string>
#include <vector>

#include "evaluators/evaluator.hpp"

namespace ulvex::native {

struct Event {
    std::string type;         // "Solar Eclipse" or "Lunar Eclipse"
    double t_mid = 0.0;       // greatest eclipse (minimum separation)
    double t_start = 0.0;     // first outer contact, or t_mid when not found
    double t_end = 0.0;       // last outer contact, or t_mid when not found
    double value = 0.0;       // separation at t_mid: Sun-Moon (solar), anti-Sun-Moon (lunar)
    std::string description;  // empty
};

// Epochs of separation minima of the Moon from the Sun (solar) or the anti-Sun
// (lunar) within max_separation_deg, at least step_days apart. Validates its
// arguments (std::invalid_argument) before any evaluation; sun/moon may be null
// only to be rejected.
std::vector<double> find_syzygy_candidates(const IEvaluator* sun, const IEvaluator* moon, double jd_start_tt,
                                           double jd_end_tt, double max_separation_deg, double step_days, bool lunar);

// Largest scan step of the eclipse searches. A syzygy is found only when its
// bracket does not also hold the phase's wrap half a synodic month away, i.e.
// when the Sun-Moon elongation advances less than 180 degrees over one step. It
// advances at most about 14.5 degrees a day (the Moon at perigee, 15.4 deg/day,
// less the Sun's 0.95 deg/day), so 12 days (174 degrees at that rate) keep every
// syzygy bracketed; at 14 days a quarter of all lunar eclipses is lost.
inline constexpr double kEclipseMaxStepDays = 12.0;

// Both searches throw std::invalid_argument "dt_days must be positive and
// finite", "dt_days must be at most 12 days (...)" or "<radius> must be positive
// and finite" (r_sun_km, r_moon_km, then r_earth_km) before any evaluation.

// Conjunctions scanned at dt_days, greatest eclipse by Brent minimisation within
// a day of each, kept when the disks overlap; contacts within 0.1 day. A failed
// evaluation in the minimisation leaves greatest eclipse at the conjunction, one
// in the contact refinement leaves both contacts at greatest eclipse (as
// search/search_fallback.hpp defines a failure); anything else propagates. A null
// sun or moon: std::invalid_argument "eclipse searches require Sun and Moon
// evaluators", before any other check.
std::vector<Event> find_solar_eclipses(const IEvaluator* sun, const IEvaluator* moon, double jd_start, double jd_end,
                                       double r_sun_km, double r_moon_km, double dt_days);

// Oppositions likewise; an eclipse when the Moon's disk reaches the penumbra of
// radius 1.01 pi_M + s_S + pi_S; contacts within 0.2 day. Null evaluators as
// find_solar_eclipses.
std::vector<Event> find_lunar_eclipses(const IEvaluator* sun, const IEvaluator* moon, double jd_start, double jd_end,
                                       double r_sun_km, double r_moon_km, double r_earth_km, double dt_days);

}  // namespace ulvex::native
