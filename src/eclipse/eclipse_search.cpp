#include "eclipse/eclipse_search.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>

#include "geometry/angles.hpp"
#include "geometry/coordinates.hpp"
#include "search/bounded_minimizer.hpp"
#include "search/contact_times.hpp"
#include "search/grid_scans.hpp"
#include "search/longitude_events.hpp"
#include "search/search_fallback.hpp"

namespace ulvex::native {
namespace {

struct Pair {
    Vec3 sun;
    Vec3 moon;
};

Pair positions(const IEvaluator& sun, const IEvaluator& moon, double t) {
    const Vec3 s = sun.position_at(t);
    return {s, moon.position_at(t)};
}

// Half the spacing (days) of the three samples from which the closest approach
// near a syzygy is estimated. Over half a day the Moon's path relative to the
// Sun (or the shadow) is straight and uniform to about a thousandth of a degree.
inline constexpr double kApproachSampleDays = 0.25;
// How far the estimated closest approach must clear the contact distance before
// the syzygy is passed over unrefined. Over 1900-2050 (DE421, equatorial and
// ecliptic frames, samples centred up to 0.05 day from the syzygy) the estimate
// exceeds the closest approach by at most 0.09 degree, and that only for the
// smallest approaches, whose square root magnifies the rounding of the
// parabola; passing over an eclipse would take an excess of 0.2 degree at least.
inline constexpr double kApproachMarginDeg = 0.15;
inline constexpr double kContactDistanceMarginFactor = 1.1;

// Whether an eclipse can be near the syzygy bracketed by [t0, t1], where the
// phase goes from phase0 to phase1 through zero. Three secant steps on the
// phase (two evaluations) place x within 0.03 day of the syzygy for grid steps
// up to 11 days (0.01 day at 7). On a straight path at
// uniform speed the square of the separation is a parabola in time; through
// samples around x its minimum estimates the closest approach. False only when that estimate clears the contact
// distance at x by the margins above; a parabola that does not open upwards, or an evaluation that fails, leaves the
// syzygy to the full refinement.
template <class Phase, class Separation, class Threshold>
bool eclipse_possible_near(double t0, double t1, double phase0, double phase1, Phase& phase, Separation& separation,
                           Threshold& threshold) {
    auto secant = [](double a, double b, double fa, double fb) {
        return fa != fb ? a + (b - a) * (fa / (fa - fb)) : a;
    };
    return value_or_fallback(
        [&] {
            double a = t0, b = t1, fa = phase0, fb = phase1;
            double x = secant(a, b, fa, fb);
            for (int step = 0; step < 2; ++step) {
                const double fx = phase(x);
                if (fa * fx <= 0.0) {
                    b = x;
                    fb = fx;
                } else {
                    a = x;
                    fa = fx;
                }
                x = secant(a, b, fa, fb);
            }
            const double h = kApproachSampleDays;
            const double s_before = separation(x - h);
            const double s_at = separation(x);
            const double s_after = separation(x + h);
            const double f_before = s_before * s_before;
            const double f_at = s_at * s_at;
            const double f_after = s_after * s_after;
            const double curvature = f_after - 2.0 * f_at + f_before;
            if (!(curvature > 0.0)) {
                return true;
            }
            const double slope = f_after - f_before;
            const double closest_squared = f_at - slope * slope / (8.0 * curvature);
            const double closest = closest_squared > 0.0 ? std::sqrt(closest_squared) : 0.0;
            return !(closest > kContactDistanceMarginFactor * threshold(x) + kApproachMarginDeg);
        },
        [] { return true; });
}

// The search shared by solar and lunar eclipses: `phase(t)` vanishes at the
// syzygy, `separation(t)` is minimised near it and `threshold(t)` is the contact
// distance; an eclipse needs threshold > separation at greatest eclipse.
template <class Phase, class Separation, class Threshold>
std::vector<Event> search_eclipses(const char* type, double jd_start, double jd_end, double dt_days,
                                   double contact_window_days, Phase phase, Separation separation,
                                   Threshold threshold) {
    std::vector<Event> events;
    // The phase is a reduced angle; its wrap half a month away is no syzygy.
    auto worth_refining = [&](double t0, double t1, double phase0, double phase1) {
        return eclipse_possible_near(t0, t1, phase0, phase1, phase, separation, threshold);
    };
    for (const double x : find_true_crossings_where(phase, jd_start, jd_end, dt_days, 360.0, worth_refining)) {
        const double tmax = value_or_fallback([&] { return brent_minimize(separation, x - 1.0, x + 1.0, 1e-10, 100); },
                                              [x] { return x; });
        const double sep = separation(tmax);
        const double limit = threshold(tmax);
        if (!(limit > sep)) {
            continue;
        }
        Event ev;
        ev.type = type;
        ev.t_mid = tmax;
        ev.value = sep;
        const auto [t_start, t_end] =
            refine_contacts([&](double t) { return separation(t) - threshold(t); }, tmax, contact_window_days);
        ev.t_start = t_start;
        ev.t_end = t_end;
        events.push_back(std::move(ev));
    }
    return events;
}

void require_sun_and_moon(const IEvaluator* sun, const IEvaluator* moon) {
    if (sun == nullptr || moon == nullptr) {
        throw std::invalid_argument("eclipse searches require Sun and Moon evaluators");
    }
}

// Solar and lunar eclipse grids: a step, bounded by kEclipseMaxStepDays, and
// radii that are positive and finite (an infinite radius would turn every
// syzygy into an eclipse; a NaN or negative one silently gives none).
void require_eclipse_inputs(double dt_days, std::initializer_list<std::pair<double, const char*>> radii) {
    require_positive_step(dt_days, "dt_days");
    if (dt_days > kEclipseMaxStepDays) {
        throw std::invalid_argument(
            "dt_days must be at most 12 days (a coarser grid can straddle a syzygy and the half-month wrap "
            "of the phase, and lose the eclipse)");
    }
    for (const auto& [radius_km, name] : radii) {
        if (!(std::isfinite(radius_km) && radius_km > 0.0)) {
            throw std::invalid_argument(std::string(name) + " must be positive and finite");
        }
    }
}

}  // namespace

std::vector<double> find_syzygy_candidates(const IEvaluator* sun, const IEvaluator* moon, double jd_start_tt,
                                           double jd_end_tt, double max_separation_deg, double step_days, bool lunar) {
    if (sun == nullptr || moon == nullptr) {
        throw std::invalid_argument("eclipse syzygy candidates require Sun and Moon evaluators");
    }
    if (!std::isfinite(jd_start_tt) || !std::isfinite(jd_end_tt)) {
        throw std::invalid_argument("eclipse syzygy candidate bounds must be finite");
    }
    if (!std::isfinite(max_separation_deg) || !(max_separation_deg > 0.0) || !(max_separation_deg <= 10.0)) {
        throw std::invalid_argument("eclipse syzygy candidate separation must be in (0, 10] degrees");
    }
    if (!std::isfinite(step_days) || !(step_days > 0.0) || !(step_days <= 5.0)) {
        throw std::invalid_argument("eclipse syzygy candidate step must be in (0, 5] days");
    }
    std::vector<double> kept;
    if (jd_start_tt > jd_end_tt || 2.0 * step_days > jd_end_tt - jd_start_tt) {
        return kept;
    }
    const double sign = lunar ? -1.0 : 1.0;
    auto s = [&](double t) {
        const Pair p = positions(*sun, *moon, t);
        return angular_separation_deg(p.sun * sign, p.moon);
    };
    for (const double t : find_extrema(s, jd_start_tt, jd_end_tt, step_days, 1e-9)) {
        if (s(t) <= max_separation_deg && (kept.empty() || std::fabs(t - kept.back()) >= step_days)) {
            kept.push_back(t);
        }
    }
    return kept;
}

std::vector<Event> find_solar_eclipses(const IEvaluator* sun_evaluator, const IEvaluator* moon_evaluator,
                                       double jd_start, double jd_end, double r_sun_km, double r_moon_km,
                                       double dt_days) {
    require_sun_and_moon(sun_evaluator, moon_evaluator);
    const IEvaluator& sun = *sun_evaluator;
    const IEvaluator& moon = *moon_evaluator;
    require_eclipse_inputs(dt_days, {{r_sun_km, "r_sun_km"}, {r_moon_km, "r_moon_km"}});
    auto phase = [&](double t) {
        const Pair p = positions(sun, moon, t);
        return wrap180(longitude_deg(p.sun) - longitude_deg(p.moon));
    };
    auto separation = [&](double t) {
        const Pair p = positions(sun, moon, t);
        return angular_separation_deg(p.sun, p.moon);
    };
    auto threshold = [&](double t) {
        const Pair p = positions(sun, moon, t);
        return angular_radius_deg(r_sun_km, p.sun.norm()) + angular_radius_deg(r_moon_km, p.moon.norm());
    };
    return search_eclipses("Solar Eclipse", jd_start, jd_end, dt_days, 0.1, phase, separation, threshold);
}

std::vector<Event> find_lunar_eclipses(const IEvaluator* sun_evaluator, const IEvaluator* moon_evaluator,
                                       double jd_start, double jd_end, double r_sun_km, double r_moon_km,
                                       double r_earth_km, double dt_days) {
    require_sun_and_moon(sun_evaluator, moon_evaluator);
    const IEvaluator& sun = *sun_evaluator;
    const IEvaluator& moon = *moon_evaluator;
    require_eclipse_inputs(dt_days, {{r_sun_km, "r_sun_km"}, {r_moon_km, "r_moon_km"}, {r_earth_km, "r_earth_km"}});
    auto phase = [&](double t) {
        const Pair p = positions(sun, moon, t);
        return wrap180(longitude_deg(p.sun) - longitude_deg(p.moon) - 180.0);
    };
    auto separation = [&](double t) {
        const Pair p = positions(sun, moon, t);
        return angular_separation_deg(-p.sun, p.moon);
    };
    auto threshold = [&](double t) {
        const Pair p = positions(sun, moon, t);
        const double d_sun = p.sun.norm(), d_moon = p.moon.norm();
        const double parallax_moon = angular_radius_deg(r_earth_km, d_moon);
        const double radius_sun = angular_radius_deg(r_sun_km, d_sun);
        const double parallax_sun = angular_radius_deg(r_earth_km, d_sun);
        const double radius_moon = angular_radius_deg(r_moon_km, d_moon);
        // Penumbra enlarged by the customary 1% on the Moon's parallax.
        return 1.01 * parallax_moon + radius_sun + parallax_sun + radius_moon;
    };
    return search_eclipses("Lunar Eclipse", jd_start, jd_end, dt_days, 0.2, phase, separation, threshold);
}

}  // namespace ulvex::native
