// Local minimum of a scalar function of time on a closed interval: Brent's
// parabolic interpolation with golden-section steps.
//
// The searched function is a copyable callable passed by value, so the same
// code serves Python callables and native evaluator lambdas; exceptions it throws
// propagate unchanged. Running out of iterations is never an error: the current
// estimate is returned. No state is kept between calls.
//
// The iteration rules (stopping tests, exchange rules, evaluation order) are
// fixed: callers rely on the exact number and order of function evaluations,
// since one evaluation may be a full ephemeris lookup.
#pragma once

#include <cmath>

namespace ulvex::native {

namespace detail {

// Golden-section fraction (3 - sqrt(5)) / 2.
inline constexpr double kGoldenSectionFraction = 0.3819660112501051;

}  // namespace detail

// Brent's bounded minimiser (parabolic interpolation with golden-section steps)
// on [a, b]; returns the abscissa of a local minimum, never the value. Needs no
// bracket and never throws of its own. Evaluates f once plus once per iteration;
// with max_iter <= 0 returns the first golden point a + 0.381966...(b - a), as it
// does at once when a > b.
template <class F>
double brent_minimize(F f, double a, double b, double tol = 1e-12, int max_iter = 100) {
    constexpr double golden = detail::kGoldenSectionFraction;
    double x = a + golden * (b - a);
    double w = x;
    double v = x;
    double fx = f(x);
    double fw = fx;
    double fv = fx;
    double d = 0.0;
    double e = 0.0;
    for (int iter = 0; iter < max_iter; ++iter) {
        const double xm = (a + b) / 2.0;
        const double tol1 = tol * std::abs(x) + tol / 10.0;
        const double tol2 = 2.0 * tol1;
        if (std::abs(x - xm) <= tol2 - (b - a) / 2.0) {
            return x;
        }
        bool golden_step = true;
        if (std::abs(e) > tol1) {
            const double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0) {
                p = -p;
            }
            q = std::abs(q);
            const bool rejected = std::abs(p) >= std::abs(q * e / 2.0) || p <= q * (a - x) || p >= q * (b - x);
            if (!rejected) {
                golden_step = false;
                e = d;
                d = p / q;
                const double u = x + d;
                // Never evaluate closer than tol2 to an end of the interval.
                if (u - a < tol2 || b - u < tol2) {
                    d = xm - x >= 0.0 ? tol1 : -tol1;
                }
            }
        }
        if (golden_step) {
            e = x >= xm ? a - x : b - x;
            d = golden * e;
        }
        const double u = x + d;
        const double fu = f(u);
        if (fu <= fx) {
            if (u >= x) {
                a = x;
            } else {
                b = x;
            }
            v = w;
            fv = fw;
            w = x;
            fw = fx;
            x = u;
            fx = fu;
        } else {
            if (u < x) {
                a = u;
            } else {
                b = u;
            }
            if (fu <= fw || w == x) {
                v = w;
                fv = fw;
                w = u;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    return x;
}

}  // namespace ulvex::native
