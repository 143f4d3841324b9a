// Apparent places of date: the rotation of date, the true obliquity, the
// apparent-place evaluator and the Earth's centre. Arguments are converted with
// the interpreter lock held; segment lookups and every evaluation run without it.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "bindings/registry.hpp"
#include "bindings/segment_specs.hpp"
#include "evaluators/apparent_evaluator.hpp"
#include "evaluators/kernel_handle.hpp"
#include "geometry/angles.hpp"
#include "geometry/constants.hpp"
#include "time/nutation_interpolation.hpp"
#include "time/rotation_of_date.hpp"

namespace ulvex::native {
namespace {

// Matching is exact and case-sensitive, so "GCRS" is rejected. The three names are the ones
// frame_name returns, so an evaluator's frame property can be passed back to the constructor.
// pybind11 turns std::invalid_argument into a Python ValueError.
FrameOfDate frame_from_name(const std::string& name) {
    if (name == "gcrs") {
        return FrameOfDate::kGcrs;
    }
    if (name == "true_equator_of_date") {
        return FrameOfDate::kTrueEquator;
    }
    if (name == "true_ecliptic_of_date") {
        return FrameOfDate::kTrueEcliptic;
    }
    throw std::invalid_argument(
        "ApparentEvaluator frame must be 'gcrs', 'true_equator_of_date' or 'true_ecliptic_of_date', got '" + name +
        "'");
}

const char* frame_name(FrameOfDate frame) {
    switch (frame) {
        case FrameOfDate::kGcrs: return "gcrs";
        case FrameOfDate::kTrueEquator: return "true_equator_of_date";
        // The ecliptic case leaves the switch and shares the final return, so the function has a
        // return value on every path. With no default label, compilers that warn about unhandled
        // enumerators can still point here when a frame is added; until a case is written, the new
        // frame would be reported as the ecliptic one.
        case FrameOfDate::kTrueEcliptic: break;
    }
    return "true_ecliptic_of_date";
}

// The body's entry of a body-specs dict, or the route itself when given as a sequence.
std::vector<RouteStep> body_route(const py::object& body_specs, const std::string& body) {
    // The name is checked before the specs are looked at, so an unsupported body is reported as
    // such even when its route is malformed too.
    if (!planetary_body_from_name(body)) {
        throw std::invalid_argument("ApparentEvaluator received unsupported body: " + body);
    }
    // A dict is searched by body name and just that entry is parsed, so one dict can serve several
    // evaluators. Other objects go to route_steps whole, as the route of this body.
    if (py::isinstance<py::dict>(body_specs)) {
        const py::dict specs = py::reinterpret_borrow<py::dict>(body_specs);
        const py::str key(body);
        // Testing for the key first gives a ValueError that names the body, where a plain lookup
        // would give a bare KeyError.
        if (!specs.contains(key)) {
            throw std::invalid_argument("ApparentEvaluator requires route specs for body: " + body);
        }
        return route_steps(specs[key], "body segment spec must be a 3-tuple");
    }
    return route_steps(body_specs, "body segment spec must be a 3-tuple");
}

}  // namespace

// IEvaluator must already be registered in the module when this runs, because both classes name it
// as their base and pybind11 refuses to register a class whose base it doesn't know.
void bind_apparent_places(py::module_& m) {
    m.def(
        "gcrs_to_true_equator_of_date",
        [](double jd_tt, double jd_tt2) {
            // Both arguments are plain doubles by now and the body touches no Python object. The
            // matrix is converted to Python after this guard is destroyed, when the lock is held
            // again.
            py::gil_scoped_release release;
            return rotation_of_date(FrameOfDate::kTrueEquator, jd_tt, jd_tt2).matrix;
        },
        py::arg("jd_tt"), py::arg("jd_tt2") = 0.0,
        "Rotation from the GCRS to the true equator and equinox of date (frame bias, IAU 2006 precession, "
        "IAU 2000A nutation), applied as M·v.");
    m.def(
        "true_obliquity_of_date",
        [](double jd_tt, double jd_tt2) {
            // The date is handed on in its two parts, unsummed. A double near 2 460 000 has a
            // spacing of about 4.7e-10 day, some 40 microseconds, so adding the parts here would
            // round the smaller one.
            py::gil_scoped_release release;
            return true_obliquity_rad(jd_tt, jd_tt2) * kRadiansToDegrees;
        },
        py::arg("jd_tt"), py::arg("jd_tt2") = 0.0, "IAU 2006 mean obliquity plus the nutation in obliquity, degrees.");
    m.def(
        "_nutation_2000a_interpolated",
        [](double jd_tt, double jd_tt2) {
            // Declared outside the inner block so that the result outlives the guard, which takes
            // the lock back at the closing brace.
            NutationAnglesAndRates n;
            {
                py::gil_scoped_release release;
                n = interpolated_nutation_2000a(jd_tt, jd_tt2);
            }
            // The order is nutation in longitude, nutation in obliquity, then their rates. One
            // factor serves all four, since it changes just the angle unit: the rates come out in
            // degrees per day.
            return std::make_tuple(n.dpsi_rad * kRadiansToDegrees, n.deps_rad * kRadiansToDegrees,
                                   n.dpsi_rate_rad_per_day * kRadiansToDegrees,
                                   n.deps_rate_rad_per_day * kRadiansToDegrees);
        },
        py::arg("jd_tt"), py::arg("jd_tt2") = 0.0);
    m.def("_interpolated_nutation_block_count", [] { return interpolated_nutation_block_count(); });

    py::class_<ApparentEvaluator, IEvaluator, std::shared_ptr<ApparentEvaluator>>(m, "ApparentEvaluator")
        .def(py::init([](const std::shared_ptr<NativeSpkKernelHandle>& handle, const std::string& body,
                         const py::iterable& public_specs, const py::object& body_specs, const std::string& frame) {
                 // The specs are Python objects, so both routes must be copied into C++ vectors
                 // before the lock is released below. Errors surface in this order: public specs,
                 // body and its route, frame.
                 const std::vector<RouteStep> publics =
                     route_steps(public_specs, "public segment spec must be a 3-tuple");
                 const std::vector<RouteStep> route = body_route(body_specs, body);
                 const FrameOfDate chosen = frame_from_name(frame);
                 // The constructor uses C++ values from here on. If it throws, unwinding destroys
                 // the guard and takes the lock back before pybind11 builds the Python exception.
                 py::gil_scoped_release release;
                 return std::make_shared<ApparentEvaluator>(handle, body, publics, route, chosen);
             }),
             py::arg("handle"), py::arg("body"), py::arg("public_specs"), py::arg("body_specs"),
             py::arg("frame") = "true_ecliptic_of_date")
        .def_static(
            "for_naif_id",
            [](const std::shared_ptr<NativeSpkKernelHandle>& handle, const py::iterable& public_specs,
               const std::shared_ptr<NativeSpkKernelHandle>& body_handle, std::int32_t naif_id,
               const std::string& frame) {
                const std::vector<RouteStep> publics =
                    route_steps(public_specs, "public segment spec must be a 3-tuple");
                // No body_route call is needed here, as the body is given by number and kernel
                // instead of by name and specs. The frame is still checked before the lock is
                // released.
                const FrameOfDate chosen = frame_from_name(frame);
                py::gil_scoped_release release;
                return std::make_shared<ApparentEvaluator>(handle, publics, body_handle, naif_id, chosen);
            },
            py::arg("handle"), py::arg("public_specs"), py::arg("body_handle"), py::arg("naif_id"),
            py::arg("frame") = "true_ecliptic_of_date",
            "Apparent place of a body outside the ten (a minor planet or comet) by its NAIF id, from its own "
            "kernel body_handle; its route follows the centres of its segments into handle.")
        .def_property_readonly("body",
                               [](const ApparentEvaluator& self) {
                                   // An evaluator with a named body indexes the name table; one
                                   // without falls back to its NAIF id in decimal, so id 2000001
                                   // reads "2000001". Python gets a str in both cases.
                                   const auto body = self.body();
                                   return body ? std::string(kPlanetaryBodyNames[*body])
                                               : std::to_string(self.naif_id());
                               })
        .def_property_readonly("naif_id", &ApparentEvaluator::naif_id)
        .def_property_readonly("frame", [](const ApparentEvaluator& self) { return frame_name(self.frame()); })
        .def_property_readonly("computed_count", &ApparentEvaluator::computed_count);

    // The shared_ptr holder has to match that of IEvaluator, or pybind11 rejects the derived class
    // at registration.
    py::class_<EarthCentreEvaluator, IEvaluator, std::shared_ptr<EarthCentreEvaluator>>(m, "EarthCentreEvaluator")
        .def(py::init([] { return std::make_shared<EarthCentreEvaluator>(); }));
}

}  // namespace ulvex::native
