// Heliacal rising (first morning appearance) and heliacal setting (last morning
// visibility before the star is lost in the Sun's glare) of a fixed star, by a
// day-by-day scan, with the arcus visionis rule and the signed Sun-star
// elongation in true ecliptic longitude of date.
//
// Times are UT Julian dates; delta_t = TT - UT in seconds at jd_start, changing
// linearly at delta_t_rate seconds per day. Latitude is geodetic, longitude east
// positive, both degrees. A day counts as visible when, at the morning instant the
// unrefracted Sun stands arcus_visionis degrees below the horizon, the star's
// geometric altitude exceeds -0.5667 degrees.
//
// Day grid: day i runs from local mean midnight, midnight_i = floor(jd_start +
// 0.5 + lon/360) - 0.5 - lon/360 + i (the UT instant of 0h local mean time of the
// local date containing jd_start, plus i days), to local mean noon, noon_i =
// midnight_i + 0.5; the elongation and delta_t of day i are taken at noon_i.
// Morning twilight at any longitude therefore falls inside its day's window.
//
// Evaluators are geocentric (star, Sun; an optional Earth evaluator supplies the
// velocity for the Sun's annual aberration). Nutation is IAU 2000A from the
// registered tables (std::runtime_error when none are registered); the
// elongation takes it from a NutationEpochCache when one is given. Everything
// here is safe to call concurrently on shared evaluators and one shared cache.
#pragma once

#include <cstdint>
#include <string>

#include "evaluators/evaluator.hpp"
#include "time/nutation.hpp"

namespace ulvex::native {

// Longest window of the searches, in days. A day costs a Sun-altitude search and
// a few ephemeris lookups, tens of microseconds; a million days stay within a
// minute, where search_days = 2^31 - 1 would run for a day with the interpreter
// lock released.
inline constexpr int kHeliacalMaxSearchDays = 1000000;

// One search result. When nothing was found every number is zero and is_found
// is false.
struct HeliacalEvent {
    std::string event_kind;  // "heliacal_rising" or "heliacal_setting"
    double jd_ut = 0.0;      // UT of the morning instant the Sun reaches -arcus_visionis
    bool is_found = false;
    double arcus_visionis = 0.0;  // degrees
    double elongation = 0.0;      // signed elongation (degrees) at the event day's noon
    double star_altitude = 0.0;   // geometric altitude of the star (degrees) at jd_ut
    std::int32_t day_offset = 0;  // event day counted from day 0 of the grid
};

// Solar depression (degrees) needed to see a star of magnitude `mag` under a sky
// of limiting magnitude limiting_mag and extinction coefficient extinction_k
// (magnitudes per air mass): the magnitude-class base of Schoch's tables, plus
// 0.8 deg per magnitude of limiting magnitude below 6.5 and 4 deg per unit of
// extinction above 0.25; never below 3 deg (a NaN rule value gives 3).
double arcus_visionis(double mag, double limiting_mag, double extinction_k);

// Star minus Sun true ecliptic longitude of date at TT = jd_ut + delta_t/86400,
// degrees in (-180, 180]; negative means the star is west of the Sun (morning
// sky). Only the Sun is aberrated (when `earth` is given). earth and
// nutation_cache may be null. Throws std::invalid_argument "delta_t must be
// finite" for a non-finite delta_t.
double heliacal_signed_elongation(const IEvaluator& star, const IEvaluator& sun, double jd_ut, double delta_t,
                                  const IEvaluator* earth, const NutationEpochCache* nutation_cache);

// The first visible morning (with the star west of the Sun) of the search_days
// days of the grid that follows at least one invisible morning: a star already
// seen at dawn when the window opens has not risen, and the scan goes on until
// its first appearance after conjunction or the window ends. The last morning
// before the window (the day before its first morning, even before jd_start)
// counts as a morning seen, so that a window opening on the rising day finds it. Throws std::invalid_argument for a
// non-finite jd_start, a latitude outside [-90, 90], a longitude outside [-180,
// 180], a non-positive arcus_visionis_val, search_days < 1 (NaN counts as
// outside), search_days above kHeliacalMaxSearchDays ("search_days must be at
// most 1000000 (about 2700 years)"), then "delta_t must be finite" and
// "delta_t_rate_seconds_per_day must be finite".
HeliacalEvent search_heliacal_rising(const IEvaluator& star, const IEvaluator& sun, double jd_start, double lat,
                                     double lon, double arcus_visionis_val, int search_days, double delta_t,
                                     const IEvaluator* earth, double delta_t_rate_seconds_per_day,
                                     const NutationEpochCache* nutation_cache);

// The last visible morning with the star at least setting_elongation_threshold
// degrees west of the Sun, before the elongation first comes back within
// threshold * setting_visibility_factor of the Sun (or the last one in the
// window). Validates as the rising search, then a non-positive threshold and a
// factor outside (0, 1].
HeliacalEvent search_heliacal_setting(const IEvaluator& star, const IEvaluator& sun, double jd_start, double lat,
                                      double lon, double arcus_visionis_val, int search_days, double delta_t,
                                      const IEvaluator* earth, double setting_elongation_threshold,
                                      double setting_visibility_factor, double delta_t_rate_seconds_per_day,
                                      const NutationEpochCache* nutation_cache);

}  // namespace ulvex::native
