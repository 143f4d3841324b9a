/*
 * Binds the penumbral shadow computations: a scanner built once from epochs and shadow rows and
 * then queried per site, and two free functions that work directly on shadow rows. The numerical
 * work runs without the interpreter lock, and Python lists are built after it has been retaken.
 * Errors take two routes: a std::runtime_error from the free functions reaches Python as
 * ArithmeticError, while one from the scanner gets pybind11's usual translation to RuntimeError.
 */
#include <array>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "bindings/registry.hpp"
#include "bindings/results.hpp"
#include "bindings/without_gil.hpp"
#include "eclipse/penumbral_shadow.hpp"

namespace ulvex::native {
namespace {

// The shadow-geometry functions report their geometric failures as Python's
// ArithmeticError; the lock has been retaken by the time the handler runs.
template <class Core>
auto run_as_arithmetic(Core&& core) -> decltype(core()) {
    // Classes derived from std::runtime_error, such as std::range_error, are converted as well.
    // Others, such as std::invalid_argument, pass through to pybind11's own translation.
    try {
        return without_gil(core);
    } catch (const std::runtime_error& e) {
        // Sets the Python error first, because error_already_set picks up the pending error when
        // it is constructed.
        PyErr_SetString(PyExc_ArithmeticError, e.what());
        throw py::error_already_set();
    }
}

}  // namespace

void bind_penumbral_shadow(py::module_& m) {
    // Held in a named variable because is_method below needs the class object while the property
    // is being defined.
    py::class_<PenumbralClearanceScan> scan_record(m, "PenumbralClearanceScan");
    scan_record.def_readonly("sampled_maximum", &PenumbralClearanceScan::sampled_maximum)
        .def_property_readonly("local_maximum_brackets", py::cpp_function(
                                                             [](const PenumbralClearanceScan& self) {
                                                                 // Builds a new list on each read, so edits made to
                                                                 // it in Python do not reach the record.
                                                                 return float_array_list(self.local_maximum_brackets);
                                                             },
                                                             py::is_method(scan_record)));

    py::class_<PenumbralClearanceScanner>(m, "PenumbralClearanceScanner")
        .def(py::init<std::vector<double>, std::vector<PenumbralShadowRow>>(), py::arg("epochs"),
             py::arg("shadow_rows"))
        .def_property_readonly("size", &PenumbralClearanceScanner::size)
        .def(
            "scan",
            [](const PenumbralClearanceScanner& self, const std::array<double, 3>& site_xyz_itrf_km,
               double witness_epoch, const PenumbralShadowRow& witness_shadow_row) {
                return without_gil([&] { return self.scan(site_xyz_itrf_km, witness_epoch, witness_shadow_row); });
            },
            py::arg("site_xyz_itrf_km"), py::arg("witness_epoch"), py::arg("witness_shadow_row"));

    py::class_<PenumbralEnvelopeCandidate>(m, "PenumbralEnvelopeCandidate")
        .def_readonly("azimuth_rad", &PenumbralEnvelopeCandidate::azimuth_rad)
        .def_readonly("xyz_itrf_km", &PenumbralEnvelopeCandidate::xyz_itrf_km)
        .def_readonly("latitude_deg", &PenumbralEnvelopeCandidate::latitude_deg)
        .def_readonly("longitude_deg", &PenumbralEnvelopeCandidate::longitude_deg)
        .def_readonly("signed_half_chord_sq_km2", &PenumbralEnvelopeCandidate::signed_half_chord_sq_km2);

    m.def(
        "penumbral_lawful_azimuth_interval",
        [](const PenumbralShadowBasisRow& shadow_row) {
            return run_as_arithmetic([&] { return penumbral_lawful_azimuth_interval(shadow_row); });
        },
        py::arg("shadow_row"));

    m.def(
        "penumbral_envelope_candidates",
        [](const PenumbralShadowBasisRow& shadow_row, const PenumbralShadowRow& before_shadow_row,
           const PenumbralShadowRow& after_shadow_row) {
            // list_of stays outside run_as_arithmetic: it needs the lock, and an error while
            // building the list should not be reported as a geometric failure.
            return list_of(run_as_arithmetic(
                [&] { return penumbral_envelope_candidates(shadow_row, before_shadow_row, after_shadow_row); }));
        },
        py::arg("shadow_row"), py::arg("before_shadow_row"), py::arg("after_shadow_row"));
}

}  // namespace ulvex::native
