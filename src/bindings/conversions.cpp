#include "bindings/conversions.hpp"

#include <cstring>
#include <stdexcept>

namespace py = pybind11;

namespace ulvex::native {
namespace {

py::object item_at(const py::handle& object, std::size_t index) {
    // Lists and tuples are indexed through the sequence slot, which is what
    // object[index] reaches for them anyway (bounds errors included), without
    // building an index object per element.
    if (PyList_CheckExact(object.ptr()) || PyTuple_CheckExact(object.ptr())) {
        PyObject* item = PySequence_GetItem(object.ptr(), static_cast<Py_ssize_t>(index));
        if (item == nullptr) {
            throw py::error_already_set();
        }
        return py::reinterpret_steal<py::object>(item);
    }
    return py::reinterpret_borrow<py::object>(object)[py::int_(index)];
}

// What a buffer may hand over directly, per element type: the formats whose
// items are exactly the values the element cast gives, and whether
// one-dimensional memoryview and array.array exporters take the buffer path
// (integers take it from numpy arrays only).
template <class T>
struct BufferElements;

template <>
struct BufferElements<double> {
    static constexpr bool admits_flat_views = true;
    static bool format_matches(const char* format) {
        return std::strcmp(format, "d") == 0 || std::strcmp(format, "@d") == 0 || std::strcmp(format, "=d") == 0 ||
               std::strcmp(format, "<d") == 0;
    }
};

// numpy's default integers: C long and long long are both 64 bits here.
template <>
struct BufferElements<std::int64_t> {
    static constexpr bool admits_flat_views = false;
    static bool format_matches(const char* format) {
        for (const char* accepted : {"q", "l", "@q", "@l", "=q", "<q", "=l", "<l"}) {
            if (std::strcmp(format, accepted) == 0) {
                return true;
            }
        }
        return false;
    }
};

// Exporters whose indexing walks their buffer element by element: numpy's own
// ndarray (not subclasses such as numpy.matrix, whose rows index differently),
// and one-dimensional array.array and memoryview objects.
bool indexes_like_its_buffer(const py::handle& object, int ndim, bool admit_flat_views) {
    const char* type_name = Py_TYPE(object.ptr())->tp_name;
    if (std::strcmp(type_name, "numpy.ndarray") == 0) {
        return true;
    }
    return admit_flat_views && ndim == 1 &&
           (PyMemoryView_Check(object.ptr()) || std::strcmp(type_name, "array.array") == 0);
}

// A read-only view of such an object exporting elements of type T with exactly
// `ndim` dimensions. Its elements convert to the same values as the
// element-by-element walk, so they are copied directly; anything else takes the
// walk.
template <class T>
class NumericBuffer {
public:
    NumericBuffer(const py::handle& object, int ndim) {
        if (!indexes_like_its_buffer(object, ndim, BufferElements<T>::admits_flat_views) ||
            !PyObject_CheckBuffer(object.ptr())) {
            return;
        }
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_RECORDS_RO) != 0) {
            PyErr_Clear();
            return;
        }
        held_ = true;
        const char* format = view_.format == nullptr ? "B" : view_.format;
        usable_ = BufferElements<T>::format_matches(format) && view_.itemsize == sizeof(T) && view_.ndim == ndim;
    }
    ~NumericBuffer() {
        if (held_) {
            PyBuffer_Release(&view_);
        }
    }
    NumericBuffer(const NumericBuffer&) = delete;
    NumericBuffer& operator=(const NumericBuffer&) = delete;

    bool usable() const { return usable_; }
    std::size_t extent(int axis) const { return static_cast<std::size_t>(view_.shape[axis]); }

    // Appends every element in row-major index order.
    void append_to(std::vector<T>& out) const { append_axis(out, static_cast<const char*>(view_.buf), 0); }

private:
    void append_axis(std::vector<T>& out, const char* base, int axis) const {
        const Py_ssize_t count = view_.shape[axis];
        const Py_ssize_t stride = view_.strides[axis];
        if (axis + 1 == view_.ndim) {
            if (stride == static_cast<Py_ssize_t>(sizeof(T))) {
                const std::size_t old_size = out.size();
                out.resize(old_size + static_cast<std::size_t>(count));
                std::memcpy(out.data() + old_size, base, static_cast<std::size_t>(count) * sizeof(T));
                return;
            }
            for (Py_ssize_t i = 0; i < count; ++i) {
                T value;
                std::memcpy(&value, base + i * stride, sizeof value);
                out.push_back(value);
            }
            return;
        }
        for (Py_ssize_t i = 0; i < count; ++i) {
            append_axis(out, base + i * stride, axis + 1);
        }
    }

    Py_buffer view_{};
    bool held_ = false;
    bool usable_ = false;
};

using Float64Buffer = NumericBuffer<double>;

// pybind11's casters clear whatever a number's own __float__ or __index__
// raised and report "Unable to cast ..." instead. When the cast fails on an
// object that offers the conversion, it is asked once more so that its own
// exception (a KeyboardInterrupt, a domain error of the caller's type) reaches
// the caller; a TypeError only confirms the cast error, which stands.
template <class T>
T cast_number(const py::handle& item, int (*offers)(PyObject*), PyObject* (*convert)(PyObject*)) {
    try {
        return py::cast<T>(item);
    } catch (const py::cast_error&) {
        if (offers(item.ptr()) != 0) {
            PyObject* converted = convert(item.ptr());
            if (converted != nullptr) {
                Py_DECREF(converted);
            } else if (PyErr_ExceptionMatches(PyExc_TypeError)) {
                PyErr_Clear();  // not a number after all (an array of rank 1, say)
            } else {
                throw py::error_already_set();
            }
        }
        throw;
    }
}

int offers_index(PyObject* object) { return PyIndex_Check(object); }

