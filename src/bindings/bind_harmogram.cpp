// Harmogram functions: arguments become plain vectors, the numerical core runs
// without the interpreter lock, and the components come back as tuples.
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include <pybind11/stl.h>

#include "bindings/collector_pause.hpp"
#include "bindings/registry.hpp"
#include "bindings/results.hpp"
#include "bindings/without_gil.hpp"
#include "harmonics/harmogram.hpp"

namespace ulvex::native {

// Longitude samples of the array form: a float64 numpy array of shape (N, n) is
// read from its buffer, row by row; anything else converts as the list form's
// sequences of sequences do (same acceptance, same failures).
struct LongitudeSamples {
    // One inner vector per sample. Rows read from an array all have the same length; rows from
    // nested sequences may differ in length.
    std::vector<std::vector<double>> rows;
};

}  // namespace ulvex::native

namespace pybind11::detail {

template <>
struct type_caster<ulvex::native::LongitudeSamples> {
    // The macro declares the member named value, which both load paths fill, and supplies the type
    // text that appears in Python signatures. That text names only the sequence form, although
    // arrays load too.
    PYBIND11_TYPE_CASTER(ulvex::native::LongitudeSamples,
                         const_name("collections.abc.Sequence[collections.abc.Sequence[float]]"));

    // The array path goes first because it avoids making a Python object for each number. When it
    // declines, value is still untouched and the sequence caster decides. An array of float32, or
    // one with a single axis, therefore takes the second path, and only that path looks at
    // convert.
    bool load(handle src, bool convert) {
        if (load_buffer(src)) {
            return true;
        }
        make_caster<std::vector<std::vector<double>>> sequences;
        if (!sequences.load(src, convert)) {
            return false;
        }
        // The cast to an rvalue moves the nested vectors out of the temporary caster, so the
        // samples are not copied a second time.
        value.rows = cast_op<std::vector<std::vector<double>>&&>(std::move(sequences));
        return true;
    }

private:
    // numpy's own ndarray of native doubles with two axes, any strides (subclasses
    // such as numpy.matrix index differently and take the sequence path).
    bool load_buffer(handle src) {
        // Comparing the type's name needs neither numpy's headers nor an import of numpy, and it
        // also rules out subclasses, whose type names differ.
        if (std::strcmp(Py_TYPE(src.ptr())->tp_name, "numpy.ndarray") != 0 || !PyObject_CheckBuffer(src.ptr())) {
            return false;
        }
        Py_buffer view;
        // This request accepts read-only and strided arrays and asks for the format, so shape,
        // strides and format can be examined below. A failed request leaves a Python exception
        // set; it must be cleared, because returning false means "try the sequences" and a pending
        // error would surface in later calls.
        if (PyObject_GetBuffer(src.ptr(), &view, PyBUF_RECORDS_RO) != 0) {
            PyErr_Clear();
            return false;
        }
        // In the buffer protocol a null format stands for unsigned bytes, so it is spelled out as
        // "B" and fails the comparison with the double formats.
        const char* format = view.format == nullptr ? "B" : view.format;
        // Item size alone would also admit 64-bit integers, hence the format check. Big-endian
        // doubles (">d") match none of these spellings and are converted as sequences instead.
        const bool doubles = view.ndim == 2 && view.itemsize == sizeof(double) &&
                             (std::strcmp(format, "d") == 0 || std::strcmp(format, "@d") == 0 ||
                              std::strcmp(format, "=d") == 0 || std::strcmp(format, "<d") == 0);
        if (doubles) {
            const auto* base = static_cast<const char*>(view.buf);
            // All rows get their full length here, so the loops only overwrite slots. Shape (0, n)
            // gives no rows, and shape (N, 0) gives N empty ones.
            value.rows.assign(static_cast<std::size_t>(view.shape[0]),
                              std::vector<double>(static_cast<std::size_t>(view.shape[1])));
            for (Py_ssize_t i = 0; i < view.shape[0]; ++i) {
                std::vector<double>& row = value.rows[static_cast<std::size_t>(i)];
                for (Py_ssize_t j = 0; j < view.shape[1]; ++j) {
                    // Strides count bytes, and may be negative or leave gaps, so the address is
                    // computed on a char pointer. In a packed 2 x 3 array the strides are 24 and
                    // 8, which puts element (1, 2) at byte 24 + 16 = 40. The copy goes through
                    // memcpy because a view's elements need not be aligned for double.
                    std::memcpy(&row[static_cast<std::size_t>(j)], base + i * view.strides[0] + j * view.strides[1],
                                sizeof(double));
                }
            }
        }
        // Reached whether or not the format matched: a view that was obtained has to be given
        // back, or the array stays marked as exported.
        PyBuffer_Release(&view);
        return doubles;
    }
};

}  // namespace pybind11::detail

