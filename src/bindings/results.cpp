/*
 * Turns C++ doubles into Python floats and into flat or nested containers of them, throwing as
 * soon as an allocation fails.
 */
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
    // Row i starts at values + i * cols: with 3 columns, row 2 reads values[6] to values[8].
    return list_from(rows, [values, cols](std::size_t i) { return float_list(values + i * cols, cols); });
}

py::list vec3_list(const Vec3& v) {
    // Batches build one of these per request with the interpreter lock held, so
    // the three floats go straight into their slots.
    auto out = py::reinterpret_steal<py::list>(PyList_New(3));
    if (!out) {
        throw py::error_already_set();
    }
    const double xyz[3] = {v.x, v.y, v.z};
    for (Py_ssize_t i = 0; i < 3; ++i) {
        PyObject* item = PyFloat_FromDouble(xyz[i]);
        if (item == nullptr) {
            // Slots not yet filled are null here, which list deallocation tolerates, so unwinding
            // can simply drop out.
            throw py::error_already_set();
        }
        // Takes over the reference to item, so it must not be released here as well.
        PyList_SET_ITEM(out.ptr(), i, item);
    }
    return out;
}

}  // namespace ulvex::native
