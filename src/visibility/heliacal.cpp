#include "visibility/heliacal.hpp"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>

#include "geometry/aberration.hpp"
#include "geometry/angles.hpp"
#include "geometry/vec3.hpp"
#include "time/time_constants.hpp"
#include "time/true_place.hpp"
#include "visibility/topocentric.hpp"

namespace ulvex::native {
namespace {

// A star whose geometric altitude exceeds this is lifted above the apparent
// horizon by the standard horizontal refraction of about 34 arcmin.
inline constexpr double kVisibleGeometricAltitudeDeg = -0.5667;

// Floor of the arcus visionis rule: below a 3 degree solar depression the sky is
// too bright for any star, whatever the formula gives.
inline constexpr double kMinimumArcusVisionisDeg = 3.0;
// The rule's reference sky: limiting magnitude 6.5, extinction 0.25 mag/air mass.
inline constexpr double kReferenceLimitingMagnitude = 6.5;
inline constexpr double kReferenceExtinction = 0.25;
inline constexpr double kDegreesPerLimitingMagnitude = 0.8;
inline constexpr double kDegreesPerExtinction = 4.0;

const char* const kRisingKind = "heliacal_rising";
const char* const kSettingKind = "heliacal_setting";

// Base solar depression (degrees) by magnitude class; NaN falls to the faintest.
double arcus_visionis_base_deg(double mag) {
    if (mag <= -4.0)
        return 5.0;
    if (mag <= -2.0)
        return 6.5;
    if (mag <= -1.0)
        return 7.5;
    if (mag <= 0.0)
        return 9.0;
    if (mag <= 1.0)
        return 10.0;
    if (mag <= 2.0)
        return 11.0;
    if (mag <= 3.0)
        return 12.0;
    if (mag <= 4.0)
        return 13.0;
    return 14.5;
}

void validate_common(double jd_start, double lat, double lon, double arcus_visionis_val, int search_days,
                     double delta_t, double delta_t_rate) {
    if (!std::isfinite(jd_start)) {
        throw std::invalid_argument("jd_start must be finite");
    }
    if (!(std::isfinite(lat) && lat >= -90.0 && lat <= 90.0)) {
        throw std::invalid_argument("latitude must be finite and in [-90, 90]");
    }
    if (!(std::isfinite(lon) && lon >= -180.0 && lon <= 180.0)) {
        throw std::invalid_argument("longitude must be finite and in [-180, 180]");
    }
    if (!(std::isfinite(arcus_visionis_val) && arcus_visionis_val > 0.0)) {
        throw std::invalid_argument("arcus_visionis must be positive and finite");
    }
    if (search_days < 1) {
        throw std::invalid_argument("search_days must be positive");
    }
    if (search_days > kHeliacalMaxSearchDays) {
        throw std::invalid_argument("search_days must be at most 1000000 (about 2700 years)");
    }
    require_delta_t(delta_t);
    if (!std::isfinite(delta_t_rate)) {
        throw std::invalid_argument("delta_t_rate_seconds_per_day must be finite");
    }
}

// The day grid in local mean time. A grid in UT days ([0h, 12h] UT) would miss
// every dawn west of about 60 W, where morning twilight falls after 12h UT.
class HeliacalDayGrid {
public:
    HeliacalDayGrid(double jd_start, double lon_deg, double delta_t, double delta_t_rate)
        : jd_start_(jd_start), delta_t_(delta_t), delta_t_rate_(delta_t_rate) {
        const double local_offset_days = lon_deg / kDegreesPerTurn;
        first_midnight_ = std::floor(jd_start + 0.5 + local_offset_days) - 0.5 - local_offset_days;
    }

