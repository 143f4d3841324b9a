/*
 * Exposes heliacal event searches to Python, together with the two smaller calculations of
 * required arcus visionis and signed elongation. A search takes evaluators for the star and the
 * Sun, runs to completion without the interpreter lock, and hands its result back once the lock is
 * held again. The result type is read-only in Python and can be pickled through a tuple of its
 * fields. Optional evaluators and caches arrive as pointers, with None becoming null.
 */
#include <string>

#include "bindings/pickle_state.hpp"
#include "bindings/registry.hpp"
#include "bindings/without_gil.hpp"
#include "evaluators/evaluator.hpp"
#include "time/nutation.hpp"
#include "visibility/heliacal.hpp"

namespace ulvex::native {

void bind_heliacal(py::module_& m) {
    // Instances come only from the searches (and from unpickling).
    py::class_<HeliacalEvent>(m, "HeliacalEvent")
        .def_readonly("event_kind", &HeliacalEvent::event_kind)
        .def_readonly("jd_ut", &HeliacalEvent::jd_ut)
        .def_readonly("is_found", &HeliacalEvent::is_found)
        .def_readonly("arcus_visionis", &HeliacalEvent::arcus_visionis)
        .def_readonly("elongation", &HeliacalEvent::elongation)
        .def_readonly("star_altitude", &HeliacalEvent::star_altitude)
        .def_readonly("day_offset", &HeliacalEvent::day_offset)
        .def(py::pickle(
            [](const HeliacalEvent& e) {
                // The order of this tuple is the pickle format. The name list and the numbered
                // reads below follow the same order, so a new or moved field has to change in all
                // three places, and states already stored keep the old layout.
                return py::make_tuple(e.event_kind, e.jd_ut, e.is_found, e.arcus_visionis, e.elongation,
                                      e.star_altitude, e.day_offset);
            },
            [](const py::object& state) {
                const PickleState s(
                    state, "HeliacalEvent",
                    {"event_kind", "jd_ut", "is_found", "arcus_visionis", "elongation", "star_altitude", "day_offset"});
                // The indices follow the name list: 0 is text, 2 a flag, 6 a 32-bit integer and
                // the rest are doubles. The braces fill the struct in its declaration order.
                return HeliacalEvent{s.text(0), s.real(1), s.flag(2), s.real(3), s.real(4), s.real(5), s.int32(6)};
            }));

    m.def("arcus_visionis", &arcus_visionis, "Compute required Arcus Visionis for visibility via Schoch/Ptolemy logic.",
          py::arg("mag"), py::arg("limiting_mag"), py::arg("extinction_k"));

    // Cheap enough to keep the interpreter lock.
    m.def("heliacal_signed_elongation", &heliacal_signed_elongation,
          "Compute signed ecliptic elongation between star and Sun.", py::arg("star_eval").none(false),
          py::arg("sun_eval").none(false), py::arg("jd_ut"), py::arg("delta_t") = 64.184,
          py::arg("earth_eval") = py::none(), py::arg("nutation_cache") = py::none());

    // The star and the Sun are references, so None is refused for them. The Earth evaluator and
    // the nutation cache are pointers and default to None, which reaches the search as null.
    m.def(
        "search_heliacal_rising",
        [](const IEvaluator& star, const IEvaluator& sun, double jd_start, double lat, double lon,
           double arcus_visionis_val, int search_days, double delta_t, const IEvaluator* earth,
           double delta_t_rate_seconds_per_day, const NutationEpochCache* nutation_cache) {
            // The evaluators are borrowed, not copied. The call's own arguments keep the Python
            // objects alive while the lock is released, but other threads can run and use the same
            // evaluators meanwhile.
            return without_gil([&] {
                return search_heliacal_rising(star, sun, jd_start, lat, lon, arcus_visionis_val, search_days, delta_t,
                                              earth, delta_t_rate_seconds_per_day, nutation_cache);
            });
        },
        "Native fast-path search for star heliacal rising (morning appearance).", py::arg("star_eval").none(false),
        py::arg("sun_eval").none(false), py::arg("jd_start"), py::arg("lat"), py::arg("lon"),
        py::arg("arcus_visionis_val"), py::arg("search_days"), py::arg("delta_t") = 64.184,
        py::arg("earth_eval") = py::none(), py::arg("delta_t_rate_seconds_per_day") = 0.0,
        py::arg("nutation_cache") = py::none());

    m.def(
        "search_heliacal_setting",
        [](const IEvaluator& star, const IEvaluator& sun, double jd_start, double lat, double lon,
           double arcus_visionis_val, int search_days, double delta_t, const IEvaluator* earth,
           double setting_elongation_threshold, double setting_visibility_factor, double delta_t_rate_seconds_per_day,
           const NutationEpochCache* nutation_cache) {
            return without_gil([&] {
                // The two setting parameters stand between earth and the delta-t rate, unlike in
                // the rising search. All three are doubles, so swapping them here or in the
                // argument names would still compile and would silently change the search.
                return search_heliacal_setting(star, sun, jd_start, lat, lon, arcus_visionis_val, search_days, delta_t,
                                               earth, setting_elongation_threshold, setting_visibility_factor,
                                               delta_t_rate_seconds_per_day, nutation_cache);
            });
        },
        "Native fast-path search for star heliacal setting (morning disappearance).", py::arg("star_eval").none(false),
        py::arg("sun_eval").none(false), py::arg("jd_start"), py::arg("lat"), py::arg("lon"),
        py::arg("arcus_visionis_val"), py::arg("search_days"), py::arg("delta_t") = 64.184,
        py::arg("earth_eval") = py::none(), py::arg("setting_elongation_threshold") = 12.0,
        py::arg("setting_visibility_factor") = 0.5, py::arg("delta_t_rate_seconds_per_day") = 0.0,
        py::arg("nutation_cache") = py::none());
}

}  // namespace ulvex::native
