#include "bindings/pickle_state.hpp"

#include <limits>

namespace ulvex::native {
namespace {

namespace py = pybind11;

std::string type_name(py::handle object) { return Py_TYPE(object.ptr())->tp_name; }

bool is_int(py::handle object) { return PyLong_Check(object.ptr()) && !PyBool_Check(object.ptr()); }

// False when the int does not fit; the Python error state is left clear.
bool to_int32(py::handle object, std::int32_t& out) {
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object.ptr(), &overflow);
    if (overflow != 0 || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    out = static_cast<std::int32_t>(value);
    return true;
}

bool to_uint64(py::handle object, std::uint64_t& out) {
    const unsigned long long value = PyLong_AsUnsignedLongLong(object.ptr());
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();  // negative or wider than 64 bits
        return false;
    }
    out = value;
    return true;
}

const char* const kInt32Range = "a 32-bit signed integer";
const char* const kUint64Range = "a 64-bit unsigned integer";

}  // namespace

PickleState::PickleState(const py::object& state, const char* class_name, std::initializer_list<const char*> fields)
    : class_name_(class_name), fields_(fields) {
    const std::string head = class_name_ + ".__setstate__: ";
    std::string names;
    for (const char* field : fields_) {
        if (!names.empty()) {
            names += ", ";
        }
        names += field;
    }
    const std::string expected =
        "a tuple of " + std::to_string(fields_.size()) + " items (" + names + ")";
    if (!PyTuple_Check(state.ptr())) {
        throw py::type_error(head + "state must be " + expected + ", not " + type_name(state));
    }
    items_ = py::reinterpret_borrow<py::tuple>(state);
    if (items_.size() != fields_.size()) {
        throw py::type_error(head + "state must be " + expected + ", got " + std::to_string(items_.size()));
    }
}

std::string PickleState::prefix(std::size_t i) const {
    return class_name_ + ".__setstate__: item " + std::to_string(i) + " (" + fields_[i] + ")";
}

py::handle PickleState::item(std::size_t i) const { return PyTuple_GET_ITEM(items_.ptr(), i); }

void PickleState::wrong_type(std::size_t i, const char* expected, py::handle got) const {
    throw py::type_error(prefix(i) + " must be " + expected + ", not " + type_name(got));
}

void PickleState::wrong_element(std::size_t i, const char* expected, std::size_t k, py::handle got) const {
    throw py::type_error(prefix(i) + " must be " + expected + "; element " + std::to_string(k) + " is " +
                         type_name(got));
}

void PickleState::out_of_range(std::size_t i, const char* range, std::size_t k) const {
    const std::string where = k == SIZE_MAX ? "" : " at element " + std::to_string(k);
    throw py::value_error(prefix(i) + " is out of range for " + range + where);
}

double PickleState::real(std::size_t i) const {
    const py::handle value = item(i);
    if (!PyFloat_Check(value.ptr())) {
        wrong_type(i, "a float", value);
    }
    return PyFloat_AS_DOUBLE(value.ptr());
}

bool PickleState::flag(std::size_t i) const {
    const py::handle value = item(i);
    if (!PyBool_Check(value.ptr())) {
        wrong_type(i, "a bool", value);
    }
    return value.ptr() == Py_True;
}

std::string PickleState::text(std::size_t i) const {
    const py::handle value = item(i);
    if (!PyUnicode_Check(value.ptr())) {
        wrong_type(i, "a str", value);
    }
    return value.cast<std::string>();
}

std::int32_t PickleState::int32(std::size_t i) const {
    const py::handle value = item(i);
    if (!is_int(value)) {
        wrong_type(i, "an int", value);
    }
    std::int32_t out = 0;
    if (!to_int32(value, out)) {
        out_of_range(i, kInt32Range);
    }
    return out;
}

std::uint64_t PickleState::uint64(std::size_t i) const {
    const py::handle value = item(i);
    if (!is_int(value)) {
        wrong_type(i, "an int", value);
    }
    std::uint64_t out = 0;
    if (!to_uint64(value, out)) {
        out_of_range(i, kUint64Range);
    }
    return out;
}

py::list PickleState::list_item(std::size_t i, const char* expected) const {
    const py::handle value = item(i);
    if (!PyList_Check(value.ptr())) {
        wrong_type(i, expected, value);
    }
    return py::reinterpret_borrow<py::list>(value);
}

std::vector<double> PickleState::reals(std::size_t i) const {
    const char* expected = "a list of floats";
    const py::list values = list_item(i, expected);
    std::vector<double> out;
    out.reserve(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        const py::handle element = PyList_GET_ITEM(values.ptr(), k);
        if (!PyFloat_Check(element.ptr())) {
            wrong_element(i, expected, k, element);
        }
        out.push_back(PyFloat_AS_DOUBLE(element.ptr()));
    }
    return out;
}

std::vector<std::int32_t> PickleState::int32s(std::size_t i) const {
    const char* expected = "a list of ints";
    const py::list values = list_item(i, expected);
    std::vector<std::int32_t> out(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        const py::handle element = PyList_GET_ITEM(values.ptr(), k);
        if (!is_int(element)) {
            wrong_element(i, expected, k, element);
        }
        if (!to_int32(element, out[k])) {
            out_of_range(i, kInt32Range, k);
        }
    }
    return out;
}

std::vector<std::uint64_t> PickleState::uint64s(std::size_t i) const {
    const char* expected = "a list of ints";
    const py::list values = list_item(i, expected);
    std::vector<std::uint64_t> out(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        const py::handle element = PyList_GET_ITEM(values.ptr(), k);
        if (!is_int(element)) {
            wrong_element(i, expected, k, element);
        }
        if (!to_uint64(element, out[k])) {
            out_of_range(i, kUint64Range, k);
        }
    }
    return out;
}

}  // namespace ulvex::native
