#include "ephemeris/two_body.hpp"

#include <cmath>

#include "geometry/angles.hpp"

namespace ulvex::native {
namespace {

// Stumpff functions c2(z) = (1 - cos sqrt z) / z and c3(z) = (sqrt z - sin sqrt z)
// / sqrt(z)^3 (hyperbolic forms for z < 0). Near zero the closed forms cancel,
// so their series are summed instead; below |z| = 1 sixteen terms leave less
// than an ulp.
void stumpff(double z, double& c2, double& c3) {
    if (std::fabs(z) < 1.0) {
        double term2 = 0.5;
        double term3 = 1.0 / 6.0;
        c2 = term2;
        c3 = term3;
        for (int k = 1; k < 16; ++k) {
            term2 *= -z / ((2.0 * k + 1.0) * (2.0 * k + 2.0));
            term3 *= -z / ((2.0 * k + 2.0) * (2.0 * k + 3.0));
            c2 += term2;
            c3 += term3;
        }
        return;
    }
    if (z > 0.0) {
        const double s = std::sqrt(z);
        c2 = (1.0 - std::cos(s)) / z;
        c3 = (s - std::sin(s)) / (z * s);
    } else {
        const double s = std::sqrt(-z);
        c2 = (std::cosh(s) - 1.0) / -z;
        c3 = (std::sinh(s) - s) / (-z * s);
    }
}

}  // namespace

void propagate_two_body(double gm, const double* state6, double dt, double* out6) {
    const double* r0 = state6;
    const double* v0 = state6 + 3;
    if (dt == 0.0) {
        for (int k = 0; k < 6; ++k) {
            out6[k] = state6[k];
        }
        return;
    }
    const double r0n = std::sqrt(r0[0] * r0[0] + r0[1] * r0[1] + r0[2] * r0[2]);
    const double v0sq = v0[0] * v0[0] + v0[1] * v0[1] + v0[2] * v0[2];
    const double rv = r0[0] * v0[0] + r0[1] * v0[1] + r0[2] * v0[2];
    const double sqrt_gm = std::sqrt(gm);
    // Reciprocal semi-major axis: positive for ellipses.
    const double alpha = 2.0 / r0n - v0sq / gm;
    if (alpha > 0.0) {
        const double period = kTwoPi / (sqrt_gm * alpha * std::sqrt(alpha));
        if (std::fabs(dt) > period) {
            dt = std::fmod(dt, period);
        }
    }
    const double sigma = rv / sqrt_gm;
    const double beta = 1.0 - alpha * r0n;
    // Kepler's equation in the universal variable x: its left side grows with x
    // at the rate r(x) > 0, so a bracket found by doubling and a Newton step kept
    // inside it always converge.
    const auto kepler = [&](double x, double& rate, double& c2, double& c3) {
        const double x2 = x * x;
        stumpff(alpha * x2, c2, c3);
        rate = x2 * c2 * beta + sigma * x * (1.0 - alpha * x2 * c3) + r0n;
        return sigma * x2 * c2 + beta * x2 * x * c3 + r0n * x - sqrt_gm * dt;
    };
    double rate = 0.0;
    double c2 = 0.0;
    double c3 = 0.0;
    const double guess = sqrt_gm * dt * (alpha > 0.0 ? alpha : 1.0 / r0n);
    double lo = 0.0;
    double hi = guess;
    for (int i = 0; i < 200 && (dt > 0.0 ? kepler(hi, rate, c2, c3) < 0.0 : kepler(hi, rate, c2, c3) > 0.0); ++i) {
        lo = hi;
        hi *= 2.0;
    }
    if (lo > hi) {
        const double t = lo;
        lo = hi;
        hi = t;
    }
    double x = 0.5 * (lo + hi);
    for (int i = 0; i < 200; ++i) {
        const double f = kepler(x, rate, c2, c3);
        if (f == 0.0) {
            break;
        }
        (f < 0.0 ? lo : hi) = x;
        double next = x - f / rate;
        if (!(next > lo && next < hi)) {
            next = 0.5 * (lo + hi);
        }
        if (next == x || lo >= hi) {
            break;
        }
        x = next;
    }
    kepler(x, rate, c2, c3);
    const double x2 = x * x;
    const double f = 1.0 - x2 * c2 / r0n;
    const double g = dt - x2 * x * c3 / sqrt_gm;
    const double fdot = sqrt_gm * x * (alpha * x2 * c3 - 1.0) / (rate * r0n);
    const double gdot = 1.0 - x2 * c2 / rate;
    for (int k = 0; k < 3; ++k) {
        out6[k] = f * r0[k] + g * v0[k];
        out6[k + 3] = fdot * r0[k] + gdot * v0[k];
    }
}

}  // namespace ulvex::native