namespace ulvex::native {

namespace {

// (harmonic, amplitude, phase_deg). A batch makes one per sample and harmonic,
// so the items go straight into their slots.
py::tuple component_tuple(const HarmonicComponent& c) {
    auto out = py::reinterpret_steal<py::tuple>(PyTuple_New(3));
    if (!out) {
        throw py::error_already_set();
    }
    // PyTuple_SET_ITEM takes over the reference to item and does not release what the slot held
    // before, so put may be used just once per slot, on a tuple nobody else has seen.
    const auto put = [&out](Py_ssize_t i, PyObject* item) {
        if (item == nullptr) {
            throw py::error_already_set();  // the tuple goes with its empty slots
        }
        PyTuple_SET_ITEM(out.ptr(), i, item);
    };
    put(0, PyLong_FromLong(c.harmonic));
    put(1, PyFloat_FromDouble(c.amplitude));
    put(2, PyFloat_FromDouble(c.phase_deg));
    return out;
}

// Taking a pointer and a count lets the same routine serve a whole vector and one sample's stretch
// of a trace. The values are copied into Python objects, so the block need not outlive the call.
py::list component_list(const HarmonicComponent* first, std::size_t count) {
    return list_from(count, [first](std::size_t i) { return component_tuple(first[i]); });
}

// The spectrum entries as coefficients; the harmonic number inside each entry
// is not used: entries pair with the harmonics by position.
std::vector<IntensityCoefficient> coefficients_of(
    const std::vector<std::tuple<std::int32_t, double, double>>& intensity_components) {
    // An entry (5, 0.3, 90.0) becomes {0.3, 90.0}. Reordering the entries without reordering the
    // harmonics would therefore change the pairing, whatever numbers the entries carry.
    std::vector<IntensityCoefficient> coefficients;
    coefficients.reserve(intensity_components.size());
    for (const auto& entry : intensity_components)
        coefficients.push_back({std::get<1>(entry), std::get<2>(entry)});
    return coefficients;
}

// The C-ordered doubles of a new numpy array, held for writing.
class WritableDoubles {
public:
    explicit WritableDoubles(const py::object& array) {
        // The flags make numpy refuse a read-only or non-contiguous array, which lets the
        // numerical core treat the memory as one flat run. The element type is not checked here,
        // so callers must pass float64 arrays. If this throws, the destructor does not run and no
        // unheld view is released.
        if (PyObject_GetBuffer(array.ptr(), &view_, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS) != 0) {
            throw py::error_already_set();
        }
    }
    // Releasing a view needs the interpreter lock, so an instance must be destroyed outside any
    // without_gil block.
    ~WritableDoubles() { PyBuffer_Release(&view_); }
    // A copy would release the same view a second time.
    WritableDoubles(const WritableDoubles&) = delete;
    WritableDoubles& operator=(const WritableDoubles&) = delete;

