// Syzygy candidates and the solar and lunar eclipse searches, run without the
// interpreter lock; the Event record they return.
#include <memory>

#include <pybind11/stl.h>

#include "bindings/pickle_state.hpp"
#include "bindings/registry.hpp"
#include "bindings/results.hpp"
#include "bindings/without_gil.hpp"
#include "eclipse/eclipse_search.hpp"

namespace ulvex::native {
namespace {

using EvPtr = std::shared_ptr<IEvaluator>;

// Registers one Python function per call. The lambda captures the lunar flag by value, because it
// is called long after this function has returned. Both variants therefore share the same keywords
// and defaults: 3 degrees of separation and 2-day steps.
void bind_candidates(py::module_& m, const char* name, bool lunar) {
    m.def(
        name,
        [lunar](const EvPtr& sun, const EvPtr& moon, double jd_start_tt, double jd_end_tt, double max_separation_deg,
                double step_days) {
            // Capturing by reference is sound because the search finishes before this lambda
            // returns. The EvPtr arguments hold a share of both evaluators meanwhile, so another
            // Python thread may drop its references during the search. The result list is built
            // after the lock is back.
            return list_of(without_gil([&] {
                return find_syzygy_candidates(sun.get(), moon.get(), jd_start_tt, jd_end_tt, max_separation_deg,
                                              step_days, lunar);
            }));
        },
        py::arg("sun"), py::arg("moon"), py::arg("jd_start_tt"), py::arg("jd_end_tt"),
        py::arg("max_separation_deg") = 3.0, py::arg("step_days") = 2.0);
}

}  // namespace

void bind_eclipse_search(py::module_& m) {
    bind_candidates(m, "find_solar_syzygy_candidates", false);
    bind_candidates(m, "find_lunar_syzygy_candidates", true);
    m.def(
        "find_solar_eclipses",
        [](const EvPtr& sun, const EvPtr& moon, double jd_start, double jd_end, double r_sun_km, double r_moon_km,
           double dt_days) {
            return list_of(without_gil([&] {
                return find_solar_eclipses(sun.get(), moon.get(), jd_start, jd_end, r_sun_km, r_moon_km, dt_days);
            }));
        },
        py::arg("sun"), py::arg("moon"), py::arg("jd_start"), py::arg("jd_end"), py::arg("r_sun_km"),
        py::arg("r_moon_km"), py::arg("dt_days"));
    m.def(
        "find_lunar_eclipses",
        [](const EvPtr& sun, const EvPtr& moon, double jd_start, double jd_end, double r_sun_km, double r_moon_km,
           double r_earth_km, double dt_days) {
            // The lunar search takes one more radius than the solar one, placed before dt_days, so
            // positional arguments can't be carried over from one to the other.
            return list_of(without_gil([&] {
                return find_lunar_eclipses(sun.get(), moon.get(), jd_start, jd_end, r_sun_km, r_moon_km, r_earth_km,
                                           dt_days);
            }));
        },
        py::arg("sun"), py::arg("moon"), py::arg("jd_start"), py::arg("jd_end"), py::arg("r_sun_km"),
        py::arg("r_moon_km"), py::arg("r_earth_km"), py::arg("dt_days"));
}

void bind_event_record(py::module_& m) {
    // There is no Python constructor: an Event comes from native code or from unpickling, though
    // its fields can be changed afterwards.
    py::class_<Event>(m, "Event")
        .def_readwrite("type", &Event::type)
        .def_readwrite("t_mid", &Event::t_mid)
        .def_readwrite("t_start", &Event::t_start)
        .def_readwrite("t_end", &Event::t_end)
        .def_readwrite("value", &Event::value)
        .def_readwrite("description", &Event::description)
        .def(py::pickle(
            [](const Event& e) { return py::make_tuple(e.type, e.t_mid, e.t_start, e.t_end, e.value, e.description); },
            [](const py::object& state) {
                // The names follow the order of the tuple written above, and their positions are
                // the indices used below.
                const PickleState s(state, "Event", {"type", "t_mid", "t_start", "t_end", "value", "description"});
                // Aggregate initialisation fills the members in declaration order. The four reals
                // in the middle share a type, so swapping two of them would compile and silently
                // exchange their values.
                return Event{s.text(0), s.real(1), s.real(2), s.real(3), s.real(4), s.text(5)};
            }));
}

}  // namespace ulvex::native
