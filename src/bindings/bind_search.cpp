// Longitude events, separations, occultations and the search pool. Evaluator
// arguments are taken by reference, so None is refused by overload resolution
// and the call's own arguments keep the objects alive while the lock is released.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "bindings/pickle_state.hpp"
#include "bindings/registry.hpp"
#include "bindings/results.hpp"
#include "bindings/without_gil.hpp"
#include "evaluators/evaluator.hpp"
#include "search/longitude_events.hpp"
#include "search/occultations.hpp"
#include "search/search_pool.hpp"

namespace ulvex::native {
namespace {

using Ev = const IEvaluator&;

// The pool's add functions receive evaluators as holders, and pybind11 turns None into an empty
// holder instead of rejecting the call, so None has to be caught here. The exception reaches
// Python as a TypeError.
EvaluatorPtr require_evaluator(const std::shared_ptr<IEvaluator>& ev) {
    if (!ev) {
        throw py::type_error("SearchPool tasks require evaluator arguments, not None");
    }
    return ev;
}

// Accepts a pickled integer only if it equals one of the three enumerators. Casting any other
// number would give an EventType that matches no enumerator, so it is reported as a ValueError
// with the number in the text. A new enumerator needs a case here as well as a value in the enum
// binding below, or pickles that hold it will fail to load.
EventType event_type_from_state(std::int32_t value) {
    switch (value) {
        case static_cast<std::int32_t>(EventType::STATION):
        case static_cast<std::int32_t>(EventType::INGRESS):
        case static_cast<std::int32_t>(EventType::OCCULTATION): return static_cast<EventType>(value);
    }
    throw py::value_error("SearchResult.__setstate__: item 0 (type) is not an EventType value: " +
                          std::to_string(value));
}

}  // namespace

void bind_longitude_events(py::module_& m) {
    // The pattern for the searches here: the inner lambda works on C++ values only and runs
    // unlocked, and list_of runs after it has returned, because creating Python objects needs the
    // lock. Capturing by reference is sound since the search finishes before this call's arguments
    // go away.
    m.def("find_ingresses", [](Ev target, Ev observer, double a, double b, double dt) {
        return list_of(without_gil([&] { return find_ingresses(target, observer, a, b, dt); }));
    });
    m.def("find_stations", [](Ev target, Ev observer, double a, double b, double dt) {
        return list_of(without_gil([&] { return find_stations(target, observer, a, b, dt); }));
    });
    // No argument names are registered for the functions in this group, so Python callers must
    // pass everything by position. Here the aspect angle comes after the observer and before the
    // time range; moving a double would still compile and would silently change what existing
    // calls mean.
    m.def("find_aspects", [](Ev t1, Ev t2, Ev observer, double aspect_deg, double a, double b, double dt) {
        return list_of(without_gil([&] { return find_aspects(t1, t2, observer, aspect_deg, a, b, dt); }));
    });
    m.def("find_conjunctions", [](Ev t1, Ev t2, Ev observer, double a, double b, double dt) {
        return list_of(without_gil([&] { return find_conjunctions(t1, t2, observer, a, b, dt); }));
    });
    m.def("find_aspects_to_longitude",
          [](Ev target, Ev observer, double longitude, double aspect_deg, double a, double b, double dt) {
              return list_of(without_gil(
                  [&] { return find_aspects_to_longitude(target, observer, longitude, aspect_deg, a, b, dt); }));
          });
    // A single evaluation, done with the lock held, unlike the batch form below.
    m.def("longitude_difference",
          [](Ev t1, Ev t2, Ev observer, double jd) { return longitude_difference_deg(t1, t2, observer, jd); });
    // The caster from pybind11/stl.h has already copied the dates into a C++ vector when the
    // lambda starts, so the unlocked loop never reads the caller's list, and another thread may
    // change that list meanwhile.
    m.def("longitude_difference_batch", [](Ev t1, Ev t2, Ev observer, const std::vector<double>& jds) {
        return list_of(without_gil([&] { return longitude_difference_batch(t1, t2, observer, jds); }));
    });
    m.def("ecliptic_longitude_batch", [](Ev target, Ev observer, const std::vector<double>& jds) {
        return list_of(without_gil([&] { return ecliptic_longitude_batch(target, observer, jds); }));
    });
    m.def("declination_batch", [](Ev target, Ev observer, const std::vector<double>& jds) {
        return list_of(without_gil([&] { return declination_batch(target, observer, jds); }));
    });
}

void bind_occultations(py::module_& m) {
    // No constructor is registered, so Python code gets these objects from a search or from
    // unpickling, and the fields are read-only.
    py::class_<OccultationEvent>(m, "OccultationEvent")
        .def_readonly("t_mid", &OccultationEvent::t_mid)
        .def_readonly("separation_min", &OccultationEvent::separation_min)
        .def_readonly("t_start", &OccultationEvent::t_start)
        .def_readonly("t_end", &OccultationEvent::t_end)
        .def_readonly("is_total", &OccultationEvent::is_total)
        .def(py::pickle(
            [](const OccultationEvent& e) {
                // The order of this tuple is the pickle format. The restoring lambda reads it by
                // position, with is_total at index 4, so the tuple, the name list and the indices
                // must change together.
                return py::make_tuple(e.t_mid, e.separation_min, e.t_start, e.t_end, e.is_total);
            },
            [](const py::object& state) {
                const PickleState s(state, "OccultationEvent",
                                    {"t_mid", "separation_min", "t_start", "t_end", "is_total"});
                // Brace initialisation follows the order in which the struct declares its members.
                // The first four are all read as doubles, so reordering them in the struct would
                // compile and restore values into the wrong fields.
                return OccultationEvent{s.real(0), s.real(1), s.real(2), s.real(3), s.flag(4)};
            }));

    // Unlike the longitude searches, this one registers names, so it can be called with keywords.
    // Each radius directly follows its own target, and dt has no default.
    m.def(
        "find_occultations",
        [](Ev target1, double r1_km, Ev target2, double r2_km, Ev observer, double a, double b, double dt) {
            return list_of(
                without_gil([&] { return find_occultations(target1, r1_km, target2, r2_km, observer, a, b, dt); }));
        },
        py::arg("target1"), py::arg("r1_km"), py::arg("target2"), py::arg("r2_km"), py::arg("observer"), py::arg("a"),
        py::arg("b"), py::arg("dt"));

    // export_values also places the three names on the module itself, so STATION can be reached
    // both there and through EventType.
    py::enum_<EventType>(m, "EventType")
        .value("STATION", EventType::STATION)
        .value("INGRESS", EventType::INGRESS)
        .value("OCCULTATION", EventType::OCCULTATION)
        .export_values();

    py::class_<SearchResult>(m, "SearchResult")
        .def_readonly("type", &SearchResult::type)
        .def_readonly("jd", &SearchResult::jd)
        .def_readonly("description", &SearchResult::description)
        .def_readonly("value", &SearchResult::value)
        // The type travels as its integer value.
        .def(py::pickle(
            [](const SearchResult& r) {
                return py::make_tuple(static_cast<std::int32_t>(r.type), r.jd, r.description, r.value);
            },
            [](const py::object& state) {
                const PickleState s(state, "SearchResult", {"type", "jd", "description", "value"});
                // Items of a braced list are evaluated from left to right, so an unknown type
                // raises before the other three items are read.
                return SearchResult{event_type_from_state(s.int32(0)), s.real(1), s.text(2), s.real(3)};
            }));

    using EvPtr = std::shared_ptr<IEvaluator>;
    // The add functions take shared pointers, not references, because a queued task is used by a
    // later run call, when the arguments of the adding call may be gone.
    py::class_<SearchPool>(m, "SearchPool")
        .def(py::init<>())
        .def("add_station_task",
             [](SearchPool& pool, const EvPtr& target, const EvPtr& observer) {
                 // Both checks complete before the pool is called, so None in either position
                 // raises without queuing anything.
                 pool.add_station_task(require_evaluator(target), require_evaluator(observer));
             })
        .def("add_ingress_task",
             [](SearchPool& pool, const EvPtr& target, const EvPtr& observer) {
                 pool.add_ingress_task(require_evaluator(target), require_evaluator(observer));
             })
        .def("add_occultation_task",
             [](SearchPool& pool, const EvPtr& target1, double r1_km, const EvPtr& target2, double r2_km,
                const EvPtr& observer) {
                 // Each radius is a plain double passed next to its target; only the three
                 // evaluators need the None check.
                 pool.add_occultation_task(require_evaluator(target1), r1_km, require_evaluator(target2), r2_km,
                                           require_evaluator(observer));
             })
        .def(
            "run",
            [](const SearchPool& pool, double a, double b, double dt) {
                // add_*_task from another thread may grow the queue once the lock
                // is released: the search runs over a copy taken while it is held
                // (the copy's evaluators are released after the lock is retaken).
                const std::vector<SearchTask> tasks = pool.tasks();
                // The queue is copied, not drained, so a second run searches the same tasks again,
                // along with those added since. The local copy outlives the unlocked lambda that
                // refers to it.
                return list_of(without_gil([&] { return run_search_tasks(tasks, a, b, dt); }));
            },
            py::arg("a"), py::arg("b"), py::arg("dt") = 0.5);
}

void bind_evaluator_separation(py::module_& m) {
    // Registered twice under one name: the first registration answers.
    for (int i = 0; i < 2; ++i) {
        // pybind11 chains functions of the same name as overloads and tries them in order. Both
        // have the same signature, so arguments refused by the first are refused by the second
        // too.
        m.def("angular_separation",
              [](Ev t1, Ev t2, Ev observer, double jd) { return angular_separation_deg(t1, t2, observer, jd); });
    }
}

}  // namespace ulvex::native