    double* values() const { return static_cast<double*>(view_.buf); }

private:
    Py_buffer view_{};
};

}  // namespace

// Arguments declared as standard containers are copied out of Python by pybind11 before a lambda
// starts. The numerical core thus reads no Python memory, and other threads may change the
// original lists while the lock is released.
void bind_harmogram(py::module_& m) {
    m.def(
        "harmogram_compute_components",
        [](const std::vector<double>& longitudes_deg, const std::vector<std::int32_t>& harmonics, bool raw_sum) {
            const std::vector<HarmonicComponent> components =
                without_gil([&] { return harmogram_compute_components(longitudes_deg, harmonics, raw_sum); });
            return component_list(components.data(), components.size());
        },
        py::arg("longitudes_deg"), py::arg("harmonics"), py::arg("raw_sum"),
        "Compute harmonic vector components (amplitude, phase) for a set of ecliptic longitudes. Returns list of "
        "(harmonic, amplitude, phase_deg).");

    m.def(
        "harmogram_intensity_components",
        [](int harmonic_number, int harmonic_start, int harmonic_stop, int sample_count, const std::string& orb_mode,
           double orb_width_deg, bool include_conjunction, const std::string& orb_scaling_mode,
           double gaussian_width_deg, bool gaussian_fwhm_mode) {
            const IntensitySpectrum spectrum = without_gil([&] {
                return harmogram_intensity_components(harmonic_number, harmonic_start, harmonic_stop, sample_count,
                                                      orb_mode, orb_width_deg, include_conjunction, orb_scaling_mode,
                                                      gaussian_width_deg, gaussian_fwhm_mode);
            });
            // The list has the tuple shape that the trace functions accept as
            // intensity_components, while the h0 amplitude travels as a number of its own.
            return tuple_of<py::typing::Tuple<double, py::list>>(
                spectrum.h0_amplitude, component_list(spectrum.components.data(), spectrum.components.size()));
        },
        py::arg("harmonic_number"), py::arg("harmonic_start"), py::arg("harmonic_stop"), py::arg("sample_count"),
        py::arg("orb_mode"), py::arg("orb_width_deg"), py::arg("include_conjunction"), py::arg("orb_scaling_mode"),
        py::arg("gaussian_width_deg") = 0.0, py::arg("gaussian_fwhm_mode") = false,
        "Sample the intensity orb function and compute its DFT spectrum. Returns (h0_amplitude, [(harmonic, "
        "amplitude, phase_deg), ...]).");

    m.def(
        "harmogram_trace_batch",
        [](const std::vector<std::vector<double>>& samples_source_lons,
           const std::vector<std::vector<double>>& samples_target_lons, bool same_source_target, bool ordered,
           bool include_self, bool raw_sum, double h0_contribution, const std::vector<std::int32_t>& harmonics,
           const std::vector<std::tuple<std::int32_t, double, double>>& intensity_components) {
            const std::vector<IntensityCoefficient> coefficients = coefficients_of(intensity_components);
            const HarmogramTrace trace = without_gil([&] {
                return harmogram_trace_batch(samples_source_lons, samples_target_lons,
                                             PairSelection{same_source_target, ordered, include_self}, raw_sum,
                                             h0_contribution, harmonics, coefficients);
            });
            // Built with the lock retaken after the parallel region.
            const CollectorPause pause;
            // One tuple is made per sample and harmonic, so 1000 samples with 12 harmonics create
            // 12000 of them. The pause object is still alive while the return expression below
            // builds the list of totals.
            py::list rows = list_from(trace.total_strengths.size(), [&trace](std::size_t s) {
                return component_list(trace.sample_components(s), trace.harmonic_count);
            });
            return tuple_of<py::typing::Tuple<py::list, py::list>>(float_list(trace.total_strengths), rows);
        },
        py::arg("samples_source_lons"), py::arg("samples_target_lons"), py::arg("same_source_target"),
        py::arg("ordered"), py::arg("include_self"), py::arg("raw_sum"), py::arg("h0_contribution"),
        py::arg("harmonics"), py::arg("intensity_components"),
        "Batch ZA-parts Fourier + intensity projection for N time samples, parallelised via OpenMP. Returns "
        "(total_strengths[N], sample_components[N][H]) where each component is (harmonic, amplitude, phase_deg).");

    m.def(
        "harmogram_trace_batch_arrays",
        [](const LongitudeSamples& source, const LongitudeSamples& target, bool same_source_target, bool ordered,
           bool include_self, bool raw_sum, double h0_contribution, const std::vector<std::int32_t>& harmonics,
           const std::vector<std::tuple<std::int32_t, double, double>>& intensity_components) -> py::tuple {
            const std::vector<std::vector<double>>& samples_source_lons = source.rows;
            const std::vector<std::vector<double>>& samples_target_lons = target.rows;
            const std::vector<IntensityCoefficient> coefficients = coefficients_of(intensity_components);
            const PairSelection pairs{same_source_target, ordered, include_self};
            // Validation precedes the import and the allocations, so rejected input raises before
            // any array exists. The sizes taken below also rely on inputs that have passed it.
            validate_trace_inputs(samples_source_lons, samples_target_lons, pairs, harmonics, coefficients);
            const auto n = static_cast<py::ssize_t>(samples_source_lons.size());
            const auto hc = static_cast<py::ssize_t>(harmonics.size());
            const py::module_ numpy = py::module_::import("numpy");
            // The empty arrays start with undefined contents, so the core has to write every slot
            // before they are returned.
            const py::object totals = numpy.attr("empty")(n, "float64");
            // In C order, number k of harmonic h in sample s lies at (s * hc + h) * 3 + k. With hc
            // = 4, the phase (k = 2) of harmonic slot 2 in sample 1 is at (4 + 2) * 3 + 2 = 20.
            const py::object components = numpy.attr("empty")(py::make_tuple(n, hc, 3), "float64");
            // Both arrays are new and reachable from this call only, so they are
            // filled without the lock.
            const WritableDoubles totals_data(totals);
            // Both views are opened before the lock is released and closed at the end of the
            // lambda, after it has been retaken. Moving them into the block below would make
            // Python calls without the lock.
            const WritableDoubles components_data(components);
            without_gil([&] {
                harmogram_trace_batch_into(samples_source_lons, samples_target_lons, pairs, raw_sum, h0_contribution,
                                           harmonics, coefficients,
                                           TraceSlots{totals_data.values(), nullptr, components_data.values()});
            });
            return py::make_tuple(totals, components);
        },
        py::arg("samples_source_lons"), py::arg("samples_target_lons"), py::arg("same_source_target"),
        py::arg("ordered"), py::arg("include_self"), py::arg("raw_sum"), py::arg("h0_contribution"),
        py::arg("harmonics"), py::arg("intensity_components"),
        "harmogram_trace_batch with numpy arrays for results: returns (totals, components), totals float64 of "
        "shape (N,) and components float64 of shape (N, H, 3) holding (harmonic, amplitude, phase_deg) per sample "
        "and harmonic, in the order of harmonics. The longitude inputs may also be float arrays of shape (N, n).");
}

}  // namespace ulvex::native
