// The physical visibility kernels: response weights re-weighted by colour and the
// direct-extinction table. Inputs are copied into plain vectors, the work runs
// with the interpreter lock released, results come back as tuples.
#include <memory>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "bindings/conversions.hpp"
#include "bindings/registry.hpp"
#include "bindings/results.hpp"
#include "bindings/without_gil.hpp"
#include "visibility/physical_visibility.hpp"

namespace ulvex::native {
namespace {

// Works in three stages: copy the Python inputs, compute on the copies without the lock, then
// build the result tuple with the lock held again.
py::tuple resolve_response_weights_py(const py::object& band_wavelength_nm,
                                      const py::object& band_differential_magnitude,
                                      const py::object& spectral_bin_start_nm, double base_scotopic_to_photopic_ratio,
                                      const py::object& base_photopic, const py::object& base_scotopic) {
    // These conversions touch Python objects, so they must stay ahead of the unlocked section.
    // Each one throws on an empty sequence with its label as prefix, and they run in order: if
    // both wavelengths and bins are empty, the error names the wavelengths.
    const std::vector<double> wavelengths = sequence_to_vector(band_wavelength_nm, "Band wavelengths");
    const std::vector<double> magnitudes =
        sequence_to_vector(band_differential_magnitude, "Band differential magnitudes");
    const std::vector<double> bins = sequence_to_vector(spectral_bin_start_nm, "Spectral bins");
    const std::vector<double> photopic = sequence_to_vector(base_photopic, "Base photopic weights");
    const std::vector<double> scotopic = sequence_to_vector(base_scotopic, "Base scotopic weights");
    const ResolvedResponseWeights resolved = without_gil([&] {
        return resolve_response_weights(wavelengths, magnitudes, bins, base_scotopic_to_photopic_ratio, photopic,
                                        scotopic);
    });
    // The ratio comes first, then the photopic weights, then the scotopic ones. Callers unpack by
    // position, so this order is part of the interface.
    return tuple_of(resolved.scotopic_to_photopic_ratio, float_tuple(resolved.photopic),
                    float_tuple(resolved.scotopic));
}

}  // namespace

void bind_visibility_kernels(py::module_& m) {
    using Kernel = PhysicalVisibilityDirectExtinctionKernel;
    py::class_<Kernel>(m, "_PhysicalVisibilityDirectExtinctionKernel")
        .def(py::init([](std::vector<double> extinction_magnitude, std::uint64_t spectral_bin_count) {
                 // The table is a by-value parameter, already copied from the Python argument, so
                 // it can be moved into the kernel without a second copy. It comes through
                 // pybind11's own vector caster, not sequence_to_vector, so an empty list is not
                 // refused here and reaches the kernel's constructor.
                 return without_gil(
                     [&] { return std::make_unique<Kernel>(std::move(extinction_magnitude), spectral_bin_count); });
             }),
             py::arg("extinction_magnitude"), py::arg("spectral_bin_count"))
        .def(
            "interpolate",
            [](const Kernel& self, std::uint64_t low, std::uint64_t high, double fraction) {
                // The indices are unsigned, so a negative Python integer is refused as an argument
                // and does not wrap to a huge index. The result stays a C++ value until the lock
                // is held again, and only then becomes two tuples, magnitudes before
                // transmissions.
                const DirectExtinction result = without_gil([&] { return self.interpolate(low, high, fraction); });
                return tuple_of<py::typing::Tuple<py::tuple, py::tuple>>(float_tuple(result.magnitudes),
                                                                         float_tuple(result.transmissions));
            },
            py::arg("low"), py::arg("high"), py::arg("fraction"));

    // The names must follow the parameter order of the function above, where the ratio sits
    // between the spectral bins and the two base weight sequences.
    m.def("_physical_visibility_resolve_response_weights", &resolve_response_weights_py,
          "Resolve one doctrine-free physical-visibility response-weight kernel.", py::arg("band_wavelength_nm"),
          py::arg("band_differential_magnitude"), py::arg("spectral_bin_start_nm"),
          py::arg("base_scotopic_to_photopic_ratio"), py::arg("base_photopic"), py::arg("base_scotopic"));
}

}  // namespace ulvex::native
