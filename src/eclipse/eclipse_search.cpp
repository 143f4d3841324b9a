#include "eclipse/eclipse_search.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "evaluators/chebyshev_chain.hpp"
#include "geometry/angles.hpp"
#include "geometry/coordinates.hpp"
#include "search/bounded_minimizer.hpp"
#include "search/bracketed_root.hpp"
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

// The Sun's and Moon's positions at an epoch. Geocentric chains of in-memory
// segments share the Earth's: one walk over their distinct segments then gives
// both, bit for bit as the evaluators do.
class SunAndMoon {
public:
    SunAndMoon(const IEvaluator& sun, const IEvaluator& moon) : sun_(sun), moon_(moon) {
        if (sun.computes_as_operand() && moon.computes_as_operand()) {
            together_ = ChebyshevChain::Pair::of(sun.chebyshev_chain(), moon.chebyshev_chain());
        }
    }

    Pair at(double t) const {
        // A non-finite epoch takes the evaluators' path, which rejects it.
        if (together_ && std::isfinite(t)) {
            const auto [s, m] = together_->positions(t);
            return {s, m};
        }
        const Vec3 s = sun_.position_at(t);
        return {s, moon_.position_at(t)};
    }

    // Both as one walk, when they are geocentric chains of in-memory segments.
    const ChebyshevChain::Pair* together() const { return together_.get(); }

private:
    const IEvaluator& sun_;
    const IEvaluator& moon_;
    std::shared_ptr<const ChebyshevChain::Pair> together_;
};

// The Sun's and Moon's positions at the last few epochs evaluated. The search
// keeps coming back to epochs it has just evaluated: the root finder re-reads the
// grid samples that bracket it, the separation and the contact distance are taken
// at one epoch, the contact refinement starts from greatest eclipse. The
// evaluators are functions of the epoch, so a repeated epoch gets the same
// positions, bit for bit, without a second ephemeris lookup.
class RecentPositions {
public:
    RecentPositions(const IEvaluator& sun, const IEvaluator& moon) : bodies_(sun, moon) {
        epochs_.fill(std::numeric_limits<double>::quiet_NaN());
    }

    Pair at(double t) {
        if (const Pair* known = find(t)) {
            return *known;
        }
        // An evaluation that throws leaves the record as it was.
        const Pair p = bodies_.at(t);
        keep(t, p);
        return p;
    }

    // The positions at t0 and t1 kept as at() keeps them, taken in one walk
    // where the Sun and Moon are chains (about one and a half evaluations'
    // time for two); nothing otherwise, or where either is already kept.
    void take_two(double t0, double t1) {
        const ChebyshevChain::Pair* pair = bodies_.together();
        if (pair == nullptr || !std::isfinite(t0) || !std::isfinite(t1) || find(t0) != nullptr || find(t1) != nullptr) {
            return;
        }
        const double t[2] = {t0, t1};
        std::pair<Vec3, Vec3> both[2];
        if (pair->positions_at_two(t, both)) {
            keep(t0, {both[0].first, both[0].second});
            keep(t1, {both[1].first, both[1].second});
        }
    }

    const ChebyshevChain::Pair* together() const { return bodies_.together(); }

private:
    const Pair* find(double t) const {
        for (std::size_t i = 0; i < kSlots; ++i) {
            if (epochs_[i] == t) {
                return &pairs_[i];
            }
        }
        return nullptr;
    }

    void keep(double t, const Pair& p) {
        next_ = (next_ + 1) % kSlots;
        epochs_[next_] = t;
        pairs_[next_] = p;
    }

    // Enough for a grid sample to survive the pre-test's evaluations and the
    // minimiser's best point its last few trials.
    static constexpr std::size_t kSlots = 8;
    SunAndMoon bodies_;
    std::array<double, kSlots> epochs_{};
    std::array<Pair, kSlots> pairs_{};
    std::size_t next_ = 0;
};

