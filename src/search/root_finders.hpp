// One-dimensional root finding, minimisation and grid scans over a scalar
// function of time, plus the fixed-point light-time iteration.
//
// Every function takes the searched function as a copyable callable passed by
// value (double -> double; double -> Vec3 for light time), so the same code
// serves Python callables and native evaluator lambdas. Exceptions thrown by the
// callable propagate unchanged. Running out of iterations is never an error: the
// current estimate is returned. No state is kept between calls.
//
// The iteration rules (stopping tests, exchange rules, evaluation order) are
// fixed: callers rely on the exact number and order of function evaluations,
// since one evaluation may be a full ephemeris lookup.
#pragma once

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <exception>
#include <vector>

#include "geometry/constants.hpp"
#include "geometry/vec3.hpp"

namespace ulvex::native {

// Throws std::invalid_argument(name + " must be positive and finite") unless
// 0 < step < infinity (NaN is rejected).
inline void require_positive_step(double dt, const char* name) {
    if (!(dt > 0.0) || !std::isfinite(dt)) {
        throw std::invalid_argument(std::string(name) + " must be positive and finite");
    }
}

namespace detail {

// Golden-section fraction (3 - sqrt(5)) / 2.
inline constexpr double kGoldenSectionFraction = 0.3819660112501051;

// The scans build their grid by repeated addition; far from zero a step below
// half an ulp of the epoch leaves the grid where it is and the scan would never
// end, so that is reported instead.
inline void require_grid_advance(double next, double current) {
    if (!(next > current)) {
        throw std::invalid_argument("dt is too small to advance the grid at this epoch");
    }
}

// Checked before a grid scan samples anything. An infinite or NaN end would make
// the scan run forever (or never stop comparing against NaN), so both ends are
// required finite.
inline void require_scan_grid(double a, double b, double dt) {
    require_positive_step(dt, "dt");
    if (!std::isfinite(a) || !std::isfinite(b)) {
        throw std::invalid_argument("a and b must be finite");
    }
}

}  // namespace detail

// Brent's bracketed root finder (inverse quadratic / secant / bisection with the
// bisection flag). f(a) and f(b) must not have the same strict sign, else
// std::runtime_error "brent_root: root not bracketed" (a zero product passes).
// tol is both the function and the abscissa tolerance. Evaluates f twice plus
// once per iteration; with max_iter <= 0 returns the end of smaller |f| (b on a
// tie).
template <class F>
double brent_root(F f, double a, double b, double tol = 1e-12, int max_iter = 100) {
    double fa = f(a);
    double fb = f(b);
    if (fa * fb > 0.0) {
        throw std::runtime_error("brent_root: root not bracketed");
    }
    if (std::abs(fb) > std::abs(fa)) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    double c = a;
    double fc = fa;
    double d = 0.0;
    bool bisected = true;
    for (int iter = 0; iter < max_iter; ++iter) {
        if (std::abs(fb) < tol || std::abs(b - a) < tol) {
            return b;
        }
        double s;
        if (fa != fc && fb != fc) {
            s = a * fb * fc / ((fa - fb) * (fa - fc)) + b * fa * fc / ((fb - fa) * (fb - fc)) +
                c * fa * fb / ((fc - fa) * (fc - fb));
        } else {
            s = b - fb * (b - a) / (fb - fa);
        }
        const double quarter = (3.0 * a + b) / 4.0;
        const double lo = quarter < b ? quarter : b;
        const double hi = quarter < b ? b : quarter;
        // Written so that a NaN interpolant also falls back to bisection.
        const bool outside = !(s >= lo && s <= hi);
        if (outside || (bisected && std::abs(s - b) >= std::abs(b - c) / 2.0) ||
            (!bisected && std::abs(s - b) >= std::abs(c - d) / 2.0) ||
            (bisected && std::abs(b - c) < tol) || (!bisected && std::abs(c - d) < tol)) {
            s = (a + b) / 2.0;
            bisected = true;
        } else {
            bisected = false;
        }
        const double fs = f(s);
        d = c;
        c = b;
        fc = fb;
        if (fa * fs < 0.0) {
            b = s;
            fb = fs;
        } else {
            a = s;
            fa = fs;
        }
        if (std::abs(fa) < std::abs(fb)) {
            std::swap(a, b);
            std::swap(fa, fb);
        }
    }
    return b;
}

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
            const bool rejected =
                std::abs(p) >= std::abs(q * e / 2.0) || p <= q * (a - x) || p >= q * (b - x);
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

// Newton's method safeguarded by bisection on [a, b]; df is the derivative of f.
// Returns a, b or the midpoint at once when |f| there is below tol; otherwise
// f(a) and f(b) of the same strict sign throw std::runtime_error
// "newton_safe: root not bracketed". With max_iter <= 0 returns the midpoint.
template <class F, class DF>
double newton_safe(F f, DF df, double a, double b, double tol = 1e-12, int max_iter = 100) {
    double lo = a;
    double hi = b;
    double x = (a + b) / 2.0;
    const double fa = f(a);
    const double fb = f(b);
    double fx = f(x);
    if (std::abs(fa) < tol) {
        return a;
    }
    if (std::abs(fb) < tol) {
        return b;
    }
    if (std::abs(fx) < tol) {
        return x;
    }
    if (fa * fb > 0.0) {
        throw std::runtime_error("newton_safe: root not bracketed");
    }
    double flo = fa;
    for (int iter = 0; iter < max_iter; ++iter) {
        fx = f(x);
        const double dfx = df(x);
        const double width_before = std::abs(hi - lo);
        // Bisect when the Newton step is ill-defined, would leave the bracket, or
        // would be longer than half of it.
        if (std::abs(dfx) < tol || ((x - hi) * dfx - fx) * ((x - lo) * dfx - fx) > 0.0 ||
            std::abs(2.0 * fx) > std::abs((hi - lo) * dfx)) {
            x = lo + (hi - lo) / 2.0;
            if (x == lo) {
                return x;
            }
        } else {
            x = x - fx / dfx;
        }
        if (width_before < tol) {
            return x;
        }
        const double fnew = f(x);
        if ((fnew < 0.0 && flo < 0.0) || (fnew > 0.0 && flo > 0.0)) {
            lo = x;
            flo = fnew;
        } else {
            hi = x;
        }
    }
    return x;
}

// Every sign change of f on the grid a, a + dt, ..., b (the last step shortened
// to end at b), each refined with brent_root(tol, 100 iterations), in scan order.
// A grid sample that is exactly zero brackets on both sides of it, so such a
// root can be reported twice. Empty when b <= a. Throws std::invalid_argument for
// a non-positive or non-finite dt, non-finite ends, or a dt too small to advance
// the grid; f is not evaluated in the first two cases.
template <class F>
std::vector<double> find_roots(F f, double a, double b, double dt, double tol = 1e-12);

// The grid walk of find_roots, refining only the sign-changing brackets for which
// accept(f_left, f_right) holds (the searches over reduced angles use it to pass
// over the jump where the angle wraps).
template <class F, class Accept>
std::vector<double> find_roots_where(F f, double a, double b, double dt, double tol, Accept accept) {
    detail::require_scan_grid(a, b, dt);
    std::vector<double> roots;
    double fprev = f(a);
    double t = a;
    while (t < b) {
        const double stepped = t + dt;
        const double tnext = stepped < b ? stepped : b;
        detail::require_grid_advance(tnext, t);
        const double fnext = f(tnext);
        if (fprev * fnext <= 0.0 && accept(fprev, fnext)) {
            roots.push_back(brent_root(f, t, tnext, tol, 100));
        }
        t = tnext;
        fprev = fnext;
    }
    return roots;
}

template <class F>
std::vector<double> find_roots(F f, double a, double b, double dt, double tol) {
    return find_roots_where(f, a, b, dt, tol, [](double, double) { return true; });
}

// Abscissae of the strict local extrema of f sampled on the grid a, a + dt, ...
// (built by repeated addition, never past b; the remainder after the last sample
// is not examined), each refined with brent_minimize(tol, 100 iterations) over
// its two neighbouring samples, on f for a minimum and on -f for a maximum.
// Evaluates nothing and returns an empty list when b - a < 2 dt. Throws as
// find_roots for a bad dt or interval.
template <class F>
std::vector<double> find_extrema(F f, double a, double b, double dt, double tol = 1e-12);

// The grid walk of find_extrema, refining the strict local minima only (the
// occultation and eclipse searches look for closest approaches).
template <class F>
std::vector<double> find_local_minima(F f, double a, double b, double dt, double tol = 1e-12);

namespace detail {

// Walks the samples a, a + dt, a + 2 dt, ... (repeated addition, never past b) and
// calls on_extremum(t0, t2, is_minimum) for each strict local extremum of three
// consecutive samples; nothing is evaluated when b - a < 2 dt.
template <class F, class OnExtremum>
void walk_strict_extrema(F& f, double a, double b, double dt, OnExtremum on_extremum) {
    require_scan_grid(a, b, dt);
    if (a + 2.0 * dt > b) {
        return;
    }
    double t0 = a;
    double t1 = a + dt;
    double t2 = a + (dt + dt);
    double f0 = f(t0);
    double f1 = f(t1);
    for (;;) {
        const double f2 = f(t2);
        if (f1 < f0 && f1 < f2) {
            on_extremum(t0, t2, true);
        } else if (f1 > f0 && f1 > f2) {
            on_extremum(t0, t2, false);
        }
        t0 = t1;
        t1 = t2;
        f0 = f1;
        f1 = f2;
        const double next = t2 + dt;
        require_grid_advance(next, t2);
        t2 = next;
        if (t2 > b) {
            break;
        }
    }
}

}  // namespace detail

template <class F>
std::vector<double> find_extrema(F f, double a, double b, double dt, double tol) {
    std::vector<double> extrema;
    auto negated = [&f](double t) { return -f(t); };
    detail::walk_strict_extrema(f, a, b, dt, [&](double t0, double t2, bool is_minimum) {
        extrema.push_back(is_minimum ? brent_minimize(f, t0, t2, tol, 100) : brent_minimize(negated, t0, t2, tol, 100));
    });
    return extrema;
}

template <class F>
std::vector<double> find_local_minima(F f, double a, double b, double dt, double tol) {
    std::vector<double> minima;
    detail::walk_strict_extrema(f, a, b, dt, [&](double t0, double t2, bool is_minimum) {
        if (is_minimum) {
            minima.push_back(brent_minimize(f, t0, t2, tol, 100));
        }
    });
    return minima;
}

// Outer contacts around a closest approach at t_mid: the sign change of g within
// h before and within h after t_mid, each refined with brent_root (tol 1e-12,
// 100 iterations). A side without a sign change keeps t_mid; any failure (an
// evaluator error at the window edges, a lost bracket) gives t_mid for both.
template <class G>
std::pair<double, double> refine_contacts(G g, double t_mid, double h) {
    try {
        const double g_mid = g(t_mid);
        double t_start = t_mid;
        double t_end = t_mid;
        if (g(t_mid - h) * g_mid < 0.0) {
            t_start = brent_root(g, t_mid - h, t_mid, 1e-12, 100);
        }
        if (g_mid * g(t_mid + h) < 0.0) {
            t_end = brent_root(g, t_mid, t_mid + h, 1e-12, 100);
        }
        return {t_start, t_end};
    } catch (const std::exception&) {
        return {t_mid, t_mid};
    }
}

// Light time in days from a target to a fixed observer, by fixed-point iteration
// tau <- |target_au(t_obs - tau) - observer_au| * (light time of 1 au). Positions
// in astronomical units, t_obs and initial_tau in days (any one time scale). The
// observer is not re-evaluated. Stops when successive values differ by less than
// tol; with max_iter <= 0 returns initial_tau.
template <class F>
double solve_light_time(F target_au, const Vec3& observer_au, double t_obs, double initial_tau = 0.0,
                        double tol = 1e-12, int max_iter = 10) {
    double tau = initial_tau;
    for (int iter = 0; iter < max_iter; ++iter) {
        const Vec3 target = target_au(t_obs - tau);
        const double tau_new = (target - observer_au).norm() * kLightTimeDaysPerAu;
        if (std::abs(tau_new - tau) < tol) {
            return tau_new;
        }
        tau = tau_new;
    }
    return tau;
}

}  // namespace ulvex::native
