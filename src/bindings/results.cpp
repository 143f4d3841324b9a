#include "bindings/results.hpp"

namespace py = pybind11;

namespace ulvex::native {

py::object float_object(double value) {
    PyObject* item = PyFloat_FromDouble(value);
    if (item == nullptr) {
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::object>(item);
}

py::list float_list(const double* values, std::size_t count) {
    return list_from(count, [values](std::size_t i) { return float_object(values[i]); });
}

py::tuple float_tuple(const double* values, std::size_t count) {
    return tuple_from(count, [values](std::size_t i) { return float_object(values[i]); });
}

py::list float_rows(const double* values, std::size_t rows, std::size_t cols) {
    return list_from(rows, [values, cols](std::size_t i) { return float_list(values + i * cols, cols); });
}

py::list vec3_list(const Vec3& v) {
    const double xyz[3] = {v.x, v.y, v.z};
    return float_list(xyz, 3);
}

}  // namespace ulvex::native
