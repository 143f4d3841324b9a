// Python results built from C++ values: lists and tuples of floats, of rows of
// floats, and of records converted one by one. Each container is created at its
// final size and filled in place (a failure part-way drops it whole), which is
// what large batch results spend most of their interpreter time on.
//
// Every allocation failure on the way raises MemoryError. pybind11's own
// container casters report a failed element as a null result, which its
// dispatcher turns into "TypeError: Unable to convert function return value",
// so variable-size results are built here rather than returned as STL
// containers. A pybind11::typing result type (typing::List<double>,
// typing::Tuple<...>) keeps the signature the STL caster would have stated.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/typing.h>

#include "geometry/vec3.hpp"

namespace ulvex::native {

// [make(0), ..., make(count - 1)]; make returns a pybind11 object, whose
// reference the list takes over. Result may be a typing::List.
template <class Result = pybind11::list, class Make>
Result list_from(std::size_t count, Make&& make) {
    auto out = pybind11::reinterpret_steal<Result>(PyList_New(static_cast<Py_ssize_t>(count)));
    if (!out) {
        throw pybind11::error_already_set();
    }
    for (std::size_t i = 0; i < count; ++i) {
        PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), make(i).release().ptr());
    }
    return out;
}

// The tuple counterpart of list_from.
template <class Result = pybind11::tuple, class Make>
Result tuple_from(std::size_t count, Make&& make) {
    auto out = pybind11::reinterpret_steal<Result>(PyTuple_New(static_cast<Py_ssize_t>(count)));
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

// A C++ value through its pybind11 caster (records are copied from lvalues and
// moved from rvalues); a caster that fails raises its error instead of handing
// back a null object. Python objects pass through.
template <class T>
pybind11::object object_from(T&& value) {
    if constexpr (pybind11::detail::is_pyobject<std::decay_t<T>>::value) {
        return std::forward<T>(value);
    } else {
        pybind11::object out = pybind11::cast(std::forward<T>(value));
        if (!out) {
            throw pybind11::error_already_set();
        }
        return out;
    }
}

// (object_from(values)...), each element converted before the tuple is made.
template <class Result = pybind11::tuple, class... Values>
Result tuple_of(Values&&... values) {
    std::array<pybind11::object, sizeof...(Values)> items{object_from(std::forward<Values>(values))...};
    return tuple_from<Result>(items.size(), [&items](std::size_t i) { return std::move(items[i]); });
}

// A std::vector of records or numbers as a list typed as pybind11 would type
// the vector; the records of an rvalue vector are moved into their objects.
template <class Vector, class T = typename std::decay_t<Vector>::value_type>
pybind11::typing::List<T> list_of(Vector&& values) {
    constexpr bool movable = !std::is_lvalue_reference_v<Vector> && !std::is_const_v<std::remove_reference_t<Vector>>;
    return list_from<pybind11::typing::List<T>>(values.size(), [&values](std::size_t i) {
        if constexpr (std::is_same_v<T, double>) {
            return float_object(values[i]);
        } else if constexpr (movable) {
            return object_from(std::move(values[i]));
        } else {
            return object_from(values[i]);
        }
    });
}

// Rows of n doubles (std::array<double, n>), typed as the vector of arrays.
template <std::size_t N>
pybind11::typing::List<std::array<double, N>> float_array_list(const std::vector<std::array<double, N>>& rows) {
    return list_from<pybind11::typing::List<std::array<double, N>>>(
        rows.size(), [&rows](std::size_t i) { return float_list(rows[i].data(), N); });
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
