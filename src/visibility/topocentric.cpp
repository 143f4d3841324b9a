/*
 * Computes the altitude of a target above a site on the ellipsoid and finds when the Sun crosses a
 * given altitude in a morning or evening half day. One altitude routine serves every caller and
 * takes its nutation through a callable, so a single altitude can use the full series while a root
 * search reads a cheap interpolation. The crossing search evaluates both window ends with the
 * series, gives up if they do not bracket the altitude, and otherwise builds the interpolation
 * from them and refines. The public functions validate, directly or through the shared search,
 * before any altitude is computed.
 */
#include "visibility/topocentric.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

#include "geometry/aberration.hpp"
#include "geometry/angles.hpp"
#include "geometry/constants.hpp"
#include "geometry/coordinates.hpp"
#include "geometry/mat3.hpp"
#include "geometry/wgs84.hpp"
#include "search/bracketed_root.hpp"
#include "search/search_fallback.hpp"
#include "time/nutation.hpp"
#include "time/obliquity.hpp"
#include "time/precession.hpp"
#include "time/sidereal.hpp"
#include "time/time_constants.hpp"
#include "time/true_place.hpp"

namespace ulvex::native {
namespace {

// Below this geometric altitude (degrees) the refraction formula is not applied:
// it diverges near -5.11 degrees.
inline constexpr double kRefractionFloorDeg = -5.0;
// Standard conditions of Saemundsson's formula.
inline constexpr double kRefractionReferencePressureMbar = 1010.0;
inline constexpr double kRefractionReferenceTemperatureK = 283.0;
// Paired with the 283 K reference, so that 10 degrees Celsius gives a temperature factor of
// exactly 1.
inline constexpr double kCelsiusToKelvin = 273.0;
// Absolute zero: no air is colder.
inline constexpr double kAbsoluteZeroCelsius = -273.15;

// The Sun search: half-day windows, refinement to 1e-10 day.
inline constexpr double kSunCrossingToleranceDays = 1e-10;
// Plain halving of a half-day window would reach the tolerance in 33 steps, so the limit leaves
// ample room.
inline constexpr int kSunCrossingMaxIterations = 100;

// Nutation over the half-day window of one Sun-altitude refinement: the series at
// the five Chebyshev-Lobatto points of the window (the ends included), read
// between them by the barycentric interpolation formula. Over half a day the
// shortest-period terms of IAU 2000A (about 5 days) are interpolated to well
// under 0.01 microarcsecond, while a refinement would otherwise evaluate the
// series at every one of its iterations.
class WindowNutation {
public:
    // The end values are passed in because the caller already has them, leaving three series
    // evaluations. The inner points lie at mid -/+ half * cos(45 deg): for a window from 0 to 0.5
    // the epochs are 0, 0.0732, 0.25, 0.4268 and 0.5.
    WindowNutation(double start_tt, const NutationAngles& at_start, double end_tt, const NutationAngles& at_end) {
        const double mid = (start_tt + end_tt) / 2.0;
        const double half = (end_tt - start_tt) / 2.0;
        const double inner = half * std::numbers::sqrt2 / 2.0;
        epoch_ = {start_tt, mid - inner, mid, mid + inner, end_tt};
        value_[0] = at_start;
        for (std::size_t k = 1; k < 4; ++k) {
            value_[k] = nutation_2000a_radians(epoch_[k]);
        }
        value_[4] = at_end;
    }

