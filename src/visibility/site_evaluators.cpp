/*
 * Produces celestial-frame states for a target seen from a rotating site and for a star described
 * by catalogue values. The constructors do the work that does not depend on time, namely the
 * Earth-fixed site vector and the star's local axes and unit conversions. compute_state then only
 * reads those members, so evaluations at different epochs do not influence one another.
 */
#include "visibility/site_evaluators.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "geometry/angles.hpp"
#include "geometry/constants.hpp"
#include "geometry/coordinates.hpp"
#include "geometry/wgs84.hpp"
#include "time/sidereal.hpp"
#include "time/time_constants.hpp"
#include "visibility/topocentric.hpp"

namespace ulvex::native {
namespace {

// Catalogue parallaxes at or below this (mas) count as none.
inline constexpr double kParallaxFloorMas = 1e-9;
// Stand-in distance for a star without parallax, a million light years: the
// Earth's orbit then shifts it by only about 3 microarcseconds.
inline constexpr double kDistanceWithoutParallaxKm = 9.4607e18;

}  // namespace

TopocentricEvaluator::TopocentricEvaluator(EvaluatorPtr inner, double latitude_deg, double longitude_deg,
                                           double elevation_m)
    : inner_(std::move(inner)),
      latitude_deg_(latitude_deg),
      longitude_deg_(longitude_deg),
      elevation_m_(elevation_m),
      site_earth_fixed_km_(geodetic_to_cartesian_wgs84(longitude_deg, latitude_deg, elevation_m)) {
    if (!inner_) {
        throw std::invalid_argument("TopocentricEvaluator requires an inner evaluator");
    }
    require_site(latitude_deg, longitude_deg, "latitude_deg", "longitude_deg");
    if (!std::isfinite(elevation_m)) {
        throw std::invalid_argument("elevation_m must be finite");
    }
}

StateVector TopocentricEvaluator::compute_state(double t) const {
    const StateVector target = inner_->evaluate(t);
    const double g = greenwich_mean_sidereal_time_deg(t) * kDegreesToRadians;
    const double cg = std::cos(g), sg = std::sin(g);
    const Vec3& s = site_earth_fixed_km_;
    const double x = s.x * cg - s.y * sg;
    const double y = s.x * sg + s.y * cg;

    StateVector out;
    out[0] = target[0] - x;
    out[1] = target[1] - y;
    out[2] = target[2] - s.z;
    // The site moves at (-rate * y, rate * x, 0), so subtracting its velocity adds rate * y here
    // and takes off rate * x below. The rotated x and y are needed, not the Earth-fixed ones: a
    // site at x = 6378 km, y = 0 moves at about 40184 km per day along +y.
    out[3] = target[3] + kEarthRotationRateRadPerDay * y;
    out[4] = target[4] - kEarthRotationRateRadPerDay * x;
    out[5] = target[5];
    return out;
}

FixedStarEvaluator::FixedStarEvaluator(double ra_deg, double dec_deg, double pmra_mas, double pmdec_mas,
                                       double parallax_mas, double rv_km_per_s)
    : ra_rad_(ra_deg * kDegreesToRadians),
      dec_rad_(dec_deg * kDegreesToRadians),
      pmra_rad_per_year_(pmra_mas * kArcsecondsToRadians / 1000.0),
      pmdec_rad_per_year_(pmdec_mas * kArcsecondsToRadians / 1000.0),
      parallax_mas_(parallax_mas),
      rv_km_per_s_(rv_km_per_s) {
    const double ca = std::cos(ra_rad_), sa = std::sin(ra_rad_);
    const double cd = std::cos(dec_rad_), sd = std::sin(dec_rad_);
    // Direction, east and north are orthogonal unit vectors; at right ascension and declination 0
    // they are the x, y and z axes. East has no cos dec factor and stays defined at the poles.
    direction_ = {ca * cd, sa * cd, sd};
    east_ = {-sa, ca, 0.0};
    north_ = {-ca * sd, -sa * sd, cd};
}

StateVector FixedStarEvaluator::compute_state(double t) const {
    const double years = (t - kJ2000JulianDate) / kDaysPerJulianYear;
    const Vec3 motion = east_ * pmra_rad_per_year_ + north_ * pmdec_rad_per_year_;
    Vec3 position;
    if (parallax_mas_ > kParallaxFloorMas) {
        // 1000 / parallax is the distance in parsecs, and a parsec is kArcsecondsPerRadian
        // astronomical units: 100 mas gives 10 pc, about 2.06 million au.
        const double distance_km = (1000.0 / parallax_mas_) * kArcsecondsPerRadian * kAstronomicalUnitKm;
        const double radial_km_per_year = kSecondsPerJulianYear * rv_km_per_s_;
        // The angular motion is scaled by the distance to give km per year before the radial part
        // is added.
        position = direction_ * distance_km + (motion * distance_km + direction_ * radial_km_per_year) * years;
    } else {
        position = (direction_ + motion * years) * kDistanceWithoutParallaxKm;
    }
    // Elements 3 to 5 are left as a new StateVector holds them.
    StateVector out;
    out[0] = position.x;
    out[1] = position.y;
    out[2] = position.z;
    return out;
}

}  // namespace ulvex::native
