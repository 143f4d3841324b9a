// Angle units and the small operations on angles: reduction to a range, the
// clamp of a cosine or sine before acos/asin, and the angular radius of a sphere.
//
// Each reduction is written in one exact form and its callers choose the form
// their formula is defined with. The forms are not interchangeable: fmod is exact,
// while x - P floor(x / P) rounds twice and drifts from it once x is a few
// periods out; a tiny negative x can round up to P itself in both. Non-finite
// input gives NaN (infinities) or passes through (NaN).
#pragma once

#include <algorithm>
#include <cmath>

namespace ulvex::native {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kDegreesPerTurn = 360.0;
inline constexpr double kDegreesToRadians = 0.017453292519943295;
inline constexpr double kRadiansToDegrees = 57.29577951308232;
// One arcsecond in radians (pi / 648000).
inline constexpr double kArcsecondsToRadians = 4.84813681109536e-6;
// One microarcsecond in radians.
inline constexpr double kMicroarcsecondsToRadians = 4.84813681109536e-12;
// Arcseconds per radian, also astronomical units per parsec.
inline constexpr double kArcsecondsPerRadian = 206264.80624709636;
inline constexpr double kArcsecondsPerDegree = 3600.0;

// x - period floor(x / period): [0, period], where period itself comes from a
// tiny negative x.
inline double reduce_by_floor(double x, double period) { return x - period * std::floor(x / period); }

// The floating remainder fmod(x, period), plus period when negative: [0, period],
// where period itself comes from a tiny negative x. For |x| < period this is x,
// plus period when negative.
inline double reduce_by_remainder(double x, double period) {
    double r = std::fmod(x, period);
    if (r < 0.0) {
        r += period;
    }
    return r;
}

// reduce_by_remainder with a result rounded up to period taken as 0: [0, period).
inline double reduce_by_remainder_half_open(double x, double period) {
    const double r = reduce_by_remainder(x, period);
    return r >= period ? 0.0 : r;
}

// lambda - 360 floor(lambda / 360), a result rounded up to 360 taken as 0, so in
// [0, 360) for finite input. Far out (a polynomial in time evaluated millions of
// years away) the floor form rounds outside the range; the exact remainder then
// gives the angle instead, so no finite input leaves [0, 360).
inline double wrap_degrees_360(double angle_deg) {
    // An arctangent's degrees, the common case, without the division: in
    // [0, 360) the floor form gives the angle itself (-0 as +0), in [-360, 0)
    // the angle plus 360 (its quotient's floor is -1), rounded once as here.
    if (angle_deg >= 0.0 && angle_deg < kDegreesPerTurn) {
        return angle_deg + 0.0;
    }
    if (angle_deg < 0.0 && angle_deg >= -kDegreesPerTurn) {
        const double shifted = angle_deg + kDegreesPerTurn;
        return shifted >= kDegreesPerTurn ? 0.0 : shifted;
    }
    const double wrapped = reduce_by_floor(angle_deg, kDegreesPerTurn);
    if (!(wrapped >= 0.0 && wrapped <= kDegreesPerTurn) && std::isfinite(angle_deg)) {
        return reduce_by_remainder_half_open(angle_deg, kDegreesPerTurn);
    }
    return wrapped >= kDegreesPerTurn ? 0.0 : wrapped;
}

// fmod(x, period) moved by one period into (-period / 2, period / 2]. Exact, like
// the remainder, so it equals repeated subtraction wherever that terminates.
inline double reduce_by_remainder_signed(double x, double period) {
    const double r = std::fmod(x, period);
    const double half = 0.5 * period;
    if (r > half) {
        return r - period;
    }
    if (r <= -half) {
        return r + period;
    }
    return r;
}

// std::fmod(x, period) bit for bit, for a period whose whole multiples below
// 2^26 periods are exact (a whole number of degrees: a sign's 30 for a longitude
// in [0, 360)), without fmod's loop where x is positive and less than 2^26
// periods; fmod itself elsewhere. With k the rounded quotient's floor, period k
// lies within a factor 2 of x for k >= 1, so x - period k is exact (Sterbenz); a
// quotient rounded up to the next whole number leaves a negative remainder, and
// adding period back gives the exact remainder, which is representable, so the
// sum is exact too.
inline double remainder_of_few_periods(double x, double period) {
    const double k = std::floor(x / period);
    if (!(k > 0.0 && k < 0x1p26)) {
        return k == 0.0 ? x : std::fmod(x, period);
    }
    const double r = x - period * k;
    return r < 0.0 ? r + period : r;
}

// reduce_by_remainder_signed(x, period) bit for bit, by remainder_of_few_periods.
inline double reduce_few_periods_signed(double x, double period) {
    const double r = remainder_of_few_periods(x, period);
    const double half = 0.5 * period;
    if (r > half) {
        return r - period;
    }
    if (r <= -half) {
        return r + period;
    }
    return r;
}

// Reduction into (-180, 180] by the exact remainder: the value repeated steps of
// 360 reach wherever those steps are exact (|x| below 2^56), at constant cost
// however far out x is, where the steps would take minutes from 1e13 and never
// end from about 4.6e18; non-finite input is returned as given.
inline double wrap180(double x) {
    if (!std::isfinite(x)) {
        return x;
    }
    return reduce_by_remainder_signed(x, kDegreesPerTurn);
}

// x clamped to [-1, 1] before an arcsine or arccosine; NaN stays NaN.
inline double clamp_unit(double x) { return std::clamp(x, -1.0, 1.0); }

// Angular radius in degrees of a sphere of radius `radius` at centre distance
// `distance` (same unit): asin of the clamped ratio, 90 inside the sphere.
inline double angular_radius_deg(double radius, double distance) {
    return std::asin(clamp_unit(radius / distance)) * kRadiansToDegrees;
}

}  // namespace ulvex::native
