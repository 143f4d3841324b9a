// Outer contact times around a closest approach found by a search: the sign
// changes of a contact function on either side of it, by the bracketed root
// finder.
#pragma once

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
std::pair<double, double> refine_contacts(G g, double t_mid, double h) {
    return value_or_fallback(
        [&]() -> std::pair<double, double> {
            const double g_mid = g(t_mid);
            double t_start = t_mid;
            double t_end = t_mid;
            if (g(t_mid - h) * g_mid < 0.0) {
                t_start = refine_root(g, t_mid - h, t_mid, 1e-12, 100);
            }
            if (g_mid * g(t_mid + h) < 0.0) {
                t_end = refine_root(g, t_mid, t_mid + h, 1e-12, 100);
            }
            return {t_start, t_end};
        },
        [&]() -> std::pair<double, double> { return {t_mid, t_mid}; });
}

}  // namespace ulvex::native
