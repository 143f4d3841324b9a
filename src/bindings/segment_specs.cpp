#include "bindings/segment_specs.hpp"

#include <cstdint>
#include <stdexcept>

namespace py = pybind11;

namespace ulvex::native {

py::tuple as_tuple(const py::handle& item) {
    if (py::isinstance<py::tuple>(item)) {
        return py::reinterpret_borrow<py::tuple>(item);
    }
    return py::tuple(py::reinterpret_borrow<py::object>(item));
}

std::vector<SegmentKey> segment_keys(const py::handle& specs, const char* message) {
    std::vector<SegmentKey> out;
    for (const py::handle item : py::iter(specs)) {
        const py::tuple t = as_tuple(item);
        if (t.size() != 3) {
            throw std::runtime_error(message);
        }
        out.push_back({t[0].cast<std::int32_t>(), t[1].cast<std::int32_t>(), t[2].cast<std::int32_t>()});
    }
    return out;
}

}  // namespace ulvex::native
