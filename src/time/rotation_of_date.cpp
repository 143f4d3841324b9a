/*
 * Builds the rotation from the GCRS to a frame of date as a chain of single-axis turns, with its
 * derivative per day. The shorter rotation_of_date overload fetches the series in force and hands
 * over to the other, which answers from a per-thread entry or calls compute_rotation. There the
 * polynomials and the interpolated nutation give each turn's angle and rate, and product
 * multiplies them out. true_obliquity_rad uses the same obliquity polynomial but bypasses the kept
 * entry.
 */
#include "time/rotation_of_date.hpp"

#include <cmath>
#include <memory>
#include <utility>

#include "geometry/angles.hpp"
#include "geometry/constants.hpp"
#include "time/nutation_interpolation.hpp"
#include "time/time_constants.hpp"

namespace ulvex::native {
namespace {

// Value and rate (per Julian century) of a quintic in T, arcseconds in, radians out.
struct AngleAndRate {
    double angle_rad;
    double rate_rad_per_century;
};

// Horner's scheme run for the polynomial and its derivative together. The rate starts at 5 c[5]
// and gains k c[k] at each step; c[0] has no derivative, so it joins the value alone after the
// loop. At t = 0 the psi_bar coefficients give -0.041775 arcseconds and 5038.481484 arcseconds per
// century, before conversion to radians.
AngleAndRate quintic(const double (&c)[6], double t) {
    double value = c[5];
    double rate = 5.0 * c[5];
    for (int k = 4; k >= 1; --k) {
        value = value * t + c[k];
        rate = rate * t + k * c[k];
    }
    value = value * t + c[0];
    return {value * kArcsecondsToRadians, rate * kArcsecondsToRadians};
}

// Fukushima-Williams bias-precession angles (IAU 2006) and the P03 mean obliquity.
constexpr double kGammaBar[6] = {-0.052928, 10.556378, 0.4932044, -0.00031238, -0.000002788, 0.0000000260};
constexpr double kPhiBar[6] = {84381.412819, -46.811016, 0.0511268, 0.00053289, -0.00000044, -0.0000000176};
constexpr double kPsiBar[6] = {-0.041775, 5038.481484, 1.5584175, -0.00018522, -0.000026452, -0.0000000148};
constexpr double kEpsA[6] = {84381.406, -46.836769, -0.0001831, 0.0020034, -0.000000576, -0.0000000434};

// A frame rotation about x (axis 0) or z (axis 2) and its derivative in the angle.
Mat3 rotation(int axis, double angle) { return axis == 0 ? Mat3::rot_x(angle) : Mat3::rot_z(angle); }

// Entries not set here belong to the axis itself and have zero derivative, so this relies on a new
// Mat3 starting at zero.
Mat3 rotation_derivative(int axis, double angle) {
    const double s = std::sin(angle), c = std::cos(angle);
    Mat3 d;
    if (axis == 0) {
        d(1, 1) = -s;
        d(1, 2) = c;
        d(2, 1) = -c;
        d(2, 2) = -s;
    } else {
        d(0, 0) = -s;
        d(0, 1) = c;
        d(1, 0) = -c;
        d(1, 1) = -s;
    }
    return d;
}

Mat3 scaled(const Mat3& m, double f) {
    Mat3 out;
    for (int i = 0; i < 9; ++i) {
        out.m[i] = m.m[i] * f;
    }
    return out;
}

Mat3 sum(const Mat3& a, const Mat3& b) {
    Mat3 out;
    for (int i = 0; i < 9; ++i) {
        out.m[i] = a.m[i] + b.m[i];
    }
    return out;
}

struct Factor {
    int axis;
    double angle_rad;
    double rate_rad_per_day;
};

// Product of the factors, leftmost first, and its derivative by the product rule
// when asked for; the matrix is formed the same way either way.
template <int N>
RotationOfDate product(const Factor (&f)[N], bool with_rate) {
    Mat3 r[N];
    Mat3 dr[N];
    for (int i = 0; i < N; ++i) {
        r[i] = rotation(f[i].axis, f[i].angle_rad);
        if (with_rate) {
            dr[i] = scaled(rotation_derivative(f[i].axis, f[i].angle_rad), f[i].rate_rad_per_day);
        }
    }
    RotationOfDate out{r[N - 1], with_rate ? dr[N - 1] : Mat3{}};
    for (int i = N - 2; i >= 0; --i) {
        // The rate must be updated before the matrix: (r M)' = r M' + r' M needs M as the product
        // of the factors to the right, without r[i].
        if (with_rate) {
            out.rate_per_day = sum(r[i] * out.rate_per_day, dr[i] * out.matrix);
        }
        out.matrix = r[i] * out.matrix;
    }
    return out;
}

RotationOfDate compute_rotation(const std::shared_ptr<const NutationSeries>& series, FrameOfDate frame, double jd_tt1,
                                double jd_tt2, bool with_rate) {
    const NutationAnglesAndRates n = interpolated_nutation_2000a(series, jd_tt1, jd_tt2);
    // Taking J2000 off the large first part before adding the second keeps the low digits of a
    // split date.
    const double t = ((jd_tt1 - kJ2000JulianDate) + jd_tt2) / kDaysPerJulianCentury;
    const AngleAndRate gamma = quintic(kGammaBar, t);
    const AngleAndRate phi = quintic(kPhiBar, t);
    const AngleAndRate psi = quintic(kPsiBar, t);
    // Polynomial rates are per century and nutation rates per day, hence the division: 5038.48
    // arcseconds per century is about 0.138 per day. The minus sign covers angle and rate alike.
    const Factor psi_true{2, -(psi.angle_rad + n.dpsi_rad),
                          -(psi.rate_rad_per_century / kDaysPerJulianCentury + n.dpsi_rate_rad_per_day)};
    const Factor phi_bar{0, phi.angle_rad, phi.rate_rad_per_century / kDaysPerJulianCentury};
    const Factor gamma_bar{2, gamma.angle_rad, gamma.rate_rad_per_century / kDaysPerJulianCentury};
    if (frame == FrameOfDate::kTrueEcliptic) {
        const Factor factors[3] = {psi_true, phi_bar, gamma_bar};
        return product(factors, with_rate);
    }
    const AngleAndRate eps = quintic(kEpsA, t);
    const Factor eps_true{0, -(eps.angle_rad + n.deps_rad),
                          -(eps.rate_rad_per_century / kDaysPerJulianCentury + n.deps_rate_rad_per_day)};
    const Factor factors[4] = {eps_true, psi_true, phi_bar, gamma_bar};
    return product(factors, with_rate);
}

// The last rotation this thread formed. It holds its series, so no other series
// can take that address while the entry lives.
struct LastRotation {
    std::shared_ptr<const NutationSeries> series;
    // Requests for kGcrs return before the lookup, so a fresh entry with this value matches none.
    FrameOfDate frame = FrameOfDate::kGcrs;
    double jd_tt1 = 0.0;
    double jd_tt2 = 0.0;
    bool with_rate = false;
    RotationOfDate rotation;
};

}  // namespace

RotationOfDate rotation_of_date(FrameOfDate frame, double jd_tt1, double jd_tt2, bool with_rate) {
    if (frame == FrameOfDate::kGcrs) {
        return {Mat3::identity(), Mat3{}};
    }
    require_nutation_epoch(jd_tt1, jd_tt2);
    return rotation_of_date(nutation_series_in_force(), frame, jd_tt1, jd_tt2, with_rate);
}

RotationOfDate rotation_of_date(const std::shared_ptr<const NutationSeries>& series, FrameOfDate frame, double jd_tt1,
                                double jd_tt2, bool with_rate) {
    if (frame == FrameOfDate::kGcrs) {
        return {Mat3::identity(), Mat3{}};
    }
    require_nutation_epoch(jd_tt1, jd_tt2);
    thread_local LastRotation last;
    // The date parts are compared exactly and separately, so the same epoch split differently is
    // computed again. An entry formed without a rate cannot serve a request that needs one.
    if (last.series == series && last.frame == frame && last.jd_tt1 == jd_tt1 && last.jd_tt2 == jd_tt2 &&
        (last.with_rate || !with_rate)) {
        return last.rotation;
    }
    const RotationOfDate r = compute_rotation(series, frame, jd_tt1, jd_tt2, with_rate);
    last = {series, frame, jd_tt1, jd_tt2, with_rate, r};
    return r;
}

double true_obliquity_rad(double jd_tt1, double jd_tt2) {
    const NutationAnglesAndRates n = interpolated_nutation_2000a(jd_tt1, jd_tt2);
    const double t = ((jd_tt1 - kJ2000JulianDate) + jd_tt2) / kDaysPerJulianCentury;
    return quintic(kEpsA, t).angle_rad + n.deps_rad;
}

}  // namespace ulvex::native