// Half the spacing (days) of the two samples about the estimated syzygy from
// which the Moon's path relative to the Sun (or the shadow) is taken.
inline constexpr double kApproachSampleDays = 0.25;
// Farthest (days) from the estimated syzygy that the straight path is trusted to
// place the closest approach; beyond it the syzygy goes to the full refinement.
inline constexpr double kApproachReachDays = 1.5;
// How far the estimated closest approach must clear the contact distance before
// the syzygy is passed over unrefined. The line through the two samples departs
// from the Moon's curving path by half its acceleration times (d^2 + h^2), d the
// time from the estimated syzygy to the closest approach and h the sample
// offset, and the contact distance at the closest approach differs from the one
// at the samples by its rate (the Moon's parallax changes by under 0.02 degree a
// day) times d. Over 1550-2650 (DE440; grid steps of 1, 3, 7 and 12 days) and
// 1900-2050 (DE421; 1, 7, 11 and 12 days) the estimate exceeds the closest
// approach by up to 0.39 degree a day squared times (d^2 + h^2) (a central
// eclipse, d near 0) and by 0.087 degree at most (d 0.85 day, where a 12-day
// secant lands); the margin below allows 0.8 degree a day squared plus 0.2 for
// each degree of contact distance (the path's curvature about the Sun grows with
// it), 0.03 degree a day and 0.01 degree, and no eclipse needed more than 0.28
// of it. For contact distances beyond those of real eclipses, which these
// figures do not cover, the margin is the contact distance's tenth and 0.15
// degree more.
inline constexpr double kPathAccelerationDegPerDay2 = 0.8;
inline constexpr double kPathAccelerationPerContactDegree = 0.2;
inline constexpr double kContactDistanceRateDegPerDay = 0.03;
inline constexpr double kApproachFloorDeg = 0.01;
inline constexpr double kMeasuredContactDistanceDeg = 3.0;
inline constexpr double kApproachMarginDeg = 0.15;
inline constexpr double kContactDistanceMarginFactor = 1.1;

// The contact distance (degrees) that the estimated closest approach, reach
// days from the estimated syzygy, must exceed for no eclipse to be possible.
inline double approach_bound_deg(double limit_deg, double reach_days) {
    if (!(limit_deg <= kMeasuredContactDistanceDeg)) {
        return kContactDistanceMarginFactor * limit_deg + kApproachMarginDeg;
    }
    const double h = kApproachSampleDays;
    const double acceleration = kPathAccelerationDegPerDay2 + kPathAccelerationPerContactDegree * limit_deg;
    return limit_deg + 0.5 * acceleration * (reach_days * reach_days + h * h) +
           kContactDistanceRateDegPerDay * std::fabs(reach_days) + kApproachFloorDeg;
}

// Whether an eclipse can be near the syzygy bracketed by [t0, t1], where the
// phase goes from phase0 to phase1 through zero. The secant of the phase places
// the syzygy; about it, the Moon's offset from the Sun (or the anti-Sun), the
// component of its direction perpendicular to theirs, moves on a nearly straight
// line at nearly uniform speed, and the least distance of that line, through the
// offsets at two samples, estimates the closest approach (the sine of the least
// separation). False only when that estimate clears the larger contact distance
// at the samples by the margin above; a degenerate or distant approach, or an
// evaluation that fails, leaves the syzygy to the full refinement. take_two(u, v)
// may evaluate both samples' positions at once before offset and threshold read
// them.
template <class Offset, class Threshold, class TakeTwo>
bool eclipse_possible_near(double t0, double t1, double phase0, double phase1, Offset& offset, Threshold& threshold,
                           TakeTwo& take_two) {
    return value_or_fallback(
        [&] {
            const double x = phase0 != phase1 ? t0 + (t1 - t0) * (phase0 / (phase0 - phase1)) : t0;
            const double h = kApproachSampleDays;
            take_two(x - h, x + h);
            const Vec3 before = offset(x - h);
            const Vec3 after = offset(x + h);
            const Vec3 motion = after - before;
            const double motion_sq = motion.dot(motion);
            if (!(motion_sq > 0.0)) {
                return true;
            }
            // Closest point of the line before + tau * motion, tau in units of 2 h.
            const double tau = -before.dot(motion) / motion_sq;
            const double reach = (tau - 0.5) * 2.0 * h;
            if (!(std::fabs(reach) <= kApproachReachDays)) {
                return true;
            }
            const double sine = before.cross(motion).norm() / std::sqrt(motion_sq);
            const double closest = std::asin(std::fmin(sine, 1.0)) * kRadiansToDegrees;
            const double limit = std::fmax(threshold(x - h), threshold(x + h));
            return !(closest > approach_bound_deg(limit, reach));
        },
        [] { return true; });
}

