/*
 * Reads the catalogue of a DAF file and the payloads of SPK segments, and hands them to Python as
 * plain dicts, lists and tuples. Each binding parses into a C++ struct with the interpreter lock
 * released, then builds the Python objects with the lock held. A caller normally starts with the
 * catalogue: its descriptors carry the start and end indices and the data type, and its
 * little_endian entry the byte order, that the payload readers take as arguments.
 */
#include <string>

#include "bindings/daf_results.hpp"
#include "bindings/file_path.hpp"
#include "bindings/registry.hpp"
#include "bindings/results.hpp"
#include "bindings/without_gil.hpp"
#include "ephemeris/daf_reader.hpp"

namespace ulvex::native {
namespace {

// coefficients: a tuple of records, each a tuple of component rows, each a tuple
// of coefficients.
py::dict chebyshev_payload_to_dict(const ChebyshevPayload& payload) {
    const auto records = static_cast<std::size_t>(payload.record_count);
    const auto components = static_cast<std::size_t>(payload.component_count);
    const auto count = static_cast<std::size_t>(payload.coefficient_count);
    const double* values = payload.coefficients.data();
    py::tuple all = tuple_from(records, [&](std::size_t r) {
        // The coefficients lie flat, by record, then component, then coefficient. With 3
        // components of 10 coefficients, record 2 and component 1 start at (2 * 3 + 1) * 10 = 70
        // and cover 70 to 79.
        return tuple_from(components,
                          [&](std::size_t j) { return float_tuple(values + (r * components + j) * count, count); });
    });
    py::dict out;
    out["init"] = payload.init;
    out["intlen"] = payload.intlen;
    out["record_count"] = payload.record_count;
    out["component_count"] = payload.component_count;
    out["coefficient_count"] = payload.coefficient_count;
    out["coefficients"] = std::move(all);
    return out;
}

py::dict type13_payload_to_dict(const Type13Payload& payload) {
    const auto n = static_cast<std::size_t>(payload.state_count);
    // States are stored by component, so the list has six rows of n values and not n rows of six.
    // With n = 4, row 2 covers values 8 to 11.
    py::list states = list_from(6, [&](std::size_t k) { return float_tuple(payload.states.data() + k * n, n); });
    py::dict out;
    out["epochs_jd"] = float_tuple(payload.epochs.data(), n);
    out["states"] = std::move(states);
    out["window_size"] = payload.window_size;
    return out;
}

}  // namespace

py::dict daf_catalog_to_dict(const DafCatalog& catalog) {
    py::list summaries = list_from(catalog.summaries.size(), [&](std::size_t i) {
        const DafSegmentSummary& s = catalog.summaries[i];
        py::dict entry;
        // Bytes are passed through undecoded, whereas a str would raise on a name that isn't valid
        // UTF-8.
        entry["name"] = py::bytes(s.name);
        // Python code reads this tuple by position, so the order is part of the interface.
        entry["descriptor"] =
            py::make_tuple(s.start_et, s.end_et, s.target, s.center, s.frame, s.data_type, s.start_i, s.end_i);
        return entry;
    });
    py::dict out;
    out["locidw"] = py::str(catalog.locidw);
    out["locfmt"] = py::str(catalog.locfmt);
    out["nd"] = catalog.nd;
    out["ni"] = catalog.ni;
    out["fward"] = catalog.fward;
    out["bward"] = catalog.bward;
    out["free"] = catalog.free;
    out["little_endian"] = catalog.little_endian;
    out["summaries"] = std::move(summaries);
    return out;
}

void bind_daf_reader(py::module_& m) {
    m.def(
        "read_daf_catalog",
        [](const FilePath& path) {
            // The stream lives inside the lambda, so it is closed before the dict is built.
            return daf_catalog_to_dict(without_gil([&] {
                std::ifstream in = open_daf_file(path.native);
                return parse_daf_catalog(in);
            }));
        },
        py::arg("path"));

    m.def(
        "read_spk_chebyshev_segment_payload",
        [](const FilePath& path, std::int32_t start_i, std::int32_t end_i, bool little_endian, std::int32_t data_type) {
            return chebyshev_payload_to_dict(without_gil([&] {
                std::ifstream in = open_daf_file(path.native);
                return read_chebyshev_payload(in, start_i, end_i, little_endian, data_type, true);
            }));
        },
        py::arg("path"), py::arg("start_i"), py::arg("end_i"), py::arg("little_endian"), py::arg("data_type"));

    m.def(
        "read_spk_type13_segment_payload",
        [](const FilePath& path, std::int32_t start_i, std::int32_t end_i, bool little_endian) {
            return type13_payload_to_dict(
                without_gil([&] { return read_type13_payload(path.native, start_i, end_i, little_endian); }));
        },
        py::arg("path"), py::arg("start_i"), py::arg("end_i"), py::arg("little_endian"));
}

}  // namespace ulvex::native
