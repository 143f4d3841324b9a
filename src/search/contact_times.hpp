// Outer contact times around a closest approach found by a search: the sign
// changes of a contact function on either side of it, by the bracketed root
// finder.
#pragma once

#include <cstddef>
#include <utility>

#include "search/bracketed_root.hpp"
#include "search/search_fallback.hpp"

namespace ulvex::native {

// Outer contacts around a closest approach at t_mid: the sign change of g within
// h before and within h after t_mid, each refined with refine_root (tol 1e-12,
// 100 iterations). A side without a sign change keeps t_mid; a failure of an
// evaluation or refinement (an evaluator error at the window edges, a lost
// bracket; see search_fallback.hpp) gives t_mid for both, other exceptions
// propagate.
template <class G>
std::pair<double, double> refine_contacts(G g, double t_mid, double h);

// refine_contacts with each contact settled from the values at its bracket ends
// (in hand once the side is tested) by detail::settle_bracketed_root, rather than
// refined by Brent's iterations, half of whose evaluations creep up on the root
// a few doubles at a time. Where g's sign changes between one pair of
// neighbouring doubles, both end on the one of smaller |g|. Both sides are taken
// side by side: g at t_mid - h and t_mid + h, and then the two refinements'
// trial points, are evaluated two at a time by pair(t0, t1, v), which writes
// g(t0) and g(t1) into v[0] and v[1] (detail::settle_side_by_side).
template <class G, class Pair>
std::pair<double, double> settle_contacts(G g, Pair pair, double t_mid, double h);

namespace detail {

// The walk of refine_contacts: g at t_mid, then at t_mid - h and the refinement
// of that side, then at t_mid + h and its refinement; refine(lo, hi, g_lo, g_hi).
template <class G, class Refine>
std::pair<double, double> contacts_around(G& g, double t_mid, double h, Refine refine) {
    return value_or_fallback(
        [&]() -> std::pair<double, double> {
            const double g_mid = g(t_mid);
            double t_start = t_mid;
            double t_end = t_mid;
            const double before = t_mid - h;
            const double g_before = g(before);
            if (g_before * g_mid < 0.0) {
                t_start = refine(before, t_mid, g_before, g_mid);
            }
            const double after = t_mid + h;
            const double g_after = g(after);
            if (g_mid * g_after < 0.0) {
                t_end = refine(t_mid, after, g_mid, g_after);
            }
            return {t_start, t_end};
        },
        [&]() -> std::pair<double, double> { return {t_mid, t_mid}; });
}

}  // namespace detail

template <class G>
std::pair<double, double> refine_contacts(G g, double t_mid, double h) {
    return detail::contacts_around(
        g, t_mid, h, [&g](double lo, double hi, double, double) { return refine_root(g, lo, hi, 1e-12, 100); });
}

template <class G, class Pair>
std::pair<double, double> settle_contacts(G g, Pair pair, double t_mid, double h) {
    return value_or_fallback(
        [&]() -> std::pair<double, double> {
            const double g_mid = g(t_mid);
            const double before = t_mid - h;
            const double after = t_mid + h;
            double sides[2];
            pair(before, after, sides);
            detail::SignChange changes[2];
            std::size_t count = 0;
            const bool starts = sides[0] * g_mid < 0.0;
            const bool ends = g_mid * sides[1] < 0.0;
            if (starts) {
                changes[count++] = {before, t_mid, sides[0], g_mid};
            }
            if (ends) {
                changes[count++] = {t_mid, after, g_mid, sides[1]};
            }
            double settled[2];
            detail::settle_side_by_side(g, pair, changes, count, 1e-12, settled);
            return {starts ? settled[0] : t_mid, ends ? settled[count - 1] : t_mid};
        },
        [&]() -> std::pair<double, double> { return {t_mid, t_mid}; });
}

}  // namespace ulvex::native
