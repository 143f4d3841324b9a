#include "visibility/topocentric.hpp"

#include <cmath>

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
inline constexpr double kCelsiusToKelvin = 273.0;

// The Sun search: half-day windows, refinement to 1e-10 day.
inline constexpr double kSunCrossingToleranceDays = 1e-10;
inline constexpr int kSunCrossingMaxIterations = 100;

// Saemundsson (1986) refraction in degrees for a geometric altitude in degrees.
double refraction_deg(double altitude_deg, double pressure_mbar, double temperature_c) {
    const double arcmin = 1.02 / std::tan((altitude_deg + 10.3 / (altitude_deg + 5.11)) * kDegreesToRadians);
    return (arcmin / 60.0) * (kRefractionReferenceTemperatureK / (kCelsiusToKelvin + temperature_c)) *
           (pressure_mbar / kRefractionReferencePressureMbar);
}

}  // namespace

double target_topocentric_altitude(const IEvaluator& target, double jd_ut, double lat_deg, double lon_deg,
                                   double pressure_mbar, double temperature_c, bool use_refraction,
                                   double delta_t, const IEvaluator* earth) {
    const double jd_tt = jd_ut + delta_t / kSecondsPerDay;
    Vec3 position = target.evaluate(jd_tt).position();
    if (earth != nullptr) {
        position = apply_annual_aberration(position, earth->evaluate(jd_tt).velocity());
    }

    const NutationAngles nutation = nutation_2000a_radians(jd_tt);
    const double eps_a = mean_obliquity_p03_deg(jd_tt) * kDegreesToRadians;
    const double eps = eps_a + nutation.deps_rad;
    const Vec3 v = nutation_matrix(eps_a, nutation.dpsi_rad, nutation.deps_rad) *
                   (bias_precession_matrix(jd_tt) * position);

    // Local apparent sidereal angle: sidereal time is a function of UT.
    const double gast_deg =
        apparent_sidereal_time_deg(jd_ut, nutation.dpsi_rad * kRadiansToDegrees, eps * kRadiansToDegrees);
    const double theta = (gast_deg + lon_deg) * kDegreesToRadians;

    const double phi = lat_deg * kDegreesToRadians;
    const double sin_phi = std::sin(phi), cos_phi = std::cos(phi);
    const double rn = kWgs84EquatorialRadiusKm / std::sqrt(1.0 - kWgs84EccentricitySquaredRounded * sin_phi * sin_phi);
    const Vec3 site{rn * cos_phi * std::cos(theta), rn * cos_phi * std::sin(theta),
                    rn * kWgs84OneMinusEccentricitySquared * sin_phi};
    const Vec3 r = v / kAstronomicalUnitKm - site / kAstronomicalUnitKm;

    const double dec = std::asin(clamp_unit(r.z / r.norm()));
    const double ra = std::atan2(r.y, r.x);
    const double hour_angle = theta - ra;
    const double altitude =
        std::asin(clamp_unit(std::cos(dec) * cos_phi * std::cos(hour_angle) + std::sin(dec) * sin_phi)) *
        kRadiansToDegrees;

    if (use_refraction && altitude > kRefractionFloorDeg) {
        return altitude + refraction_deg(altitude, pressure_mbar, temperature_c);
    }
    return altitude;
}

std::optional<double> find_sun_at_alt(const IEvaluator& sun, double jd_midnight, double lat_deg, double lon_deg,
                                      double target_alt, bool morning, double delta_t, const IEvaluator* earth) {
    const NutationSeriesScope one_series;
    const double t0 = morning ? jd_midnight : jd_midnight + kHalfDay;
    const double t1 = t0 + kHalfDay;
    auto altitude = [&](double jd_ut) {
        return target_topocentric_altitude(sun, jd_ut, lat_deg, lon_deg, kStandardPressureMbar,
                                           kStandardTemperatureC, false, delta_t, earth);
    };
    const double h0 = altitude(t0);
    const double h1 = altitude(t1);
    const bool bracketed = morning ? (h0 <= target_alt && target_alt <= h1) : (h1 <= target_alt && target_alt <= h0);
    if (!bracketed) {
        return std::nullopt;
    }
    return value_or_fallback(
        [&]() -> std::optional<double> {
            return refine_root([&](double jd_ut) { return altitude(jd_ut) - target_alt; }, t0, t1,
                               kSunCrossingToleranceDays, kSunCrossingMaxIterations);
        },
        []() -> std::optional<double> { return std::nullopt; });
}

}  // namespace ulvex::native
