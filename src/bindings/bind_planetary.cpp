// NativePlanetaryEvaluator: route specs, body routes and the rotation of date are
// converted with the interpreter lock held; the whole pipeline runs without it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "bindings/conversions.hpp"
#include "bindings/registry.hpp"
#include "bindings/results.hpp"
#include "bindings/segment_specs.hpp"
#include "bindings/without_gil.hpp"
#include "evaluators/kernel_handle.hpp"
#include "evaluators/planetary_evaluator.hpp"

namespace ulvex::native {
namespace {

// Keeps the dict's iteration order, which is insertion order, in the resulting vector. A key that
// is not a string raises a cast error, and the message passed to route_steps names the body specs,
// so a caller can tell them from the public ones.
std::vector<PlanetaryRoute> convert_body_routes(const py::dict& body_specs) {
    std::vector<PlanetaryRoute> out;
    out.reserve(body_specs.size());
    for (const auto& [key, value] : body_specs) {
        out.push_back({key.cast<std::string>(), route_steps(value, "body segment spec must be a 3-tuple")});
    }
    return out;
}

// A Mat3 as it is, anything else through the nested-sequence conversion.
Mat3 to_mat3(const py::object& object) {
    if (py::isinstance<Mat3>(object)) {
        // Returns a copy, so the computation that runs without the lock does not read a matrix
        // still owned by Python.
        return object.cast<Mat3>();
    }
    return sequence_to_mat3(object);
}

}  // namespace

void bind_planetary_evaluator(py::module_& m) {
    py::class_<NativePlanetaryEvaluator, std::shared_ptr<NativePlanetaryEvaluator>>(m, "NativePlanetaryEvaluator")
        .def(py::init([](std::shared_ptr<NativeSpkKernelHandle> handle) {
            return std::make_shared<NativePlanetaryEvaluator>(std::move(handle));
        }))
        .def(
            "evaluate_all_planets_apparent_geocentric_ecliptic",
            [](const NativePlanetaryEvaluator& self, const std::vector<std::string>& bodies,
               const py::iterable& public_specs, const py::dict& body_specs, double epoch_tdb, double obliquity_deg,
               const py::object& rotation_matrix) {
                // The conversions run in a fixed order: public specs, body routes, then rotation.
                // An exception in one of them leaves before the lock is released and before
                // evaluation starts.
                const std::vector<RouteStep> publics =
                    route_steps(public_specs, "public segment spec must be a 3-tuple");
                const std::vector<PlanetaryRoute> routes = convert_body_routes(body_specs);
                const Mat3 rotation = to_mat3(rotation_matrix);
                // The lambda touches C++ values only; bodies was already copied into a vector of
                // strings by pybind11.
                const std::vector<ApparentEclipticPlace> places = without_gil([&] {
                    return self.evaluate_all_planets_apparent_geocentric_ecliptic(bodies, publics, routes, epoch_tdb,
                                                                                  obliquity_deg, rotation);
                });
                // Runs with the lock held again and makes one tuple per place, in the order of
                // places. Python callers read the six values by position, so reordering them
                // changes the interface.
                return list_from(places.size(), [&](std::size_t i) {
                    const ApparentEclipticPlace& p = places[i];
                    return tuple_of(p.body, p.longitude_deg, p.latitude_deg, p.distance_km,
                                    p.longitude_speed_deg_per_day, p.is_retrograde);
                });
            },
            py::arg("bodies"), py::arg("public_specs"), py::arg("body_specs"), py::arg("epoch_tdb"),
            py::arg("obliquity_deg"), py::arg("rotation_matrix"));
}

}  // namespace ulvex::native
