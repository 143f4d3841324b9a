/*
 * Works out a solar eclipse at one site by reducing it to a function of time, the angular
 * separation of the two discs' centres as seen from there. Its minimum near the given epoch is the
 * maximum eclipse, and the disc sizes at that instant decide the kind. Contacts are the roots,
 * before and after that minimum, of the separation less a sum or difference of semi-diameters. The
 * order is fixed: the outer contacts supply the search limits for the inner ones and the span over
 * which the Sun's altitude is sampled.
 */
#include "eclipse/local_solar_eclipse.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "eclipse/earth_rotation.hpp"
#include "eclipse/eclipse_arguments.hpp"
#include "eclipse/eclipse_constants.hpp"
#include "eclipse/syzygy_refinement.hpp"
#include "geometry/angles.hpp"
#include "geometry/coordinates.hpp"
#include "geometry/wgs84.hpp"

namespace ulvex::native {
namespace {

// Six hours, used twice: either side of jd_near for the maximum, then either side of the maximum
// for C1 and C4. Evaluations can therefore reach half a day from jd_near.
inline constexpr double kWindowSeconds = 0.25 * kSecondsPerDay;
inline constexpr double kToleranceSeconds = 1e-3;
// Contact functions are angles in radians; the Moon moves 1e-11 rad in about 4 us.
inline constexpr double kAngleTolerance = 1e-11;
// Sun altitudes sampled between C1 and C4 for the visibility verdict.
inline constexpr int kVisibilitySamples = 16;

struct Discs {
    double separation;   // of the centres, radians
    double sun;          // solar semi-diameter, radians
    double moon_mean;    // lunar semi-diameter, mean radius
    double moon_umbral;  // lunar semi-diameter, umbral radius
};

// Keeps references to the evaluators, so both must outlive it. The site and its horizon axes are
// stored Earth-fixed and stay constant; only the rotation depends on time.
class Site {
public:
    Site(const IEvaluator& sun, const IEvaluator& moon, double jd_near, double lat_deg, double lon_deg, double height_m,
         double delta_t_s)
        : sun_(sun),
          moon_(moon),
          rotation_(jd_near, delta_t_s),
          fixed_(geodetic_to_cartesian_wgs84(lon_deg, lat_deg, height_m)) {
        const double phi = lat_deg * kDegreesToRadians, lam = lon_deg * kDegreesToRadians;
        // Built from geodetic latitude, so this is the ellipsoid normal, not the direction from
        // the Earth's centre. At latitude 0, longitude 0 the axes are up (1,0,0), east (0,1,0),
        // north (0,0,1).
        up_ = {std::cos(phi) * std::cos(lam), std::cos(phi) * std::sin(lam), std::sin(phi)};
        east_ = {-std::sin(lam), std::cos(lam), 0.0};
        north_ = {-std::sin(phi) * std::cos(lam), -std::sin(phi) * std::sin(lam), std::cos(phi)};
    }

    Discs discs(double t) const {
        const Vec3 site = rotation_.to_celestial(fixed_, t);
        const Vec3 s = sun_.evaluate(t).position() - site;
        const Vec3 m = moon_.evaluate(t).position() - site;
        const double ds = s.norm(), dm = m.norm();
        // atan2 stays accurate near zero separation, where an arccosine loses small angles to
        // rounding, and the minimum search works right there.
        const double sep = std::atan2(s.cross(m).norm(), s.dot(m));
        return {sep, std::asin(kSolarRadiusKm / ds),
                std::asin(kLunarRadiusMeanEarthRadii * kWgs84EquatorialRadiusKm / dm),
                std::asin(kLunarRadiusUmbralEarthRadii * kWgs84EquatorialRadiusKm / dm)};
    }

