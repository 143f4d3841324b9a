#include "search/occultations.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "geometry/angles.hpp"
#include "search/contact_times.hpp"
#include "search/grid_scans.hpp"
#include "search/longitude_events.hpp"

namespace ulvex::native {
namespace {

// Angular radius (degrees) of a body of radius r_km at the distance of `rel`; a
// ratio above 1 (including a zero distance) gives 90 degrees, a ratio that is not
// positive (a zero or negative radius, or NaN) gives 0.
double contact_radius_deg(double r_km, const Vec3& rel) {
    const double distance = rel.norm();
    return r_km / distance > 0.0 ? angular_radius_deg(r_km, distance) : 0.0;
}

}  // namespace

std::vector<OccultationEvent> find_occultations(const IEvaluator& target1, double r1_km, const IEvaluator& target2,
                                                double r2_km, const IEvaluator& observer, double a, double b,
                                                double dt) {
    // A point source (radius 0, a star) is allowed; an infinite radius would
    // report every close approach, a NaN or negative one none.
    for (const auto& [radius_km, name] : {std::pair{r1_km, "r1_km"}, std::pair{r2_km, "r2_km"}}) {
        if (!(std::isfinite(radius_km) && radius_km >= 0.0)) {
            throw std::invalid_argument(std::string(name) + " must be finite and non-negative");
        }
    }
    std::vector<OccultationEvent> events;
    auto sep = [&](double t) { return angular_separation_deg(target1, target2, observer, t); };
    const std::vector<double> candidates = find_local_minima(sep, a, b, dt, 1e-12);

    for (const double tc : candidates) {
        const double sepc = sep(tc);
        const Vec3 po = observer.position_at(tc);
        const double rho1 = contact_radius_deg(r1_km, target1.position_at(tc) - po);
        const double rho2 = contact_radius_deg(r2_km, target2.position_at(tc) - po);
        if (!(rho1 + rho2 > sepc)) {
            continue;
        }
        OccultationEvent ev;
        ev.t_mid = tc;
        ev.separation_min = sepc;
        ev.is_total = std::fabs(rho1 - rho2) > sepc;
        const double contact_sum = rho1 + rho2;
        const auto [t_start, t_end] =
            refine_contacts([&](double t) { return sep(t) - contact_sum; }, tc, std::min(dt, 0.1));
        ev.t_start = t_start;
        ev.t_end = t_end;
        events.push_back(ev);
    }
    std::sort(events.begin(), events.end(),
              [](const OccultationEvent& x, const OccultationEvent& y) { return x.t_mid < y.t_mid; });
    return events;
}

}  // namespace ulvex::native
