// Where a search falls back instead of failing: the greatest-eclipse
// minimisation (back to the conjunction), the contact refinement (back to the
// time of greatest eclipse) and the Sun-altitude refinement (no crossing). There
// an evaluation failure the library reports (an epoch outside an evaluator's
// coverage, an iteration that does not settle) is absorbed, while a fault (a
// broken invariant, an allocation failure, a failing lock) must reach the caller.
// The failures are injected by an evaluator that cannot be built from Python,
// where every evaluator is native. Exit status 0 when every check holds; built
// and run by tests/test_search_fallbacks_native.py.
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "eclipse/eclipse_search.hpp"
#include "evaluators/evaluator.hpp"
#include "time/nutation.hpp"
#include "visibility/topocentric.hpp"

#include "check_support.hpp"

using namespace ulvex::native;

namespace {

constexpr double kJ2000 = 2451545.0;
constexpr double kAuKm = 149597870.7;
constexpr double kSunRadiusKm = 696000.0;
constexpr double kMoonRadiusKm = 1737.4;

struct Failure {
    const char* name;
    std::function<void()> raise;
};

// What evaluators of this library raise when they cannot give a state: absorbed.
const std::vector<Failure> kReported = {
    {"an epoch outside coverage (std::invalid_argument)",
     [] { throw std::invalid_argument("SPK evaluator epoch is outside descriptor coverage"); }},
    {"an iteration that does not settle (std::runtime_error)",
     [] { throw std::runtime_error("NAIF LSK TT-to-TDB fixed-point iteration did not converge"); }},
};

// Faults that are no answer of the search: they propagate.
const std::vector<Failure> kFaults = {
    {"a broken invariant (std::out_of_range)", [] { throw std::out_of_range("vector::_M_range_check"); }},
    {"a broken invariant (std::logic_error)", [] { throw std::logic_error("cache entry without an epoch"); }},
    {"an allocation failure (std::bad_alloc)", [] { throw std::bad_alloc(); }},
    {"a failing lock (std::system_error)",
     [] { throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur)); }},
};

// A body on a circle of radius r_km in the xy-plane, at angle rate * (t - J2000)
// from +x; raises `failure` at epochs the trap selects.
class CircularEvaluator : public IEvaluator {
public:
    CircularEvaluator(double r_km, double rate_rad_per_day, std::function<bool(double)> trap = {},
                      std::function<void()> failure = {})
        : r_km_(r_km), rate_(rate_rad_per_day), trap_(std::move(trap)), failure_(std::move(failure)) {}

protected:
    StateVector compute_state(double t) const override {
        if (trap_ && trap_(t)) {
            failure_();
        }
        const double angle = rate_ * (t - kJ2000);
        return StateVector{{r_km_ * std::cos(angle), r_km_ * std::sin(angle), 0.0, 0.0, 0.0, 0.0}};
    }

private:
    double r_km_;
    double rate_;
    std::function<bool(double)> trap_;
    std::function<void()> failure_;
};

constexpr double kSunRate = 2.0 * std::numbers::pi / 365.25;
constexpr double kMoonRate = 2.0 * std::numbers::pi / 27.321661;

// A central solar eclipse at J2000 (the two bodies are aligned at that epoch),
// searched over [J2000 - 5, jd_end] with a one-day step.
std::vector<Event> solar_eclipses(double jd_end, std::function<bool(double)> trap = {},
                                  std::function<void()> failure = {}) {
    const CircularEvaluator sun(kAuKm, kSunRate);
    const CircularEvaluator moon(384400.0, kMoonRate, std::move(trap), std::move(failure));
    return find_solar_eclipses(&sun, &moon, kJ2000 - 5.0, jd_end, kSunRadiusKm, kMoonRadiusKm, 1.0);
}

template <class Call>
bool propagates(Call call) {
    try {
        call();
    } catch (...) {
        return true;
    }
    return false;
}

void eclipse_minimisation() {
    const std::vector<Event> clean = solar_eclipses(kJ2000 + 5.0);
    check(clean.size() == 1 && std::abs(clean[0].t_mid - kJ2000) < 1e-6, "the synthetic eclipse is found");
    // The Moon's coverage ends just after the conjunction: the minimiser's second
    // probe (about 0.236 day after it) and the later contact window lie beyond it.
    const double coverage_end = kJ2000 + 0.05;
    auto outside = [coverage_end](double t) { return t > coverage_end; };
    for (const Failure& f : kReported) {
        const std::vector<Event> events = solar_eclipses(coverage_end, outside, f.raise);
        const bool fell_back = events.size() == 1 && events[0].t_start == events[0].t_mid &&
                               events[0].t_end == events[0].t_mid && std::abs(events[0].t_mid - kJ2000) < 1e-9;
        check(fell_back, (std::string("minimisation and contacts absorb ") + f.name).c_str());
    }
    for (const Failure& f : kFaults) {
        check(propagates([&] { solar_eclipses(coverage_end, outside, f.raise); }),
              (std::string("the greatest-eclipse minimisation lets through ") + f.name).c_str());
    }
}

