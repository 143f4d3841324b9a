// Roots of a scalar function of time inside a bracket: Brent's method and a
// Newton iteration safeguarded by bisection.
//
// The searched function is a copyable callable passed by value, so the same
// code serves Python callables and native evaluator lambdas; exceptions it throws
// propagate unchanged. Running out of iterations is never an error: the current
// estimate is returned. No state is kept between calls.
//
// The iteration rules (stopping tests, exchange rules, evaluation order) are
// fixed: callers rely on the exact number and order of function evaluations,
// since one evaluation may be a full ephemeris lookup. The searches refine with
// refine_root instead, which follows the same rules but ends as soon as no
// further iteration can change the result, and the brackets of their grid scans
// with settle_bracketed_root, which reaches the same roots by fewer evaluations.
#pragma once

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace ulvex::native {

namespace detail {

// True when no double lies strictly between a and b.
inline bool no_double_between(double a, double b) { return a == b || std::nextafter(a, b) == b; }

template <class F>
double brent_root_iterate(F& f, double a, double b, double tol, int max_iter, bool stop_when_settled) {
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
        // With no double between the bracket ends, every trial point (the
        // interpolant clipped to the bracket, or the midpoint) rounds to a or b,
        // whose values are known: the next iteration leaves b as it is, and so
        // does every one after it.
        if (stop_when_settled && no_double_between(a, b)) {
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
            (!bisected && std::abs(s - b) >= std::abs(c - d) / 2.0) || (bisected && std::abs(b - c) < tol) ||
            (!bisected && std::abs(c - d) < tol)) {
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

}  // namespace detail

// Brent's bracketed root finder (inverse quadratic / secant / bisection with the
// bisection flag). f(a) and f(b) must not have the same strict sign, else
// std::runtime_error "brent_root: root not bracketed" (a zero product passes).
// tol is both the function and the abscissa tolerance. Evaluates f twice plus
// once per iteration; with max_iter <= 0 returns the end of smaller |f| (b on a
// tie).
template <class F>
double brent_root(F f, double a, double b, double tol = 1e-12, int max_iter = 100) {
    return detail::brent_root_iterate(f, a, b, tol, max_iter, false);
}

namespace detail {
inline std::atomic<bool> g_search_refinement_stops_when_settled{true};
}  // namespace detail

// Whether the searches end a refinement once it has settled (they do): refine_root
// stops early, and the grid scans settle their brackets by settle_bracketed_root
// rather than run brent_root's full iterations. Only the check program that
// shows this changes no event turns it off, to run every search both ways.
inline bool search_refinement_stops_when_settled() {
    return detail::g_search_refinement_stops_when_settled.load(std::memory_order_relaxed);
}
inline void set_search_refinement_stops_when_settled(bool stops) {
    detail::g_search_refinement_stops_when_settled.store(stops, std::memory_order_relaxed);
}

// brent_root as the searches use it: the same iterates, ending once the bracket
// ends are neighbouring doubles, after which no iteration can move the result.
// A tolerance below the resolution of a Julian date (1e-12 day against about
// 5e-10 near J2000) would otherwise spend most of the iterations there.
template <class F>
double refine_root(F f, double a, double b, double tol, int max_iter = 100) {
    return detail::brent_root_iterate(f, a, b, tol, max_iter, search_refinement_stops_when_settled());
}

namespace detail {

// The root of f in the bracket [a, b] whose end values fa = f(a), fb = f(b) the
// caller already holds (they are not evaluated again), with brent_root's
// stopping rules: an end or trial point of |f| < tol, or a bracket narrower
// than tol, ends the search; otherwise it ends with the bracket ends
// neighbouring doubles, at the end of smaller |f| (the upper on a tie). Where f is
// monotonic at the scale of one double and steep enough that no two doubles
// have |f| < tol, that is the point brent_root settles on, whatever the trial
// points before it.
//
// brent_root's interpolant can creep up on the root from one side, one double
// at a time, and then bisect from the far end back down to it: a quarter of the
// refinements of a century of Mercury's ingresses took more than 20 iterations.
// Regula falsi with the Anderson-Bjorck weight on an end kept twice closes in
// from both sides instead, typically in four to six evaluations; an interpolant
// that rounds onto an end means the root is within a double of it, and that
// end's neighbour closes the bracket. Whenever four steps have not halved the
// bracket, the next one bisects, so even a function the interpolant cannot
// follow loses half its bracket every fifth evaluation.
template <class F>
double settle_bracketed_root(F& f, double a, double b, double fa, double fb, double tol, int max_iter) {
    if (std::abs(fb) > std::abs(fa)) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    if (std::abs(fb) < tol || std::abs(b - a) < tol) {
        return b;
    }
    // lo < hi from here. flo and fhi are the true end values; the interpolation
    // uses the weighted wlo and whi.
    const bool b_is_hi = a < b;
    double lo = b_is_hi ? a : b;
    double hi = b_is_hi ? b : a;
    double flo = b_is_hi ? fa : fb;
    double fhi = b_is_hi ? fb : fa;
    double wlo = flo;
    double whi = fhi;
    int last_side = 0;  // -1: the last step moved lo, +1: hi
    double halved_from = hi - lo;
    int steps_without_halving = 0;
    for (int iter = 0; iter < max_iter; ++iter) {
        if (no_double_between(lo, hi) || hi - lo < tol) {
            break;
        }
        double x = hi - whi * ((hi - lo) / (whi - wlo));
        if (steps_without_halving >= 4 || std::isnan(x)) {
            x = lo + (hi - lo) / 2.0;
        } else if (!(x > lo)) {
            // The root lies within a double of lo: its neighbour closes the bracket.
            x = std::nextafter(lo, hi);
        } else if (!(x < hi)) {
            x = std::nextafter(hi, lo);
        }
        if (!(x > lo && x < hi)) {
            break;
        }
        const double fx = f(x);
        if (std::abs(fx) < tol) {
            return x;
        }
        if ((fx < 0.0) == (flo < 0.0)) {
            // hi kept twice running: weighted down by how little lo's value shrank
            // (halved where it grew).
            if (last_side == -1) {
                const double m = 1.0 - fx / flo;
                whi *= m > 0.0 ? m : 0.5;
            } else {
                whi = fhi;
            }
            lo = x;
            flo = fx;
            wlo = fx;
            last_side = -1;
        } else {
            if (last_side == 1) {
                const double m = 1.0 - fx / fhi;
                wlo *= m > 0.0 ? m : 0.5;
            } else {
                wlo = flo;
            }
            hi = x;
            fhi = fx;
            whi = fx;
            last_side = 1;
        }
        if (hi - lo <= 0.5 * halved_from) {
            halved_from = hi - lo;
            steps_without_halving = 0;
        } else {
            ++steps_without_halving;
        }
    }
    return std::abs(flo) < std::abs(fhi) ? lo : hi;
}

}  // namespace detail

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

}  // namespace ulvex::native