// The outer contacts about greatest eclipse at t_mid, as refine_contacts finds
// them, settled from the values at their bracket ends (settle_contacts). Where
// the limbs touch, g moves by 7e-12 degree or more per ulp of the epoch even at
// the most grazing penumbral contact over 1550-2650 (DE440, 0.016 degree a day),
// several times its rounding: its sign changes between one pair of neighbouring
// doubles, and both end on the one of smaller |g|. A search that must run every
// iteration takes refine_contacts. take_two(t0, t1) evaluates the Sun and Moon
// at two epochs together for settle_contacts' pairs.
template <class G, class TakeTwo>
std::pair<double, double> contacts_about(G& g, TakeTwo& take_two, double t_mid, double h) {
    if (!search_refinement_stops_when_settled()) {
        return refine_contacts(g, t_mid, h);
    }
    auto pair = [&g, &take_two](double t0, double t1, double* v) {
        take_two(t0, t1);
        v[0] = g(t0);
        v[1] = g(t1);
    };
    return settle_contacts(g, pair, t_mid, h);
}

// The search shared by solar and lunar eclipses: `phase(t)` vanishes at the
// syzygy, `separation(t)` is minimised near it and `threshold(t)` is the contact
// distance; an eclipse needs threshold > separation at greatest eclipse.
// `offset(t)` is the component of the Moon's direction perpendicular to the
// direction whose separation is searched.
// `grid` samples the phase on the grid (SampleEachEpoch: phase itself), and
// `take_two` the pre-test's two samples (eclipse_possible_near).
template <class Phase, class Separation, class Threshold, class Offset, class Grid, class TakeTwo>
std::vector<Event> search_eclipses(const char* type, double jd_start, double jd_end, double dt_days,
                                   double contact_window_days, Phase phase, Separation separation, Threshold threshold,
                                   Offset offset, Grid grid, TakeTwo take_two) {
    std::vector<Event> events;
    // The phase is a reduced angle; its wrap half a month away is no syzygy.
    auto worth_refining = [&](double t0, double t1, double phase0, double phase1) {
        return eclipse_possible_near(t0, t1, phase0, phase1, offset, threshold, take_two);
    };
    for (const double x : find_true_crossings_where(phase, jd_start, jd_end, dt_days, 360.0, worth_refining, grid)) {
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
        auto contact = [&](double t) { return separation(t) - threshold(t); };
        const auto [t_start, t_end] = contacts_about(contact, take_two, tmax, contact_window_days);
        ev.t_start = t_start;
        ev.t_end = t_end;
        events.push_back(std::move(ev));
    }
    return events;
}

// The phase of(longitude of the Sun, longitude of the Moon) at a block of grid
// epochs, from their x and y walked several epochs side by side: the same values
// as phase(t), which takes them from the positions. A body on the z axis, whose
// longitude its z decides, goes to phase itself.
template <class Phase, class Of>
auto phase_sampler(const RecentPositions& recent, Phase& phase, Of of) {
    return [&recent, &phase, of](const double* epochs, std::size_t count, double* values) {
        double sun[kGridBlock][2];
        double moon[kGridBlock][2];
        recent.together()->planar_positions(epochs, count, sun, moon);
        planar_longitude_pairs(sun, moon, count, values, of,
                               [&phase, epochs](std::size_t i) { return phase(epochs[i]); });
    };
}

