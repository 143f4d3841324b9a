// Evaluators for observer-site geometry: a geocentric target seen from a point
// on the WGS-84 ellipsoid, and a star from catalogue astrometry.
//
// Both work in the evaluators' celestial frame (equatorial, J2000/ICRS axes),
// positions in kilometres, velocities in kilometres per day, epochs Julian dates.
#pragma once

#include "evaluators/evaluator.hpp"
#include "geometry/vec3.hpp"

namespace ulvex::native {

// Geocentric target minus the rotating site vector. The site is turned about the
// celestial pole by the mean sidereal angle (Earth rotation angle plus the IAU
// 2006 GMST polynomial) at the evaluation epoch itself, taken as UT; precession,
// nutation and polar motion are ignored. Velocity: the inner velocity minus the
// site's rotational velocity (rate 6.30038736 rad/day).
// Throws std::invalid_argument "TopocentricEvaluator requires an inner evaluator"
// when `inner` is empty, then "latitude_deg must be finite and in [-90, 90]",
// "longitude_deg must be finite" or "elevation_m must be finite".
class TopocentricEvaluator final : public IEvaluator {
public:
    // Geodetic latitude and east longitude in degrees, height above the
    // ellipsoid in metres.
    TopocentricEvaluator(EvaluatorPtr inner, double latitude_deg, double longitude_deg, double elevation_m);

protected:
    StateVector compute_state(double t) const override;

private:
    EvaluatorPtr inner_;
    double latitude_deg_;
    double longitude_deg_;
    double elevation_m_;
    Vec3 site_earth_fixed_km_;
};

// A star at its catalogue place for epoch J2000.0, moved linearly in time by its
// proper motion (and, with a parallax, its radial velocity). Right ascension and
// declination in degrees; proper motions in mas per Julian year, the one in right
// ascension along the east direction (already multiplied by cos dec); parallax
// in mas; radial velocity in km/s. A parallax at or below 1e-9 mas places the star
// at 9.4607e18 km and ignores the radial velocity. Velocity is always zero.
class FixedStarEvaluator final : public IEvaluator {
public:
    FixedStarEvaluator(double ra_deg, double dec_deg, double pmra_mas, double pmdec_mas, double parallax_mas,
                       double rv_km_per_s);

protected:
    StateVector compute_state(double t) const override;

private:
    double ra_rad_;
    double dec_rad_;
    double pmra_rad_per_year_;
    double pmdec_rad_per_year_;
    double parallax_mas_;
    double rv_km_per_s_;
    Vec3 direction_;
    Vec3 east_;
    Vec3 north_;
};

}  // namespace ulvex::native
