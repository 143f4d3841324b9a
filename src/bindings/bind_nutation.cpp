/*
 * Converts Python rows of nutation coefficients into a C++ series, registers that series, and
 * binds the functions that evaluate nutation, frame bias and mean obliquity. Loading runs from
 * rows to terms to an immutable shared series, all with the interpreter lock held because each
 * element is read from a Python object. nutation_2000a releases the lock for its evaluation, while
 * the frame bias and obliquity calls keep it. nutation_2000r06_series_ready lets Python ask
 * whether a series has been registered.
 */
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "bindings/conversions.hpp"
#include "bindings/registry.hpp"
#include "bindings/without_gil.hpp"
#include "geometry/vec3.hpp"
#include "time/frame_bias.hpp"
#include "time/nutation.hpp"
#include "time/obliquity.hpp"

namespace ulvex::native {
namespace {

// A row is [sin amplitude, cos amplitude, m1, ..., mn] with 1 <= n <= 14; the
// multipliers go through pybind11's int cast, so a float multiplier is a cast error.
NutationTerm row_to_term(const py::handle& row) {
    const std::size_t n = py::len(row);
    // Has to come before the indexing and before n - 2 below: n is unsigned, so a row with one
    // element would wrap to a huge argument count.
    check_nutation_row_length(n);
    // Adds a reference without checking the type. Elements are fetched through Python's item
    // protocol, so a list, a tuple or another object with a length and integer indexing will do.
    const py::object seq = py::reinterpret_borrow<py::object>(row);
    NutationTerm term;
    term.sin_amplitude = cast_element_to_double(seq[py::int_(0)]);
    term.cos_amplitude = cast_element_to_double(seq[py::int_(1)]);
    // A row of five elements gives argument_count 3, and the loop copies elements 2, 3 and 4 into
    // multipliers 0, 1 and 2.
    term.argument_count = n - 2;
    for (std::size_t k = 0; k + 2 < n; ++k) {
        term.multipliers[k] = py::cast<std::int32_t>(seq[py::int_(k + 2)]);
    }
    return term;
}

std::vector<NutationTerm> rows_to_terms(const py::handle& rows) {
    const std::size_t n = py::len(rows);
    const py::object seq = py::reinterpret_borrow<py::object>(rows);
    std::vector<NutationTerm> terms;
    terms.reserve(n);
    // Rows are fetched by index, so a generator fails earlier, at len. The first bad row raises
    // and the partly filled vector is discarded.
    for (std::size_t i = 0; i < n; ++i) {
        terms.push_back(row_to_term(seq[py::int_(i)]));
    }
    return terms;
}

}  // namespace

void bind_nutation(py::module_& m) {
    m.def(
        "set_nutation_2000a_tables",
        [](const py::object& ls_terms, const py::object& pl_terms, std::uint64_t ls_j0_count,
           std::uint64_t pl_j0_count) {
            std::vector<NutationTerm> longitude = rows_to_terms(ls_terms);
            std::vector<NutationTerm> obliquity = rows_to_terms(pl_terms);
            // Built and validated before publication: a failure leaves the earlier series in force.
            auto series = std::make_shared<const NutationSeries>(std::move(longitude), std::move(obliquity),
                                                                 ls_j0_count, pl_j0_count);
            register_nutation_series(std::move(series));
        },
        py::arg("ls_terms"), py::arg("pl_terms"), py::arg("ls_j0_count"), py::arg("pl_j0_count"));

    m.def(
        "nutation_2000a",
        [](double jd_tt) {
            // The angles come back as plain numbers, and the tuple is built only after the lock
            // has been retaken.
            const NutationAnglesDegrees angles = without_gil([&] { return nutation_2000a_degrees(jd_tt); });
            return py::make_tuple(angles.dpsi_deg, angles.deps_deg);
        },
        py::arg("jd_tt"));
}

void bind_nutation_cache(py::module_& m) {
    m.def("nutation_2000r06_series_ready", [] { return nutation_series_registered(); });

    py::class_<NutationEpochCache>(m, "NutationEpochCache")
        .def(py::init<>())
        .def_property_readonly("size", [](const NutationEpochCache& cache) { return cache.size(); });
}

void bind_frame_bias(py::module_& m) {
    m.def(
        "apply_frame_bias",
        [](const py::object& xyz) {
            const Vec3 out = apply_frame_bias(sequence_to_vec3(xyz));
            return py::make_tuple(out.x, out.y, out.z);
        },
        py::arg("xyz"));
}

void bind_obliquity(py::module_& m) {
    m.def(
        "mean_obliquity_p03", [](double jd_tt) { return mean_obliquity_p03_deg(jd_tt); },
        "IAU 2006 Mean Obliquity (P03 model).", py::arg("jd_tt"));
}

}  // namespace ulvex::native