void eclipse_contacts() {
    const std::vector<Event> clean = solar_eclipses(kJ2000 + 5.0);
    if (clean.size() != 1) {
        check(false, "the synthetic eclipse is found");
        return;
    }
    check(clean[0].t_start < clean[0].t_mid && clean[0].t_mid < clean[0].t_end,
          "the synthetic eclipse has both contacts");
    // Only the contact window's far end fails; the rest of the search is as before.
    const double window_end = clean[0].t_mid + 0.1;
    auto at_window_end = [window_end](double t) { return t == window_end; };
    for (const Failure& f : kReported) {
        const std::vector<Event> events = solar_eclipses(kJ2000 + 5.0, at_window_end, f.raise);
        const bool fell_back = events.size() == 1 && events[0].t_mid == clean[0].t_mid &&
                               events[0].t_start == events[0].t_mid && events[0].t_end == events[0].t_mid;
        check(fell_back, (std::string("the contact refinement absorbs ") + f.name).c_str());
    }
    for (const Failure& f : kFaults) {
        check(propagates([&] { solar_eclipses(kJ2000 + 5.0, at_window_end, f.raise); }),
              (std::string("the contact refinement lets through ") + f.name).c_str());
    }
}

// One term of 1" on Omega in each series: enough nutation for the altitude routine.
void register_small_nutation_series() {
    NutationTerm term;
    term.sin_amplitude = 1e6;
    term.cos_amplitude = 1e6;
    term.argument_count = 5;
    term.multipliers[4] = 1;
    register_nutation_series(
        std::make_shared<const NutationSeries>(std::vector<NutationTerm>{term}, std::vector<NutationTerm>{term}, 1, 1));
}

void sun_altitude_refinement() {
    register_small_nutation_series();
    constexpr double midnight = kJ2000 + 0.5;
    constexpr double lat = 30.0;
    constexpr double lon = 0.0;
    constexpr double delta_t = 64.184;
    const CircularEvaluator plain(kAuKm, kSunRate);
    const double h0 = target_topocentric_altitude(plain, midnight, lat, lon, 1013.25, 10.0, false, delta_t, nullptr);
    const double h1 =
        target_topocentric_altitude(plain, midnight + 0.5, lat, lon, 1013.25, 10.0, false, delta_t, nullptr);
    const bool morning = h0 < h1;
    const double target = 0.5 * (h0 + h1);
    const std::optional<double> clean = find_sun_at_alt(plain, midnight, lat, lon, target, morning, delta_t, nullptr);
    check(clean.has_value() && *clean > midnight && *clean < midnight + 0.5, "the synthetic crossing is found");

    // The window ends evaluate; only the refinement strictly inside the window fails.
    const double t0_tt = midnight + delta_t / 86400.0;
    const double t1_tt = midnight + 0.5 + delta_t / 86400.0;
    auto inside = [t0_tt, t1_tt](double t) { return t > t0_tt + 1e-6 && t < t1_tt - 1e-6; };
    for (const Failure& f : kReported) {
        const CircularEvaluator sun(kAuKm, kSunRate, inside, f.raise);
        check(!find_sun_at_alt(sun, midnight, lat, lon, target, morning, delta_t, nullptr).has_value(),
              (std::string("the Sun-altitude refinement turns into no crossing ") + f.name).c_str());
    }
    for (const Failure& f : kFaults) {
        const CircularEvaluator sun(kAuKm, kSunRate, inside, f.raise);
        check(propagates([&] { find_sun_at_alt(sun, midnight, lat, lon, target, morning, delta_t, nullptr); }),
              (std::string("the Sun-altitude refinement lets through ") + f.name).c_str());
    }
}

}  // namespace

int main() {
    eclipse_minimisation();
    eclipse_contacts();
    sun_altitude_refinement();
    if (failures != 0) {
        std::printf("%d check(s) failed\n", failures.load());
        return 1;
    }
    std::printf("all checks passed\n");
    return 0;
}