// search_eclipses with the phase grid sampled in blocks where the Sun and Moon
// walk as one pair of chains.
template <class Of, class Separation, class Threshold, class Offset>
std::vector<Event> search_eclipses_of(const char* type, double jd_start, double jd_end, double dt_days,
                                      double contact_window_days, RecentPositions& recent, Of of, Separation separation,
                                      Threshold threshold, Offset offset) {
    auto phase = [&recent, of](double t) {
        const Pair p = recent.at(t);
        return of(longitude_deg(p.sun), longitude_deg(p.moon));
    };
    auto take_two = [&recent](double t0, double t1) { recent.take_two(t0, t1); };
    if (recent.together() != nullptr) {
        return search_eclipses(type, jd_start, jd_end, dt_days, contact_window_days, phase, separation, threshold,
                               offset, phase_sampler(recent, phase, of), take_two);
    }
    return search_eclipses(type, jd_start, jd_end, dt_days, contact_window_days, phase, separation, threshold, offset,
                           SampleEachEpoch{}, take_two);
}

// The Moon's direction less its component along `toward` (a unit vector).
Vec3 perpendicular_offset(const Vec3& moon, const Vec3& toward) {
    const Vec3 m = moon.unit();
    return m - toward * m.dot(toward);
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
    const SunAndMoon bodies(*sun, *moon);
    auto s = [&](double t) {
        const Pair p = bodies.at(t);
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
    RecentPositions recent(sun, moon);
    auto phase_of = [](double sun_deg, double moon_deg) { return wrap180(sun_deg - moon_deg); };
    auto separation = [&](double t) {
        const Pair p = recent.at(t);
        return angular_separation_deg(p.sun, p.moon);
    };
    auto threshold = [&](double t) {
        const Pair p = recent.at(t);
        return angular_radius_deg(r_sun_km, p.sun.norm()) + angular_radius_deg(r_moon_km, p.moon.norm());
    };
    auto offset = [&](double t) {
        const Pair p = recent.at(t);
        return perpendicular_offset(p.moon, p.sun.unit());
    };
    return search_eclipses_of("Solar Eclipse", jd_start, jd_end, dt_days, 0.1, recent, phase_of, separation, threshold,
                              offset);
}

std::vector<Event> find_lunar_eclipses(const IEvaluator* sun_evaluator, const IEvaluator* moon_evaluator,
                                       double jd_start, double jd_end, double r_sun_km, double r_moon_km,
                                       double r_earth_km, double dt_days) {
    require_sun_and_moon(sun_evaluator, moon_evaluator);
    const IEvaluator& sun = *sun_evaluator;
    const IEvaluator& moon = *moon_evaluator;
    require_eclipse_inputs(dt_days, {{r_sun_km, "r_sun_km"}, {r_moon_km, "r_moon_km"}, {r_earth_km, "r_earth_km"}});
    RecentPositions recent(sun, moon);
    auto phase_of = [](double sun_deg, double moon_deg) { return wrap180(sun_deg - moon_deg - 180.0); };
    auto separation = [&](double t) {
        const Pair p = recent.at(t);
        return angular_separation_deg(-p.sun, p.moon);
    };
    auto threshold = [&](double t) {
        const Pair p = recent.at(t);
        const double d_sun = p.sun.norm(), d_moon = p.moon.norm();
        const double parallax_moon = angular_radius_deg(r_earth_km, d_moon);
        const double radius_sun = angular_radius_deg(r_sun_km, d_sun);
        const double parallax_sun = angular_radius_deg(r_earth_km, d_sun);
        const double radius_moon = angular_radius_deg(r_moon_km, d_moon);
        // Penumbra enlarged by the customary 1% on the Moon's parallax.
        return 1.01 * parallax_moon + radius_sun + parallax_sun + radius_moon;
    };
    auto offset = [&](double t) {
        const Pair p = recent.at(t);
        return perpendicular_offset(p.moon, -p.sun.unit());
    };
    return search_eclipses_of("Lunar Eclipse", jd_start, jd_end, dt_days, 0.2, recent, phase_of, separation, threshold,
                              offset);
}

}  // namespace ulvex::native
