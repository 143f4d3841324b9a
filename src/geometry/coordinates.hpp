// Conversions between spherical angles (degrees), Cartesian Vec3, WGS-84 geodetic
// sites and ecliptic/equatorial angles, plus the angle between two vectors and
// the relativistic aberration of a direction. Pure functions; non-finite inputs
// propagate, zero vectors give zeros.
#pragma once

#include <utility>

#include "geometry/vec3.hpp"

namespace ulvex::native {

// x = d cos(lat) cos(lon), y = d cos(lat) sin(lon), z = d sin(lat).
Vec3 spherical_to_vec3(double lon_deg, double lat_deg, double dist);

// (longitude, latitude, distance) in degrees; the longitude wrapped to [0, 360)
// when `wrap_to_positive`, else left in (-180, 180]. The zero vector gives zeros.
Vec3 vec3_to_spherical(const Vec3& v, bool wrap_to_positive);

// Earth-fixed position (km) of a site at east longitude, geodetic latitude
// (degrees) and height above the WGS-84 ellipsoid (metres).
Vec3 geodetic_to_cartesian_wgs84(double lon_deg, double lat_deg, double elevation_m);

// (ra, dec) in degrees, ra in [0, 360), for ecliptic (lon, lat) and obliquity.
std::pair<double, double> ecliptic_to_equatorial(double lon_deg, double lat_deg, double obliquity_deg);
// (lon, lat) in degrees, lon in [0, 360), for equatorial (ra, dec) and obliquity.
std::pair<double, double> equatorial_to_ecliptic(double ra_deg, double dec_deg, double obliquity_deg);

// Angle between two vectors in degrees (arccosine of the clamped cosine); 0 when
// either vector is zero.
double angular_separation_deg(const Vec3& a, const Vec3& b);

// Direction of `xyz` aberrated by an observer velocity in km/day (special
// relativity, the form of the IERS Conventions), returned at the input length.
// Lengths below 1e-10 are returned unchanged; speeds at or above light give NaN.
Vec3 apply_aberration_velocity(const Vec3& xyz, const Vec3& velocity_km_per_day);

}  // namespace ulvex::native
