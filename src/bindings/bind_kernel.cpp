// SpkSegmentEvaluator, NativeSpkKernelHandle, open_spk_kernel and
// load_spk_segment_evaluator. File work, lookups and evaluation run without the
// interpreter lock; batches convert every request first and build every result
// after.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "bindings/collector_pause.hpp"
#include "bindings/conversions.hpp"
#include "bindings/daf_results.hpp"
#include "bindings/file_path.hpp"
#include "bindings/registry.hpp"
#include "bindings/results.hpp"
#include "bindings/segment_specs.hpp"
#include "bindings/without_gil.hpp"
#include "evaluators/kernel_handle.hpp"
#include "evaluators/spk_segment_evaluator.hpp"

namespace ulvex::native {
namespace {

using Handle = NativeSpkKernelHandle;
using HandlePtr = std::shared_ptr<NativeSpkKernelHandle>;
using List3 = std::array<double, 3>;
using PositionVelocity = std::pair<List3, List3>;

List3 to_list3(const Vec3& v) { return {v.x, v.y, v.z}; }

PositionVelocity to_lists(const std::pair<Vec3, Vec3>& pv) { return {to_list3(pv.first), to_list3(pv.second)}; }

// A 32-bit integer from a request field. An exact int in range converts
// directly; anything else (a bool, an int subclass, an object with __index__,
// an out-of-range int) takes pybind11's cast, which gives the same value or
// raises its cast error.
std::int32_t request_int32(PyObject* item) {
    if (PyLong_CheckExact(item)) {
        int overflow = 0;
        const long value = PyLong_AsLongAndOverflow(item, &overflow);
        if (overflow == 0 && value >= std::numeric_limits<std::int32_t>::min() &&
            value <= std::numeric_limits<std::int32_t>::max()) {
            return static_cast<std::int32_t>(value);
        }
        PyErr_Clear();
    }
    return py::handle(item).cast<std::int32_t>();
}

// A request's epoch: an exact float is its own value; the rest take the cast.
double request_double(PyObject* item) {
    if (PyFloat_CheckExact(item)) {
        return PyFloat_AS_DOUBLE(item);
    }
    return py::handle(item).cast<double>();
}

SegmentRequest convert_request(const py::handle& item) {
    const py::tuple t = as_tuple(item);
    const Py_ssize_t n = PyTuple_GET_SIZE(t.ptr());
    if (n != 4 && n != 5) {
        throw std::runtime_error(
            "segment request must be a 4-tuple of (start_i, end_i, data_type, jd) or 5-tuple of "
            "(start_i, end_i, data_type, jd, jd2)");
    }
    PyObject* const* fields = &PyTuple_GET_ITEM(t.ptr(), 0);
    return {{request_int32(fields[0]), request_int32(fields[1]), request_int32(fields[2])},
            request_double(fields[3]),
            n == 5 ? request_double(fields[4]) : 0.0};
}

// The whole batch is converted with the interpreter lock held, so this walk is
// what limits batches on several threads: a list is read through its slots
// (as its iterator would, re-reading the length at each step) and exact ints
// and floats are read without a cast.
std::vector<SegmentRequest> convert_requests(const py::iterable& requests) {
    std::vector<SegmentRequest> out;
    if (PyList_CheckExact(requests.ptr())) {
        out.reserve(static_cast<std::size_t>(PyList_GET_SIZE(requests.ptr())));
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(requests.ptr()); ++i) {
            // Borrowed by the list, but a conversion may call back into Python.
            const auto item = py::reinterpret_borrow<py::object>(PyList_GET_ITEM(requests.ptr(), i));
            out.push_back(convert_request(item));
        }
        return out;
    }
    // A length hint is only a hint (any object may claim any size): it sizes the
    // first reservation up to a bound, and the vector grows past it if need be.
    constexpr Py_ssize_t kMaxReservedRequests = Py_ssize_t{1} << 22;
    if (const Py_ssize_t hint = PyObject_LengthHint(requests.ptr(), 0); hint > 0) {
        out.reserve(static_cast<std::size_t>(std::min(hint, kMaxReservedRequests)));
    } else if (hint < 0) {
        throw py::error_already_set();
    }
    for (const py::handle item : requests) {
        out.push_back(convert_request(item));
    }
    return out;
}

}  // namespace

void bind_spk_segment_evaluator(py::module_& m) {
    py::class_<SpkSegmentEvaluator, IEvaluator, std::shared_ptr<SpkSegmentEvaluator>>(m, "SpkSegmentEvaluator")
        .def(
            "position",
            [](const SpkSegmentEvaluator& self, double jd, double jd2) {
                return to_list3(without_gil([&] { return self.position(jd, jd2); }));
            },
            py::arg("jd"), py::arg("jd2") = 0.0, "Position [x, y, z] (km) at the TDB Julian date jd + jd2.")
        .def(
            "position_and_velocity",
            [](const SpkSegmentEvaluator& self, double jd, double jd2) {
                return to_lists(without_gil([&] { return self.position_and_velocity(jd, jd2); }));
            },
            py::arg("jd"), py::arg("jd2") = 0.0, "([x, y, z], [vx, vy, vz]) at the TDB Julian date jd + jd2.");
}