    LocalContact contact(double t) const {
        const Vec3 site = rotation_.to_celestial(fixed_, t);
        const Vec3 s = rotation_.to_earth_fixed(sun_.evaluate(t).position() - site, t).unit();
        const double az = std::atan2(s.dot(east_), s.dot(north_)) * kRadiansToDegrees;
        // The clamp keeps rounding from pushing the sine past 1 and giving NaN. Azimuth is wrapped
        // to start at north, so -90 becomes 270.
        return {t, std::asin(clamp_unit(s.dot(up_))) * kRadiansToDegrees, az < 0.0 ? az + 360.0 : az};
    }

private:
    const IEvaluator& sun_;
    const IEvaluator& moon_;
    EarthRotation rotation_;
    Vec3 fixed_;
    Vec3 up_, east_, north_;
};

// Area of the solar disc covered by the lunar disc, as a fraction, for
// semi-diameters rs, rm and centre separation d (small angles: plane discs).
double obscured_fraction(double rs, double rm, double d) {
    if (d >= rs + rm) {
        return 0.0;
    }
    // One disc lies within the other. Concentric discs also return here, which keeps d = 0 out of
    // the divisions below. With rs = 1, rm = 0.9, d = 0.05 the result is 0.81.
    if (d <= std::fabs(rs - rm)) {
        return rm >= rs ? 1.0 : (rm * rm) / (rs * rs);
    }
    const double a = std::acos(std::clamp((d * d + rs * rs - rm * rm) / (2.0 * d * rs), -1.0, 1.0));
    const double b = std::acos(std::clamp((d * d + rm * rm - rs * rs) / (2.0 * d * rm), -1.0, 1.0));
    // The overlap is two circular segments with half-angles a and b. For rs = rm = d = 1 both are
    // 60 degrees, the area is 1.228 and the fraction 0.391.
    const double area = rs * rs * (a - std::sin(2.0 * a) / 2.0) + rm * rm * (b - std::sin(2.0 * b) / 2.0);
    return area / (kPi * rs * rs);
}

// An inner contact lies between the outer ones, so its bracket always holds.
LocalContact inner_contact(const Site& site, double t) {
    if (!std::isfinite(t)) {
        throw std::runtime_error("solar eclipse contacts are not bracketed near the maximum");
    }
    return site.contact(t);
}

}  // namespace

LocalSolarEclipse local_solar_eclipse(const IEvaluator* sun, const IEvaluator* moon, double jd_near,
                                      double latitude_deg, double longitude_deg, double height_m, double delta_t_s) {
    // These checks must precede Site, which is built from the dereferenced pointers.
    require_eclipse_evaluators(sun, moon);
    require_site(jd_near, latitude_deg, longitude_deg, height_m);
    require_delta_t(delta_t_s);
    const Site site(*sun, *moon, jd_near, latitude_deg, longitude_deg, height_m, delta_t_s);
    auto separation = [&](double t) { return site.discs(t).separation; };
    const double t_max = minimum_epoch(separation, jd_near, -kWindowSeconds, kWindowSeconds, kToleranceSeconds);
    const Discs at_max = site.discs(t_max);

    LocalSolarEclipse out;
    out.maximum = site.contact(t_max);
    out.moon_sun_diameter_ratio = at_max.moon_mean / at_max.sun;
    const double outer = at_max.sun + at_max.moon_mean;
    // Exact tangency counts as no eclipse, and so does a NaN separation. The contacts then stay
    // empty and magnitude and obscuration stay 0.
    if (!(at_max.separation < outer)) {
        out.kind = "none";
        out.visibility = "not visible";
        return out;
    }
    // For semi-diameters of 16 (Sun) and 15 (Moon) and a separation of 10, this gives 21 / 32 =
    // 0.656.
    out.magnitude = (outer - at_max.separation) / (2.0 * at_max.sun);
    out.obscuration = obscured_fraction(at_max.sun, at_max.moon_mean, at_max.separation);

    // Contacts: sign changes of separation minus the contact distance on each
    // side of the maximum.
    auto contacts = [&](auto distance, double lo_s, double hi_s) {
        // The semi-diameters are recomputed at each epoch because the distances change. The tests
        // on at_max make g negative at t_max before each call, so a root needs a positive g at the
        // far limit.
        auto g = [&](double t) {
            const Discs d = site.discs(t);
            return d.separation - distance(d);
        };
        return std::pair{root_epoch(g, t_max, lo_s, 0.0, kToleranceSeconds, kAngleTolerance),
                         root_epoch(g, t_max, 0.0, hi_s, kToleranceSeconds, kAngleTolerance)};
    };
    const auto [t1, t4] = contacts([](const Discs& d) { return d.sun + d.moon_mean; }, -kWindowSeconds, kWindowSeconds);
    if (!std::isfinite(t1) || !std::isfinite(t4)) {
        throw std::runtime_error("solar eclipse contacts are not bracketed near the maximum");
    }
    // At C1 and C4 the separation equals the sum of the semi-diameters, which exceeds their
    // difference, so these offsets bracket C2 and C3.
    const double lo_s = (t1 - t_max) * kSecondsPerDay, hi_s = (t4 - t_max) * kSecondsPerDay;
    out.kind = "partial";
    if (at_max.moon_umbral > at_max.sun && at_max.separation < at_max.moon_umbral - at_max.sun) {
        out.kind = "total";
        const auto [t2, t3] = contacts([](const Discs& d) { return d.moon_umbral - d.sun; }, lo_s, hi_s);
        out.c2 = inner_contact(site, t2);
        out.c3 = inner_contact(site, t3);
    } else if (at_max.moon_umbral < at_max.sun && at_max.separation < at_max.sun - at_max.moon_umbral) {
        out.kind = "annular";
        const auto [t2, t3] = contacts([](const Discs& d) { return d.sun - d.moon_umbral; }, lo_s, hi_s);
        out.c2 = inner_contact(site, t2);
        out.c3 = inner_contact(site, t3);
    }
    out.c1 = site.contact(t1);
    out.c4 = site.contact(t4);

    int above = 0;
    // Both ends are included, giving 17 instants. Over a 160-minute eclipse they fall 10 minutes
    // apart, which is the resolution of the verdict.
    for (int i = 0; i <= kVisibilitySamples; ++i) {
        const double t = t1 + (t4 - t1) * i / kVisibilitySamples;
        above += site.contact(t).sun_altitude_deg > 0.0 ? 1 : 0;
    }
    out.visibility = above == kVisibilitySamples + 1 ? "visible" : above > 0 ? "partly visible" : "not visible";
    return out;
}

}  // namespace ulvex::native
