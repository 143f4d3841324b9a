// The Moon's shadow at one instant and where its axis meets the Earth.
//
// Inputs are apparent geocentric positions of the Sun and the Moon in km in the
// true equator and equinox of date (its z axis is the Earth's rotation axis, on
// which the ellipsoid is built; polar motion is ignored). The shadow axis runs
// from the Sun through the Moon; the axial coordinate w of a point is its
// distance downstream of the Moon's centre along it. The cones are tangent to
// the solar sphere (kSolarRadiusKm) and to a lunar sphere of the radius given.
#pragma once

#include "geometry/vec3.hpp"

namespace ulvex::native {

struct LunarShadow {
    Vec3 sun;            // geocentric Sun, km
    Vec3 moon;           // geocentric Moon, km
    Vec3 axis;           // unit vector Sun -> Moon
    double sun_moon_km;  // |moon - sun|

    LunarShadow(const Vec3& sun_km, const Vec3& moon_km);

    // Axial coordinate of p (km downstream of the Moon's centre).
    double axial(const Vec3& p) const { return (p - moon).dot(axis); }
    // Distance of p from the axis, km.
    double axis_distance(const Vec3& p) const;
    // Component of the Earth's centre's offset from the axis: the vector from the
    // axis to the Earth's centre, negated, i.e. where the axis crosses the plane
    // through the Earth's centre perpendicular to it (the fundamental plane).
    Vec3 fundamental_plane_crossing() const;
    // Radius of the penumbral cone at axial coordinate w for a Moon of radius
    // moon_radius_km.
    double penumbral_radius(double w, double moon_radius_km) const;
    // Signed radius of the umbral cone at w: positive inside the umbra (before
    // the vertex), negative beyond it, where its magnitude is the antumbra's.
    double umbral_radius(double w, double moon_radius_km) const;
};

// Where the shadow axis meets the WGS-84 ellipsoid.
struct AxisOnEarth {
    // Distance of the axis from the centre in the frame where the ellipsoid is the
    // unit sphere: below 1 the axis meets the Earth (a central phase).
    double scaled_distance;
    // The sunward point where the axis meets the ellipsoid (central), else the
    // point of the Earth's limb seen along the axis that lies nearest to it.
    Vec3 point;
    bool central() const { return scaled_distance < 1.0; }
};

AxisOnEarth axis_on_earth(const LunarShadow& shadow);

// Outward normal of the ellipsoid at a point on it (unit vector).
Vec3 ellipsoid_normal(const Vec3& p);

// Geodetic latitude (degrees) of a point on the ellipsoid.
double geodetic_latitude_deg(const Vec3& p);

}  // namespace ulvex::native
