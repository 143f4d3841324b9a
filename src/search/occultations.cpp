#include "search/occultations.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "geometry/constants.hpp"
#include "search/longitude_events.hpp"
#include "search/root_finders.hpp"

namespace ulvex::native {
namespace {

// Angular radius (degrees) of a body of radius r_km at the distance of `rel`; a
// ratio above 1 (including a zero distance) gives 90 degrees.
double angular_radius_deg(double r_km, const Vec3& rel) {
    double x = r_km / rel.norm();
    x = std::min(x, 1.0);
    if (!(x > 0.0)) {
        x = 0.0;
    }
    return std::asin(x) * kRadiansToDegrees;
}

}  // namespace

std::vector<OccultationEvent> find_occultations(const IEvaluator& target1, double r1_km,
                                                const IEvaluator& target2, double r2_km,
                                                const IEvaluator& observer, double a, double b, double dt) {
    detail::require_scan_grid(a, b, dt);
    std::vector<OccultationEvent> events;
    if (a + 2.0 * dt > b) {
        return events;
    }
    auto sep = [&](double t) { return angular_separation_deg(target1, target2, observer, t); };

    // Candidates: strict local minima of three consecutive samples, the walk of find_extrema.
    std::vector<double> candidates;
    double t0 = a, t1 = a + dt, t2 = a + (dt + dt);
    double f0 = sep(t0), f1 = sep(t1);
    while (true) {
        const double f2 = sep(t2);
        if (f0 > f1 && f2 > f1) {
            candidates.push_back(brent_minimize(sep, t0, t2, 1e-12, 100));
        }
        t0 = t1;
        t1 = t2;
        f0 = f1;
        f1 = f2;
        const double next = t2 + dt;
        detail::require_grid_advance(next, t2);
        t2 = next;
        if (t2 > b) {
            break;
        }
    }

    for (const double tc : candidates) {
        const double sepc = sep(tc);
        const Vec3 po = observer.evaluate(tc).position();
        const double rho1 = angular_radius_deg(r1_km, target1.evaluate(tc).position() - po);
        const double rho2 = angular_radius_deg(r2_km, target2.evaluate(tc).position() - po);
        if (!(rho1 + rho2 > sepc)) {
            continue;
        }
        OccultationEvent ev;
        ev.t_mid = tc;
        ev.separation_min = sepc;
        ev.is_total = std::fabs(rho1 - rho2) > sepc;
        ev.t_start = tc;
        ev.t_end = tc;
        const double h = std::min(dt, 0.1);
        const double contact_sum = rho1 + rho2;
        auto g = [&](double t) { return sep(t) - contact_sum; };
        try {
            const double gc = g(tc);
            double t_start = tc, t_end = tc;
            if (g(tc - h) * gc < 0.0) {
                t_start = brent_root(g, tc - h, tc, 1e-12, 100);
            }
            if (gc * g(tc + h) < 0.0) {
                t_end = brent_root(g, tc, tc + h, 1e-12, 100);
            }
            ev.t_start = t_start;
            ev.t_end = t_end;
        } catch (const std::exception&) {
            // Contacts are best effort: an evaluator or bracket failure near the
            // window edge leaves both at mid-occultation.
            ev.t_start = tc;
            ev.t_end = tc;
        }
        events.push_back(ev);
    }
    std::sort(events.begin(), events.end(),
              [](const OccultationEvent& x, const OccultationEvent& y) { return x.t_mid < y.t_mid; });
    return events;
}

}  // namespace ulvex::native
