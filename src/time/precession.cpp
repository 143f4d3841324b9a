#include "time/precession.hpp"

#include <cmath>

#include "geometry/angles.hpp"
#include "time/frame_bias.hpp"
#include "time/obliquity.hpp"
#include "time/time_constants.hpp"

namespace ulvex::native {
namespace {

// The IAU 2006 polynomials hold to the milliarcsecond over a few millennia; past
// 50 centuries the long-term series take over.
inline constexpr double kIau2006SpanCenturies = 50.0;

// Obliquity of the ecliptic at J2000, 84381.406 arcsec (IAU 2006).
inline constexpr double kSinObliquityJ2000 = 0.397776969112606;
inline constexpr double kCosObliquityJ2000 = 0.9174821430652418;

// Vondrak, Capitaine & Wallace (2011), Table 1 (ecliptic pole P_A, Q_A) and
// Table 2 (equator pole X, Y): polynomial coefficients in arcseconds for
// T^0..T^3, then periodic terms {period in centuries, C_P, C_Q, S_P, S_Q} and
// {period, C_X, C_Y, S_X, S_Y} in arcseconds.
inline constexpr double kEclipticPolynomial[2][4] = {
    {5851.607687, -0.1189000, -0.00028913, 0.000000101},
    {-1600.886300, 1.1689818, -0.00000020, -0.000000437},
};
inline constexpr double kEclipticPeriodic[8][5] = {
    {708.15, -5486.751211, -684.661560, 667.666730, -5523.863691},
    {2309.00, -17.127623, 2446.283880, -2354.886252, -549.747450},
    {1620.00, -617.517403, 399.671049, -428.152441, -310.998056},
    {492.20, 413.442940, -356.652376, 376.202861, 421.535876},
    {1183.00, 78.614193, -186.387003, 184.778874, -36.776172},
    {622.00, -180.732815, -316.800070, 335.321713, -145.278396},
    {882.00, -87.676083, 198.296701, -185.138669, -34.744450},
    {547.00, 46.140315, 101.135679, -120.972830, 22.885731},
};
inline constexpr double kEquatorPolynomial[2][4] = {
    {5453.282155, 0.4252841, -0.00037173, -0.000000152},
    {-73750.930350, -0.7675452, -0.00018725, 0.000000231},
};
inline constexpr double kEquatorPeriodic[14][5] = {
    {256.75, -819.940624, 75004.344875, 81491.287984, 1558.515853},
    {708.15, -8444.676815, 624.033993, 787.163481, 7774.939698},
    {274.20, 2600.009459, 1251.136893, 1251.296102, -2219.534038},
    {241.45, 2755.175630, -1102.212834, -1257.950837, -2523.969396},
    {2309.00, -167.659835, -2660.664980, -2966.799730, 247.850422},
    {492.20, 871.855056, 699.291817, 639.744522, -846.485643},
    {396.10, 44.769698, 153.167220, 131.600209, -1393.124055},
    {288.90, -512.313065, -950.865637, -445.040117, 368.526116},
    {231.10, -819.415595, 499.754645, 584.522874, 749.045012},
    {1610.00, -538.071099, -145.188210, -89.756563, 444.704518},
    {620.00, -189.793622, 558.116553, 524.429630, 235.934465},
    {157.87, -402.922932, -23.923029, -13.549067, 374.049623},
    {220.30, 179.516345, -165.405086, -210.157124, -171.330180},
    {1200.00, -9.814756, 9.344131, -44.919798, -22.899655},
};

// Sum of the periodic and polynomial parts of one pole's two coordinates, in
// radians.
template <std::size_t N>
void long_term_series(double t, const double (&polynomial)[2][4], const double (&periodic)[N][5], double& a,
                      double& b) {
    a = 0.0;
    b = 0.0;
    const double w = kTwoPi * t;
    for (const auto& term : periodic) {
        const double arg = w / term[0];
        const double s = std::sin(arg), c = std::cos(arg);
        a += c * term[1] + s * term[3];
        b += c * term[2] + s * term[4];
    }
    double power = 1.0;
    for (int i = 0; i < 4; ++i) {
        a += polynomial[0][i] * power;
        b += polynomial[1][i] * power;
        power *= t;
    }
    a *= kArcsecondsToRadians;
    b *= kArcsecondsToRadians;
}

// Direction cosine completing a unit vector; clamped at zero so that a pole far
// outside the model's span degrades to a finite vector instead of NaN.
double completing_cosine(double a, double b) {
    const double w = 1.0 - a * a - b * b;
    return w < 0.0 ? 0.0 : std::sqrt(w);
}

Mat3 iau2006_bias_precession(double t) {
    const double t2 = t * t, t3 = t2 * t, t4 = t3 * t, t5 = t4 * t;
    const double gamma_bar = -0.052928 + 10.556378 * t + 0.4932044 * t2 - 3.1238e-4 * t3 - 2.788e-6 * t4 + 2.6e-8 * t5;
    const double phi_bar = 84381.412819 - 46.811016 * t + 0.0511268 * t2 + 5.3289e-4 * t3 - 4.4e-7 * t4 - 1.76e-8 * t5;
    const double psi_bar =
        -0.041775 + 5038.481484 * t + 1.5584175 * t2 - 1.8522e-4 * t3 - 2.6452e-5 * t4 - 1.48e-8 * t5;
    const double eps_a = mean_obliquity_p03_deg(kJ2000JulianDate + t * kDaysPerJulianCentury) * kDegreesToRadians;
    return Mat3::rot_x(-eps_a) * Mat3::rot_z(-psi_bar * kArcsecondsToRadians) *
           Mat3::rot_x(phi_bar * kArcsecondsToRadians) * Mat3::rot_z(gamma_bar * kArcsecondsToRadians);
}

Mat3 long_term_bias_precession(double t) {
    const Vec3 equator_pole = long_term_equator_pole(t);
    const Vec3 ecliptic_pole = long_term_ecliptic_pole(t);
    const Vec3 equinox = equator_pole.cross(ecliptic_pole).unit();
    const Vec3 middle = equator_pole.cross(equinox);
    const Vec3 rows[3] = {equinox, middle, equator_pole};

    // Frame bias folded in on the right, to first order (the model's own
    // bias-inclusive form).
    const double dx = kFrameBiasXi0Rad, de = kFrameBiasEta0Rad, dr = kFrameBiasDAlpha0Rad;
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
        const double r0 = rows[i].x, r1 = rows[i].y, r2 = rows[i].z;
        r(i, 0) = r0 - r1 * dr + r2 * dx;
        r(i, 1) = r0 * dr + r1 + r2 * de;
        r(i, 2) = -r0 * dx - r1 * de + r2;
    }
    return r;
}

}  // namespace

Vec3 long_term_ecliptic_pole(double t) {
    double p = 0.0, q = 0.0;
    long_term_series(t, kEclipticPolynomial, kEclipticPeriodic, p, q);
    const double w = completing_cosine(p, q);
    return {p, -q * kCosObliquityJ2000 - w * kSinObliquityJ2000, -q * kSinObliquityJ2000 + w * kCosObliquityJ2000};
}

Vec3 long_term_equator_pole(double t) {
    double x = 0.0, y = 0.0;
    long_term_series(t, kEquatorPolynomial, kEquatorPeriodic, x, y);
    return {x, y, completing_cosine(x, y)};
}

Mat3 bias_precession_matrix(double jd_tt) {
    const double t = (jd_tt - kJ2000JulianDate) / kDaysPerJulianCentury;
    if (std::fabs(t) <= kIau2006SpanCenturies) {
        return iau2006_bias_precession(t);
    }
    return long_term_bias_precession(t);
}

}  // namespace ulvex::native
