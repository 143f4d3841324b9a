/*
 * Converts Python segment specs into keys and route steps, normalising each item to a tuple first
 * so that both readers share one length check and one message.
 */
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

namespace {

SegmentKey segment_key(const py::handle& item, const char* message) {
    const py::tuple t = as_tuple(item);
    if (t.size() != 3) {
        throw std::runtime_error(message);
    }
    return {t[0].cast<std::int32_t>(), t[1].cast<std::int32_t>(), t[2].cast<std::int32_t>()};
}

}  // namespace

std::vector<SegmentKey> segment_keys(const py::handle& specs, const char* message) {
    std::vector<SegmentKey> out;
    for (const py::handle item : py::iter(specs)) {
        out.push_back(segment_key(item, message));
    }
    return out;
}

std::vector<RouteStep> route_steps(const py::handle& specs, const char* message) {
    std::vector<RouteStep> out;
    for (const py::handle item : py::iter(specs)) {
        const py::tuple t = as_tuple(item);
        // The first element alone decides the form: (3, 7, 2) is one key, while ((3, 7, 2), (8, 9,
        // 2)) is one step with two keys. An empty item takes the other branch and fails the length
        // check there.
        if (t.size() > 0 && (py::isinstance<py::tuple>(t[0]) || py::isinstance<py::list>(t[0]))) {
            std::vector<SegmentKey> keys;
            keys.reserve(t.size());
            for (const py::handle key : t) {
                keys.push_back(segment_key(key, message));
            }
            out.emplace_back(std::move(keys));
        } else {
            // Passes t, not item, because a one-shot iterator would already have been used up by
            // as_tuple.
            out.emplace_back(segment_key(t, message));
        }
    }
    return out;
}

}  // namespace ulvex::native