void bind_kernel_handle(py::module_& m) {
    py::class_<Handle, HandlePtr>(m, "NativeSpkKernelHandle")
        .def(
            "catalog", [](const Handle& self) { return daf_catalog_to_dict(self.catalog()); },
            "The file's catalogue, as read_daf_catalog returns it.")
        .def(
            "load_segment_evaluator",
            [](Handle& self, std::int32_t start_i, std::int32_t end_i, std::int32_t data_type) {
                return without_gil([&] { return self.load_cached_segment(start_i, end_i, data_type); });
            },
            "The cached evaluator of the segment (start word, end word, data type).")
        .def(
            "segment_position",
            [](Handle& self, std::int32_t start_i, std::int32_t end_i, std::int32_t data_type, double jd, double jd2) {
                return to_list3(without_gil(
                    [&] { return self.load_cached_segment(start_i, end_i, data_type)->position(jd, jd2); }));
            },
            py::arg("start_i"), py::arg("end_i"), py::arg("data_type"), py::arg("jd"), py::arg("jd2") = 0.0)
        .def(
            "segment_position_and_velocity",
            [](Handle& self, std::int32_t start_i, std::int32_t end_i, std::int32_t data_type, double jd, double jd2) {
                return to_lists(without_gil([&] {
                    return self.load_cached_segment(start_i, end_i, data_type)->position_and_velocity(jd, jd2);
                }));
            },
            py::arg("start_i"), py::arg("end_i"), py::arg("data_type"), py::arg("jd"), py::arg("jd2") = 0.0)
        .def(
            "batch_segment_position_requests",
            [](Handle& self, const py::iterable& requests) {
                const std::vector<SegmentRequest> converted = convert_requests(requests);
                std::vector<Vec3> positions = without_gil([&] { return self.segment_positions(converted); });
                const CollectorPause pause;
                return list_from(positions.size(), [&](std::size_t i) { return vec3_list(positions[i]); });
            },
            "Positions of (start_i, end_i, data_type, jd[, jd2]) requests, in order.")
        .def(
            "segment_positions_array",
            [](Handle& self, std::int32_t start_i, std::int32_t end_i, std::int32_t data_type, const py::handle& jd,
               const py::handle& jd2) {
                const std::vector<double> epochs = sequence_to_vector(jd, "jd");
                std::vector<double> seconds_parts;
                if (!jd2.is_none()) {
                    seconds_parts = sequence_to_vector(jd2, "jd2");
                    if (seconds_parts.size() != epochs.size()) {
                        throw std::invalid_argument("jd2 must have the length of jd");
                    }
                }
                const SegmentKey key{start_i, end_i, data_type};
                const double* second = seconds_parts.empty() ? nullptr : seconds_parts.data();
                return double_rows_view(epochs.size(), 3, [&](double* out) {
                    self.segment_positions(key, epochs.data(), second, epochs.size(), out);
                });
            },
            py::arg("start_i"), py::arg("end_i"), py::arg("data_type"), py::arg("jd"), py::arg("jd2") = py::none(),
            "Positions of one segment at each epoch jd[i] + jd2[i], as an n x 3 memoryview of doubles.")
        .def(
            "batch_segment_position_and_velocity",
            [](Handle& self, const py::iterable& specs, double jd, double jd2) {
                const std::vector<SegmentKey> converted =
                    segment_keys(specs, "segment spec must be a 3-tuple of (start_i, end_i, data_type)");
                std::vector<std::pair<Vec3, Vec3>> states =
                    without_gil([&] { return self.segment_states(converted, jd, jd2); });
                return list_from(states.size(), [&](std::size_t i) {
                    return tuple_of(vec3_list(states[i].first), vec3_list(states[i].second));
                });
            },
            py::arg("specs"), py::arg("jd"), py::arg("jd2") = 0.0,
            "Positions and velocities of (start_i, end_i, data_type) segments at one epoch, in order.")
        .def(
            "close", [](Handle& self) { without_gil([&] { self.close(); }); },
            "Drops the segment cache and closes the file; later lookups fail.")
        .def("segment_cache_size",
             [](const Handle& self) { return without_gil([&] { return self.segment_cache_size(); }); })
        .def("segment_cache_limit", &Handle::segment_cache_limit);
}

void bind_kernel_loading(py::module_& m) {
    m.def(
        "open_spk_kernel",
        [](const FilePath& path) {
            // Read while the interpreter lock is held: os.environ writes from other
            // Python threads (putenv) happen under it too.
            const std::uint64_t limit = segment_cache_limit_from_environment();
            return without_gil([&] { return open_spk_kernel(path.native, limit); });
        },
        py::arg("path"), "Opens an SPK kernel and parses its catalogue.");
    m.def(
        "load_spk_segment_evaluator",
        [](const FilePath& path, std::int32_t start_i, std::int32_t end_i, bool little_endian, std::int32_t data_type) {
            return without_gil(
                [&] { return load_spk_segment_evaluator(path.native, start_i, end_i, little_endian, data_type); });
        },
        py::arg("path"), py::arg("start_i"), py::arg("end_i"), py::arg("little_endian"), py::arg("data_type"),
        "A new, uncached evaluator of one segment of the file.");
}

}  // namespace ulvex::native