    double midnight(int day) const { return first_midnight_ + static_cast<double>(day); }
    double noon(int day) const { return midnight(day) + kHalfDay; }
    double delta_t(int day) const { return delta_t_ + delta_t_rate_ * (noon(day) - jd_start_); }

private:
    double jd_start_;
    double delta_t_;
    double delta_t_rate_;
    double first_midnight_ = 0.0;
};

struct MorningSighting {
    double jd_ut = 0.0;
    double star_altitude_deg = 0.0;
};

// The morning instant of the day at which the Sun reaches -arcus_visionis and
// the star's altitude then, when that instant exists, is not before jd_start and
// finds the star above the visibility altitude.
std::optional<MorningSighting> morning_sighting(const IEvaluator& star, const IEvaluator& sun,
                                                const HeliacalDayGrid& grid, int day, double jd_start, double lat,
                                                double lon, double arcus_visionis_val, const IEvaluator* earth,
                                                const std::optional<NutationAtEpoch>& noon_nutation,
                                                bool* before_start = nullptr) {
    const double delta_t = grid.delta_t(day);
    const std::optional<SunCrossingSighting> at_dawn =
        find_morning_sun_at_alt_with_target(sun, star, grid.midnight(day), lat, lon, -arcus_visionis_val, delta_t,
                                            earth, noon_nutation ? &*noon_nutation : nullptr, jd_start);
    if (at_dawn && at_dawn->jd_ut < jd_start && before_start != nullptr) {
        *before_start = true;
    }
    if (!at_dawn || at_dawn->jd_ut < jd_start) {
        return std::nullopt;
    }
    const double h = at_dawn->target_altitude_deg;
    if (!(h > kVisibleGeometricAltitudeDeg)) {
        return std::nullopt;
    }
    return MorningSighting{at_dawn->jd_ut, h};
}

HeliacalEvent make_event(const char* kind, const MorningSighting& sighting, double arcus_visionis_val,
                         double elongation, int day) {
    return HeliacalEvent{kind,
                         sighting.jd_ut,
                         true,
                         arcus_visionis_val,
                         elongation,
                         sighting.star_altitude_deg,
                         static_cast<std::int32_t>(day)};
}

HeliacalEvent not_found(const char* kind) {
    HeliacalEvent event;
    event.event_kind = kind;
    return event;
}

}  // namespace

double arcus_visionis(double mag, double limiting_mag, double extinction_k) {
    const double av = arcus_visionis_base_deg(mag) +
                      kDegreesPerLimitingMagnitude * (kReferenceLimitingMagnitude - limiting_mag) +
                      kDegreesPerExtinction * (extinction_k - kReferenceExtinction);
    return av > kMinimumArcusVisionisDeg ? av : kMinimumArcusVisionisDeg;
}

namespace {

// The signed elongation, and the series' nutation at its TT epoch when it was
// evaluated here (not read from a cache, whose entries may come from an earlier
// series): the morning window of the same day ends at that epoch.
struct NoonElongation {
    double elongation_deg = 0.0;
    std::optional<NutationAtEpoch> nutation;
};

// Leaving the nutation in longitude out shifts the star's and the Sun's
// longitudes alike, so their difference moves by rounding only (some 1e-13
// degree). A scan decides a day on that cheaper difference when it lies farther
// than this from every value the decision compares it with, and on the exact
// one otherwise: the decisions are the same.
inline constexpr double kElongationDecisionMarginDeg = 1e-6;

// No value of `values` lies within the margin of `a` (false for NaN).
bool clear_of(double a, std::initializer_list<double> values) {
    if (!std::isfinite(a)) {
        return false;
    }
    for (const double v : values) {
        if (std::fabs(a - v) <= kElongationDecisionMarginDeg) {
            return false;
        }
    }
    return true;
}

enum class Nutation { Included, Omitted };

NoonElongation signed_elongation(const IEvaluator& star, const IEvaluator& sun, double jd_ut, double delta_t,
                                 const IEvaluator* earth, const NutationEpochCache* nutation_cache,
                                 Nutation in_longitude = Nutation::Included) {
    require_delta_t(delta_t);
    const double jd_tt = jd_ut + delta_t / kSecondsPerDay;
    const Vec3 star_position = star.position_at(jd_tt);
    Vec3 sun_position = sun.position_at(jd_tt);
    if (earth != nullptr) {
        sun_position = apply_annual_aberration(sun_position, earth->state_at(jd_tt).velocity());
    }
    NoonElongation out;
    NutationAngles nutation;
    if (in_longitude == Nutation::Omitted) {
        nutation = {};
    } else if (nutation_cache != nullptr) {
        nutation = nutation_cache->nutation_at(jd_tt);
    } else {
        nutation = nutation_2000a_radians(jd_tt);
        out.nutation = NutationAtEpoch{jd_tt, nutation};
    }
    const double star_lon = true_ecliptic_longitude_deg(star_position, nutation.dpsi_rad, jd_tt);
    const double sun_lon = true_ecliptic_longitude_deg(sun_position, nutation.dpsi_rad, jd_tt);
    const double difference = star_lon - sun_lon;
    const double d = reduce_by_floor(difference, kDegreesPerTurn);
    out.elongation_deg = d > 180.0 ? d - kDegreesPerTurn : d;
    return out;
}

}  // namespace

double heliacal_signed_elongation(const IEvaluator& star, const IEvaluator& sun, double jd_ut, double delta_t,
                                  const IEvaluator* earth, const NutationEpochCache* nutation_cache) {
    return signed_elongation(star, sun, jd_ut, delta_t, earth, nutation_cache).elongation_deg;
}

HeliacalEvent search_heliacal_rising(const IEvaluator& star, const IEvaluator& sun, double jd_start, double lat,
                                     double lon, double arcus_visionis_val, int search_days, double delta_t,
                                     const IEvaluator* earth, double delta_t_rate_seconds_per_day,
                                     const NutationEpochCache* nutation_cache) {
    validate_common(jd_start, lat, lon, arcus_visionis_val, search_days, delta_t, delta_t_rate_seconds_per_day);
    const NutationSeriesScope one_series;
    const HeliacalDayGrid grid(jd_start, lon, delta_t, delta_t_rate_seconds_per_day);
    // A rising is the first visible morning after an invisible one: a star that
    // is already seen at dawn when the window opens (far from the Sun) has not
    // risen heliacally, it rises only after its conjunction with the Sun. The
    // morning before the window's first one tells whether that first one can be
    // the rising.
    bool seen_invisible = false;
    bool looked_back = false;
    for (int day = 0; day < search_days; ++day) {
        // East of the Sun the star is in the evening sky and cannot rise
        // heliacally; its mornings matter only until one invisible is seen. (A
        // cache, when given, is asked for every day's nutation.)
        if (seen_invisible && nutation_cache == nullptr) {
            const double rough =
                signed_elongation(star, sun, grid.noon(day), grid.delta_t(day), earth, nullptr, Nutation::Omitted)
                    .elongation_deg;
            if (rough > 0.0 && clear_of(rough, {0.0, 180.0})) {
                continue;
            }
        }
        const NoonElongation noon =
            signed_elongation(star, sun, grid.noon(day), grid.delta_t(day), earth, nutation_cache);
        const double d = noon.elongation_deg;
        if (d >= 0.0 && seen_invisible) {
            continue;
        }
        bool before_start = false;
        const auto sighting = morning_sighting(star, sun, grid, day, jd_start, lat, lon, arcus_visionis_val, earth,
                                               noon.nutation, &before_start);
        if (before_start) {
            continue;  // that morning lies before the window
        }
        if (!looked_back) {
            looked_back = true;
            seen_invisible = !morning_sighting(star, sun, grid, day - 1, -std::numeric_limits<double>::infinity(), lat,
                                               lon, arcus_visionis_val, earth, std::nullopt);
        }
        if (!sighting) {
            seen_invisible = true;
        } else if (d < 0.0 && seen_invisible) {
            return make_event(kRisingKind, *sighting, arcus_visionis_val, d, day);
        }
    }
    return not_found(kRisingKind);
}

HeliacalEvent search_heliacal_setting(const IEvaluator& star, const IEvaluator& sun, double jd_start, double lat,
                                      double lon, double arcus_visionis_val, int search_days, double delta_t,
                                      const IEvaluator* earth, double setting_elongation_threshold,
                                      double setting_visibility_factor, double delta_t_rate_seconds_per_day,
                                      const NutationEpochCache* nutation_cache) {
    validate_common(jd_start, lat, lon, arcus_visionis_val, search_days, delta_t, delta_t_rate_seconds_per_day);
    if (!(std::isfinite(setting_elongation_threshold) && setting_elongation_threshold > 0.0)) {
        throw std::invalid_argument("setting_elongation_threshold must be positive and finite");
    }
    if (!(std::isfinite(setting_visibility_factor) && setting_visibility_factor > 0.0 &&
          setting_visibility_factor <= 1.0)) {
        throw std::invalid_argument("setting_visibility_factor must be in (0, 1]");
    }
    const double stop_elongation = setting_elongation_threshold * setting_visibility_factor;
    const NutationSeriesScope one_series;
    const HeliacalDayGrid grid(jd_start, lon, delta_t, delta_t_rate_seconds_per_day);
    std::optional<HeliacalEvent> candidate;
    for (int day = 0; day < search_days; ++day) {
        if (nutation_cache == nullptr) {
            // A day without a sighting to look for is decided on the cheaper
            // elongation (see kElongationDecisionMarginDeg).
            const double rough =
                signed_elongation(star, sun, grid.noon(day), grid.delta_t(day), earth, nullptr, Nutation::Omitted)
                    .elongation_deg;
            const double a = std::fabs(rough);
            if (clear_of(a, {0.0, setting_elongation_threshold, stop_elongation, 180.0}) &&
                !(rough < 0.0 && a >= setting_elongation_threshold)) {
                if (candidate && a < stop_elongation) {
                    break;
                }
                continue;
            }
        }
        const NoonElongation noon =
            signed_elongation(star, sun, grid.noon(day), grid.delta_t(day), earth, nutation_cache);
        const double d = noon.elongation_deg;
        if (d < 0.0 && std::fabs(d) >= setting_elongation_threshold) {
            if (const auto sighting = morning_sighting(star, sun, grid, day, jd_start, lat, lon, arcus_visionis_val,
                                                       earth, noon.nutation)) {
                candidate = make_event(kSettingKind, *sighting, arcus_visionis_val, d, day);
            }
        } else if (candidate && std::fabs(d) < stop_elongation) {
            // Back within the stop elongation of the Sun: the last sighting held is
            // the disappearance.
            break;
        }
    }
    return candidate ? *candidate : not_found(kSettingKind);
}

}  // namespace ulvex::native
