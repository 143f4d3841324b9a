/*
 * Exposes two evaluator classes and two altitude functions to Python. Both classes name IEvaluator
 * as their base and are held by shared_ptr, so their instances can be passed wherever a binding
 * takes an evaluator, including as the inner evaluator of a TopocentricEvaluator. pybind11
 * requires a base to be registered before its derived classes, so IEvaluator must be bound before
 * this code runs. The two functions only borrow their evaluators for the length of the call and
 * compute with the interpreter lock released.
 */
#include <memory>
#include <optional>
#include <utility>

#include <pybind11/stl.h>

#include "bindings/registry.hpp"
#include "bindings/without_gil.hpp"
#include "evaluators/evaluator.hpp"
#include "visibility/site_evaluators.hpp"
#include "visibility/topocentric.hpp"

namespace ulvex::native {

void bind_site_evaluators(py::module_& m) {
    // The inner evaluator arrives as a holder; an empty one (None) is refused by
    // the constructor.
    py::class_<TopocentricEvaluator, IEvaluator, std::shared_ptr<TopocentricEvaluator>>(m, "TopocentricEvaluator")
        .def(py::init([](std::shared_ptr<IEvaluator> inner, double latitude_deg, double longitude_deg,
                         double elevation_m) {
            return std::make_shared<TopocentricEvaluator>(std::move(inner), latitude_deg, longitude_deg, elevation_m);
        }));

    // All six parameters are doubles, so swapped positional values would be accepted without an
    // error; the registered names let callers avoid that.
    py::class_<FixedStarEvaluator, IEvaluator, std::shared_ptr<FixedStarEvaluator>>(m, "FixedStarEvaluator")
        .def(py::init<double, double, double, double, double, double>(), py::arg("ra_deg"), py::arg("dec_deg"),
             py::arg("pmra_mas"), py::arg("pmdec_mas"), py::arg("parallax"), py::arg("rv"));

    m.def(
        "target_topocentric_altitude",
        [](const IEvaluator& target, double jd_ut, double lat_deg, double lon_deg, double pressure_mbar,
           double temperature_c, bool use_refraction, double delta_t, const IEvaluator* earth) {
            // The target is a reference and its None is refused during argument matching. The
            // Earth evaluator is a pointer because it is optional: None, the default, arrives as
            // nullptr and is passed on unchanged.
            return without_gil([&] {
                return target_topocentric_altitude(target, jd_ut, lat_deg, lon_deg, pressure_mbar, temperature_c,
                                                   use_refraction, delta_t, earth);
            });
        },
        "Compute topocentric altitude with optional annual aberration via Earth evaluator.",
        py::arg("target_eval").none(false), py::arg("jd_ut"), py::arg("lat_deg"), py::arg("lon_deg"),
        py::arg("pressure_mbar") = 1013.25, py::arg("temperature_c") = 10.0, py::arg("use_refraction") = true,
        py::arg("delta_t") = 64.184, py::arg("earth_eval") = py::none());

    // The defaults for delta_t and earth_eval repeat those of the altitude function above; keep
    // them equal so that both functions work under the same assumptions when a caller omits them.
    m.def(
        "find_sun_at_alt",
        [](const IEvaluator& sun, double jd_midnight, double lat_deg, double lon_deg, double target_alt, bool morning,
           double delta_t, const IEvaluator* earth) {
            return without_gil([&] {
                return find_sun_at_alt(sun, jd_midnight, lat_deg, lon_deg, target_alt, morning, delta_t, earth);
            });
        },
        "Solve for JD within a half-day window where the Sun reaches a target altitude.",
        py::arg("sun_eval").none(false), py::arg("jd_midnight"), py::arg("lat_deg"), py::arg("lon_deg"),
        py::arg("target_alt"), py::arg("morning"), py::arg("delta_t") = 64.184, py::arg("earth_eval") = py::none());
}

}  // namespace ulvex::native
