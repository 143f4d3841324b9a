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
#include <cstddef>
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
//
// BracketSettler is that iteration one trial point at a time (next gives the
// epoch to evaluate, take its value), so that the refinements of several
// brackets can take their evaluations side by side; settle_bracketed_root runs
// one to the end.
class BracketSettler {
public:
    // Settled at once, at +0.0: a placeholder until a bracket is assigned.
    BracketSettler() = default;

    BracketSettler(double a, double b, double fa, double fb, double tol, int max_iter)
        : tol_(tol), max_iter_(max_iter) {
        if (std::abs(fb) > std::abs(fa)) {
            std::swap(a, b);
            std::swap(fa, fb);
        }
        if (std::abs(fb) < tol || std::abs(b - a) < tol) {
            root_ = b;
            return;
        }
        // lo < hi from here. flo and fhi are the true end values; the
        // interpolation uses the weighted wlo and whi.
        const bool b_is_hi = a < b;
        lo_ = b_is_hi ? a : b;
        hi_ = b_is_hi ? b : a;
        flo_ = b_is_hi ? fa : fb;
        fhi_ = b_is_hi ? fb : fa;
        wlo_ = flo_;
        whi_ = fhi_;
        halved_from_ = hi_ - lo_;
        settled_ = false;
    }

    // The next epoch to evaluate into x, or false once the root is settled.
    bool next(double& x) {
        if (settled_) {
            return false;
        }
        if (iter_ >= max_iter_ || no_double_between(lo_, hi_) || hi_ - lo_ < tol_) {
            return finish();
        }
        double trial = hi_ - whi_ * ((hi_ - lo_) / (whi_ - wlo_));
        if (steps_without_halving_ >= 4 || std::isnan(trial)) {
            trial = lo_ + (hi_ - lo_) / 2.0;
        } else if (!(trial > lo_)) {
            // The root lies within a double of lo: its neighbour closes the bracket.
            trial = std::nextafter(lo_, hi_);
        } else if (!(trial < hi_)) {
            trial = std::nextafter(hi_, lo_);
        }
        if (!(trial > lo_ && trial < hi_)) {
            return finish();
        }
        x_ = x = trial;
        return true;
    }

    // f at the epoch next() gave.
    void take(double fx) {
        ++iter_;
        if (std::abs(fx) < tol_) {
            root_ = x_;
            settled_ = true;
            return;
        }
        if ((fx < 0.0) == (flo_ < 0.0)) {
            // hi kept twice running: weighted down by how little lo's value shrank
            // (halved where it grew).
            if (last_side_ == -1) {
                const double m = 1.0 - fx / flo_;
                whi_ *= m > 0.0 ? m : 0.5;
            } else {
                whi_ = fhi_;
            }
            lo_ = x_;
            flo_ = fx;
            wlo_ = fx;
            last_side_ = -1;
        } else {
            if (last_side_ == 1) {
                const double m = 1.0 - fx / fhi_;
                wlo_ *= m > 0.0 ? m : 0.5;
            } else {
                wlo_ = flo_;
            }
            hi_ = x_;
            fhi_ = fx;
            whi_ = fx;
            last_side_ = 1;
        }
        if (hi_ - lo_ <= 0.5 * halved_from_) {
            halved_from_ = hi_ - lo_;
            steps_without_halving_ = 0;
        } else {
            ++steps_without_halving_;
        }
    }

    // The settled root (meaningful once next() has returned false).
    double root() const { return root_; }

private:
    bool finish() {
        root_ = std::abs(flo_) < std::abs(fhi_) ? lo_ : hi_;
        settled_ = true;
        return false;
    }

    double tol_ = 0.0;
    int max_iter_ = 0;
    bool settled_ = true;
    double root_ = 0.0;
    double lo_ = 0.0, hi_ = 0.0, flo_ = 0.0, fhi_ = 0.0, wlo_ = 0.0, whi_ = 0.0;
    double x_ = 0.0;
    int last_side_ = 0;  // -1: the last step moved lo, +1: hi
    double halved_from_ = 0.0;
    int steps_without_halving_ = 0;
    int iter_ = 0;
};

template <class F>
double settle_bracketed_root(F& f, double a, double b, double fa, double fb, double tol, int max_iter) {
    BracketSettler settler(a, b, fa, fb, tol, max_iter);
    double x;
    while (settler.next(x)) {
        settler.take(f(x));
    }
    return settler.root();
}

// A sign-changing bracket [t, tnext] and its end values, to be refined.
struct SignChange {
    double t;
    double tnext;
    double ft;
    double ftnext;
};

// settle_bracketed_root of each bracket, into settled[0 .. count): two brackets'
// refinements at a time, their trial points evaluated together by
// pair(x0, x1, v) (one walk over the ephemeris records for both, where a lone
// refinement's evaluation is latency-bound), a refinement left alone by f. Each
// refinement takes the trial points and values it takes alone, so the roots are
// those of refining the brackets one after another.
template <class F, class Pair>
void settle_side_by_side(F& f, Pair& pair, const SignChange* changes, std::size_t count, double tol, double* settled) {
    BracketSettler settlers[2];
    std::size_t index[2] = {0, 0};
    double x[2] = {0.0, 0.0};
    bool active[2] = {false, false};
    std::size_t next = 0;
    // Slot k takes the next bracket that needs an evaluation; those settled
    // without one (an end value below tol) are settled on the way.
    auto start = [&](std::size_t k) {
        active[k] = false;
        while (next < count) {
            const SignChange& c = changes[next];
            index[k] = next++;
            settlers[k] = BracketSettler(c.t, c.tnext, c.ft, c.ftnext, tol, 100);
            if (settlers[k].next(x[k])) {
                active[k] = true;
                return;
            }
            settled[index[k]] = settlers[k].root();
        }
    };
    start(0);
    start(1);
    while (active[0] || active[1]) {
        if (active[0] && active[1]) {
            double v[2];
            pair(x[0], x[1], v);
            settlers[0].take(v[0]);
            settlers[1].take(v[1]);
        } else {
            const std::size_t k = active[0] ? 0 : 1;
            settlers[k].take(f(x[k]));
        }
        for (std::size_t k = 0; k < 2; ++k) {
            if (active[k] && !settlers[k].next(x[k])) {
                settled[index[k]] = settlers[k].root();
                start(k);
            }
        }
    }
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
