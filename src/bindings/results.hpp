// Python results built from C++ values: lists and tuples of floats, of rows of
// floats, and of records converted one by one. Each container is created at its
// final size and filled in place (a failure part-way drops it whole), which is
// what large batch results spend most of their interpreter time on.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "geometry/vec3.hpp"

namespace ulvex::native {

// [make(0), ..., make(count - 1)]; make returns a pybind11 object, whose
// reference the list takes over.
template <class Make>
pybind11::list list_from(std::size_t count, Make&& make) {
    auto out = pybind11::reinterpret_steal<pybind11::list>(PyList_New(static_cast<Py_ssize_t>(count)));
    if (!out) {
        throw pybind11::error_already_set();
    }
    for (std::size_t i = 0; i < count; ++i) {
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), make(i).release().ptr());
    }
    return out;
}

// The tuple counterpart of list_from.
template <class Make>
pybind11::tuple tuple_from(std::size_t count, Make&& make) {
    auto out = pybind11::reinterpret_steal<pybind11::tuple>(PyTuple_New(static_cast<Py_ssize_t>(count)));
    if (!out) {
        throw pybind11::error_already_set();
    }
    for (std::size_t i = 0; i < count; ++i) {
        PyTuple_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), make(i).release().ptr());
    }
    return out;
}

// A new Python float (which carries the double bit for bit); MemoryError when
// none can be made.
pybind11::object float_object(double value);

pybind11::list float_list(const double* values, std::size_t count);
pybind11::tuple float_tuple(const double* values, std::size_t count);
inline pybind11::list float_list(const std::vector<double>& values) { return float_list(values.data(), values.size()); }
inline pybind11::tuple float_tuple(const std::vector<double>& values) {
    return float_tuple(values.data(), values.size());
}

// rows x cols doubles stored row-major, as a list of row lists.
pybind11::list float_rows(const double* values, std::size_t rows, std::size_t cols);

// [x, y, z]
pybind11::list vec3_list(const Vec3& v);

// A rows x cols memoryview of doubles (format "d", C order) over a new bytearray
// that fill(double* values) writes row-major without the interpreter lock: the
// lock is held only to create the buffer and the view, so batches whose results
// are built this way scale with threads. numpy.asarray(view) shares the memory;
// view.tolist() gives the rows as lists. rows must be positive.
template <class Fill>
pybind11::memoryview double_rows_view(std::size_t rows, std::size_t cols, Fill&& fill) {
    const std::size_t bytes = rows * cols * sizeof(double);
    auto buffer = pybind11::reinterpret_steal<pybind11::object>(
        PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(bytes)));
    if (!buffer) {
        throw pybind11::error_already_set();
    }
    // The buffer is reachable from this call only until it returns.
    auto* values = reinterpret_cast<double*>(PyByteArray_AS_STRING(buffer.ptr()));
    {
        pybind11::gil_scoped_release release;
        fill(values);
    }
    pybind11::object view = pybind11::reinterpret_steal<pybind11::object>(PyMemoryView_FromObject(buffer.ptr()));
    if (!view) {
        throw pybind11::error_already_set();
    }
    return view.attr("cast")("d", pybind11::make_tuple(rows, cols)).cast<pybind11::memoryview>();
}

}  // namespace ulvex::native