    // Meant for epochs inside the window, since the polynomial through the five points is not
    // controlled beyond the ends. The result is a quotient of weighted sums, so a common factor in
    // the weights would cancel.
    NutationAngles at(double jd_tt) const {
        // Weights of the Lobatto points: alternating signs, halved at the ends.
        constexpr std::array<double, 5> weight{0.5, -1.0, 1.0, -1.0, 0.5};
        double numerator_dpsi = 0.0, numerator_deps = 0.0, denominator = 0.0;
        for (std::size_t k = 0; k < 5; ++k) {
            const double dx = jd_tt - epoch_[k];
            // At a node the weight would be a division by zero and the quotient NaN, so the stored
            // value is returned directly.
            if (dx == 0.0) {
                return value_[k];
            }
            const double c = weight[k] / dx;
            numerator_dpsi += c * value_[k].dpsi_rad;
            numerator_deps += c * value_[k].deps_rad;
            denominator += c;
        }
        return {numerator_dpsi / denominator, numerator_deps / denominator};
    }

private:
    std::array<double, 5> epoch_{};
    std::array<NutationAngles, 5> value_{};
};

// Saemundsson (1986) refraction in degrees for a geometric altitude in degrees.
double refraction_deg(double altitude_deg, double pressure_mbar, double temperature_c) {
    // The formula yields arcminutes: at altitude 0 the tangent's argument is 10.3 / 5.11 = 2.016
    // degrees, which gives about 29.0 arcminutes or 0.48 degrees under the reference conditions.
    // Zero pressure gives no refraction.
    const double arcmin = 1.02 / std::tan((altitude_deg + 10.3 / (altitude_deg + 5.11)) * kDegreesToRadians);
    return (arcmin / 60.0) * (kRefractionReferenceTemperatureK / (kCelsiusToKelvin + temperature_c)) *
           (pressure_mbar / kRefractionReferencePressureMbar);
}

}  // namespace

void require_site(double lat_deg, double lon_deg, const char* lat_name, const char* lon_name) {
    if (!(std::isfinite(lat_deg) && lat_deg >= -90.0 && lat_deg <= 90.0)) {
        throw std::invalid_argument(std::string(lat_name) + " must be finite and in [-90, 90]");
    }
    // Longitude has no range limit because the altitude uses it only inside sines and cosines,
    // where 370 degrees acts as 10.
    if (!std::isfinite(lon_deg)) {
        throw std::invalid_argument(std::string(lon_name) + " must be finite");
    }
}

void require_atmosphere(double pressure_mbar, double temperature_c) {
    if (!(std::isfinite(pressure_mbar) && pressure_mbar >= 0.0)) {
        throw std::invalid_argument("pressure_mbar must be finite and non-negative");
    }
    if (!(std::isfinite(temperature_c) && temperature_c > kAbsoluteZeroCelsius)) {
        throw std::invalid_argument("temperature_c must be finite and above -273.15");
    }
}

void require_delta_t(double delta_t) {
    if (!std::isfinite(delta_t)) {
        throw std::invalid_argument("delta_t must be finite");
    }
}

namespace {

// The altitude of target_topocentric_altitude with the nutation at the TT epoch
// taken from nutation_at(jd_tt), asked for after the target's evaluation.
template <class NutationAt>
double topocentric_altitude_deg(const IEvaluator& target, double jd_ut, double lat_deg, double lon_deg,
                                double pressure_mbar, double temperature_c, bool use_refraction, double delta_t,
                                const IEvaluator* earth, NutationAt&& nutation_at) {
    // Positions and nutation use TT, while the sidereal angle below uses UT. With delta_t = 69 s,
    // feeding TT to the sidereal time would turn the Earth too far by about 0.29 degrees.
    const double jd_tt = jd_ut + delta_t / kSecondsPerDay;
    Vec3 position = target.position_at(jd_tt);
    // Aberration comes before the rotation to the date's axes, while the position and the Earth's
    // velocity are still in the same frame. A null earth skips it.
    if (earth != nullptr) {
        position = apply_annual_aberration(position, earth->state_at(jd_tt).velocity());
    }

    const NutationAngles nutation = nutation_at(jd_tt);
    const double eps_a = mean_obliquity_p03_deg(jd_tt) * kDegreesToRadians;
    const double eps = eps_a + nutation.deps_rad;
    // The right-hand product acts first: bias and precession lead to the mean equator of date, and
    // nutation then to the true one.
    const Vec3 v =
        nutation_matrix(eps_a, nutation.dpsi_rad, nutation.deps_rad) * (bias_precession_matrix(jd_tt) * position);

    // Local apparent sidereal angle: sidereal time is a function of UT.
    const double gast_deg =
        apparent_sidereal_time_deg(jd_ut, nutation.dpsi_rad * kRadiansToDegrees, eps * kRadiansToDegrees);
    // Built on apparent sidereal time, so the site vector shares the true equator and equinox of
    // date with v and the two can be subtracted. The angle is not reduced to one turn because only
    // its sine and cosine are used.
    const double theta = (gast_deg + lon_deg) * kDegreesToRadians;

    const double phi = lat_deg * kDegreesToRadians;
    const double sin_phi = std::sin(phi), cos_phi = std::cos(phi);
    // Radius of curvature in the prime vertical. It equals the equatorial radius at latitude 0,
    // and the factor on the z component below turns it into the polar radius at 90 degrees. No
    // height enters, so the site lies on the ellipsoid itself.
    const double rn = kWgs84EquatorialRadiusKm / std::sqrt(1.0 - kWgs84EccentricitySquaredRounded * sin_phi * sin_phi);
    const Vec3 site{rn * cos_phi * std::cos(theta), rn * cos_phi * std::sin(theta),
                    rn * kWgs84OneMinusEccentricitySquared * sin_phi};
    const Vec3 r = v / kAstronomicalUnitKm - site / kAstronomicalUnitKm;

    // Rounding can push the ratio slightly past 1, where asin would return NaN; the clamp here and
    // in the altitude prevents that.
    const double dec = std::asin(clamp_unit(r.z / r.norm()));
    const double ra = std::atan2(r.y, r.x);
    const double hour_angle = theta - ra;
    // Standard altitude formula with the geodetic latitude, so the horizon is perpendicular to the
    // ellipsoid's normal. With hour angle 0 and declination equal to latitude the sum is 1 and the
    // altitude 90 degrees.
    const double altitude =
        std::asin(clamp_unit(std::cos(dec) * cos_phi * std::cos(hour_angle) + std::sin(dec) * sin_phi)) *
        kRadiansToDegrees;

    // Leaving out refraction here causes almost no jump: just above -5 degrees the tangent's
    // argument is about 88.6 degrees and the correction only about 0.02 arcminutes.
    if (use_refraction && altitude > kRefractionFloorDeg) {
        return altitude + refraction_deg(altitude, pressure_mbar, temperature_c);
    }
    return altitude;
}

}  // namespace

double target_topocentric_altitude(const IEvaluator& target, double jd_ut, double lat_deg, double lon_deg,
                                   double pressure_mbar, double temperature_c, bool use_refraction, double delta_t,
                                   const IEvaluator* earth) {
    // topocentric_altitude_deg checks nothing itself, so these calls must come first; their order
    // decides which message is thrown when several inputs are bad.
    require_site(lat_deg, lon_deg, "lat_deg", "lon_deg");
    require_atmosphere(pressure_mbar, temperature_c);
    require_delta_t(delta_t);
    return topocentric_altitude_deg(target, jd_ut, lat_deg, lon_deg, pressure_mbar, temperature_c, use_refraction,
                                    delta_t, earth, [](double jd_tt) { return nutation_2000a_radians(jd_tt); });
}

namespace {

// The crossing; with `target`, also its altitude there (in *target_altitude).
std::optional<double> sun_at_alt(const IEvaluator& sun, double jd_midnight, double lat_deg, double lon_deg,
                                 double target_alt, bool morning, double delta_t, const IEvaluator* earth,
                                 const NutationAtEpoch* known, const IEvaluator* target = nullptr,
                                 double target_not_before = 0.0, double* target_altitude = nullptr) {
    // These checks serve both public searches, which do none of their own.
    require_site(lat_deg, lon_deg, "lat_deg", "lon_deg");
    require_delta_t(delta_t);
    if (!std::isfinite(target_alt)) {
        throw std::invalid_argument("target_alt must be finite");
    }
    // Lives until the function returns, so it spans the end altitudes, the inner nutation points
    // and the refinement.
    const NutationSeriesScope one_series;
    // Morning runs from midnight to noon and evening from noon to the next midnight, so that the
    // Sun normally climbs or sinks through the whole window and crosses the altitude once.
    const double t0 = morning ? jd_midnight : jd_midnight + kHalfDay;
    const double t1 = t0 + kHalfDay;
    // The window ends see the series itself; their values become the ends of the
    // window's interpolation.
    std::array<double, 2> end_tt{};
    std::array<NutationAngles, 2> end_nutation{};
    // Records the exact TT epoch and nutation used at each end as a side effect. Both calls must
    // therefore precede the construction of WindowNutation, which reads the two arrays.
    auto end_altitude = [&](double jd_ut, std::size_t end) {
        return topocentric_altitude_deg(sun, jd_ut, lat_deg, lon_deg, kStandardPressureMbar, kStandardTemperatureC,
                                        false, delta_t, earth, [&](double jd_tt) {
                                            end_tt[end] = jd_tt;
                                            // Exact equality is intended: a supplied nutation is
                                            // used only when it belongs to this very epoch, and
                                            // otherwise the series is evaluated.
                                            end_nutation[end] = known != nullptr && known->jd_tt == jd_tt
                                                                    ? known->angles
                                                                    : nutation_2000a_radians(jd_tt);
                                            return end_nutation[end];
                                        });
    };
    const double h0 = end_altitude(t0, 0);
    const double h1 = end_altitude(t1, 1);
    // An altitude equal to an end value counts as bracketed. With -40 degrees at midnight and 35
    // at noon a morning target of -10 is accepted; a Sun that stays above or below the target all
    // window is not, and neither is a NaN altitude.
    const bool bracketed = morning ? (h0 <= target_alt && target_alt <= h1) : (h1 <= target_alt && target_alt <= h0);
    if (!bracketed) {
        return std::nullopt;
    }
    // Built only after the bracket test, so a day without a crossing does not pay for the three
    // inner series evaluations.
    const WindowNutation nutation(end_tt[0], end_nutation[0], end_tt[1], end_nutation[1]);
    auto altitude = [&](double jd_ut) {
        return topocentric_altitude_deg(sun, jd_ut, lat_deg, lon_deg, kStandardPressureMbar, kStandardTemperatureC,
                                        false, delta_t, earth, [&](double jd_tt) { return nutation.at(jd_tt); });
    };
    const std::optional<double> crossing = value_or_fallback(
        [&]() -> std::optional<double> {
            // Subtracting the target turns the crossing into a root, and the bracket test has
            // ensured that the difference does not have the same strict sign at both ends.
            return refine_root([&](double jd_ut) { return altitude(jd_ut) - target_alt; }, t0, t1,
                               kSunCrossingToleranceDays, kSunCrossingMaxIterations);
        },
        []() -> std::optional<double> { return std::nullopt; });
    // The target's altitude reuses the window's nutation, since the crossing lies inside it. It is
    // taken without aberration, even when earth is given for the Sun. A crossing earlier than
    // target_not_before leaves *target_altitude untouched.
    if (crossing && target != nullptr && *crossing >= target_not_before) {
        *target_altitude =
            topocentric_altitude_deg(*target, *crossing, lat_deg, lon_deg, kStandardPressureMbar, kStandardTemperatureC,
                                     false, delta_t, nullptr, [&](double jd_tt) { return nutation.at(jd_tt); });
    }
    return crossing;
}

}  // namespace

std::optional<double> find_sun_at_alt(const IEvaluator& sun, double jd_midnight, double lat_deg, double lon_deg,
                                      double target_alt, bool morning, double delta_t, const IEvaluator* earth) {
    return sun_at_alt(sun, jd_midnight, lat_deg, lon_deg, target_alt, morning, delta_t, earth, nullptr);
}

std::optional<SunCrossingSighting> find_morning_sun_at_alt_with_target(
    const IEvaluator& sun, const IEvaluator& target, double jd_midnight, double lat_deg, double lon_deg,
    double target_alt, double delta_t, const IEvaluator* earth, const NutationAtEpoch* known, double not_before) {
    SunCrossingSighting out;
    // NaN remains when the crossing falls before not_before and the target is not evaluated. Every
    // ordering comparison with it is false, so a test for being above some altitude then fails.
    out.target_altitude_deg = std::numeric_limits<double>::quiet_NaN();
    const std::optional<double> crossing = sun_at_alt(sun, jd_midnight, lat_deg, lon_deg, target_alt, true, delta_t,
                                                      earth, known, &target, not_before, &out.target_altitude_deg);
    if (!crossing) {
        return std::nullopt;
    }
    out.jd_ut = *crossing;
    return out;
}

}  // namespace ulvex::native