std::int64_t cast_element_to_int64(const py::handle& item) {
    return cast_number<std::int64_t>(item, offers_index, PyNumber_Index);
}

template <class T, T (*Cast)(const py::handle&)>
std::vector<T> sequence_to_elements(const py::handle& object, const std::string& label) {
    if (const NumericBuffer<T> buffer(object, 1); buffer.usable()) {
        if (buffer.extent(0) == 0) {
            throw std::runtime_error(label + " cannot be empty");
        }
        std::vector<T> out;
        out.reserve(buffer.extent(0));
        buffer.append_to(out);
        return out;
    }
    const std::size_t n = py::len(object);
    std::vector<T> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(Cast(item_at(object, i)));
    }
    if (out.empty()) {
        throw std::runtime_error(label + " cannot be empty");
    }
    return out;
}

}  // namespace

double cast_element_to_double(const py::handle& item) {
    // An exact float converts to its own value; the caster would reach the same.
    if (PyFloat_CheckExact(item.ptr())) {
        return PyFloat_AS_DOUBLE(item.ptr());
    }
    return cast_number<double>(item, PyNumber_Check, PyNumber_Float);
}

std::vector<double> sequence_to_vector(const py::handle& object, const std::string& label) {
    return sequence_to_elements<double, cast_element_to_double>(object, label);
}

std::vector<std::int64_t> sequence_to_int64_vector(const py::handle& object, const std::string& label) {
    return sequence_to_elements<std::int64_t, cast_element_to_int64>(object, label);
}

FlatMatrix sequence_to_matrix(const py::handle& object, const std::string& label) {
    FlatMatrix out;
    if (const Float64Buffer buffer(object, 2); buffer.usable()) {
        out.rows = buffer.extent(0);
        out.cols = buffer.extent(1);
        if (out.rows == 0) {
            throw std::runtime_error(label + " cannot be empty");
        }
        if (out.cols == 0) {
            throw std::runtime_error(label + " rows cannot be empty");
        }
        out.values.reserve(out.rows * out.cols);
        buffer.append_to(out.values);
        return out;
    }
    out.rows = py::len(object);
    if (out.rows == 0) {
        throw std::runtime_error(label + " cannot be empty");
    }
    out.cols = py::len(item_at(object, 0));
    if (out.cols == 0) {
        throw std::runtime_error(label + " rows cannot be empty");
    }
    out.values.reserve(out.rows * out.cols);
    for (std::size_t i = 0; i < out.rows; ++i) {
        const py::object row = item_at(object, i);
        if (py::len(row) != out.cols) {
            throw std::runtime_error(label + " rows must have consistent length");
        }
        for (std::size_t j = 0; j < out.cols; ++j) {
            out.values.push_back(cast_element_to_double(item_at(row, j)));
        }
    }
    return out;
}

FlatCube sequence_to_cube(const py::handle& object, const std::string& label) {
    FlatCube out;
    if (const Float64Buffer buffer(object, 3); buffer.usable()) {
        out.dim0 = buffer.extent(0);
        out.dim1 = buffer.extent(1);
        out.dim2 = buffer.extent(2);
        if (out.dim0 == 0) {
            throw std::runtime_error(label + " cannot be empty");
        }
        if (out.dim1 == 0) {
            throw std::runtime_error(label + " inner dimensions cannot be empty");
        }
        if (out.dim2 == 0) {
            throw std::runtime_error(label + " innermost dimension cannot be empty");
        }
        out.values.reserve(out.dim0 * out.dim1 * out.dim2);
        buffer.append_to(out.values);
        return out;
    }
    out.dim0 = py::len(object);
    if (out.dim0 == 0) {
        throw std::runtime_error(label + " cannot be empty");
    }
    const py::object first = item_at(object, 0);
    out.dim1 = py::len(first);
    if (out.dim1 == 0) {
        throw std::runtime_error(label + " inner dimensions cannot be empty");
    }
    out.dim2 = py::len(item_at(first, 0));
    if (out.dim2 == 0) {
        throw std::runtime_error(label + " innermost dimension cannot be empty");
    }
    out.values.reserve(out.dim0 * out.dim1 * out.dim2);
    for (std::size_t i = 0; i < out.dim0; ++i) {
        const py::object plane = item_at(object, i);
        if (py::len(plane) != out.dim1) {
            throw std::runtime_error(label + " mid dimensions must have consistent length");
        }
        for (std::size_t j = 0; j < out.dim1; ++j) {
            const py::object row = item_at(plane, j);
            if (py::len(row) != out.dim2) {
                throw std::runtime_error(label + " inner dimensions must have consistent length");
            }
            for (std::size_t k = 0; k < out.dim2; ++k) {
                out.values.push_back(cast_element_to_double(item_at(row, k)));
            }
        }
    }
    return out;
}

Vec3 sequence_to_vec3(const py::handle& object) {
    if (py::len(object) != 3) {
        throw std::runtime_error("vec3 must have exactly 3 components");
    }
    return {cast_element_to_double(item_at(object, 0)), cast_element_to_double(item_at(object, 1)),
            cast_element_to_double(item_at(object, 2))};
}

Mat3 sequence_to_mat3(const py::handle& object) {
    if (py::len(object) != 3) {
        throw std::runtime_error("mat3 must have exactly 3 rows");
    }
    Mat3 out;
    for (std::size_t i = 0; i < 3; ++i) {
        const py::object row = item_at(object, i);
        if (py::len(row) != 3) {
            throw std::runtime_error("mat3 rows must have exactly 3 columns");
        }
        for (std::size_t j = 0; j < 3; ++j) {
            out.m[3 * i + j] = cast_element_to_double(item_at(row, j));
        }
    }
    return out;
}

}  // namespace ulvex::native
