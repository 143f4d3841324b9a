/*
 * Rebuilds C++ values from a pickled tuple and refuses whatever does not have the expected shape.
 * The constructor settles the tuple's type and length once, and the accessors then index it
 * without further checks. Numeric accessors go through two shared templates, scalar and list, each
 * driven by a field struct that supplies the type test, the wording and the conversion. The type
 * test runs before the conversion, which relies on it. Rejected values end in one of three
 * throwing helpers that build their message on the same prefix.
 */
#include "bindings/pickle_state.hpp"

#include <limits>
#include <type_traits>

namespace ulvex::native {
namespace {

namespace py = pybind11;

std::string type_name(py::handle object) { return Py_TYPE(object.ptr())->tp_name; }

// How one Python value becomes a field of type T: the type test, the type's name
// in messages (alone and as list elements), and the conversion, false when the
// value does not fit (into `range`). The Python error state is left clear.
struct FloatField {
    using T = double;
    static constexpr const char* one = "a float";
    static constexpr const char* many = "a list of floats";
    // Never reaches a message, because convert below always succeeds.
    static constexpr const char* range = "";
    // Accepts subclasses of float but not ints, so 1 in a float field is refused. The unchecked
    // macro in convert depends on this test.
    static bool is(py::handle object) { return PyFloat_Check(object.ptr()); }
    static bool convert(py::handle object, double& out) {
        out = PyFloat_AS_DOUBLE(object.ptr());
        return true;
    }
};

// A string literal cannot be a template argument, so the range texts are named arrays that
// IntField can take by address.
inline constexpr char kInt32Range[] = "a 32-bit signed integer";
inline constexpr char kUint64Range[] = "a 64-bit unsigned integer";

template <class Int, const char* Range>
struct IntField {
    using T = Int;
    static constexpr const char* one = "an int";
    static constexpr const char* many = "a list of ints";
    static constexpr const char* range = Range;
    // Python's bool is a subclass of int; without the second test True would pass as 1.
    static bool is(py::handle object) { return PyLong_Check(object.ptr()) && !PyBool_Check(object.ptr()); }
    static bool convert(py::handle object, Int& out) {
        if constexpr (std::is_signed_v<Int>) {
            int overflow = 0;
            // An int too wide for long long sets overflow and raises nothing, so there is no error
            // to clear. For a 32-bit field, 2147483648 leaves overflow at 0 and is caught by the
            // comparison with max instead.
            const long long value = PyLong_AsLongLongAndOverflow(object.ptr(), &overflow);
            if (overflow != 0 || value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max()) {
                return false;
            }
            out = static_cast<Int>(value);
        } else {
            const unsigned long long value = PyLong_AsUnsignedLongLong(object.ptr());
            // The error state has to be asked, since the value returned on failure equals 2**64 -
            // 1, which is also a valid input.
            if (PyErr_Occurred() != nullptr) {
                PyErr_Clear();  // negative or wider than 64 bits
                return false;
            }
            if (value > std::numeric_limits<Int>::max()) {
                return false;
            }
            out = static_cast<Int>(value);
        }
        return true;
    }
};

using Int32Field = IntField<std::int32_t, kInt32Range>;
using Uint64Field = IntField<std::uint64_t, kUint64Range>;

}  // namespace

// Two fields a and b give the expected text "a tuple of 2 items (a, b)". Only the pointers in
// fields are kept, so the names must outlive this object, as string literals do.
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
    const std::string expected = "a tuple of " + std::to_string(fields_.size()) + " items (" + names + ")";
    if (!PyTuple_Check(state.ptr())) {
        throw py::type_error(head + "state must be " + expected + ", not " + type_name(state));
    }
    // This owned reference keeps the tuple alive, and with it the borrowed handles that item()
    // returns.
    items_ = py::reinterpret_borrow<py::tuple>(state);
    if (items_.size() != fields_.size()) {
        throw py::type_error(head + "state must be " + expected + ", got " + std::to_string(items_.size()));
    }
}

std::string PickleState::prefix(std::size_t i) const {
    return class_name_ + ".__setstate__: item " + std::to_string(i) + " (" + fields_[i] + ")";
}

// No bounds check: i must be below the number of fields given to the constructor.
py::handle PickleState::item(std::size_t i) const { return PyTuple_GET_ITEM(items_.ptr(), i); }

void PickleState::wrong_type(std::size_t i, const char* expected, py::handle got) const {
    throw py::type_error(prefix(i) + " must be " + expected + ", not " + type_name(got));
}

void PickleState::wrong_element(std::size_t i, const char* expected, std::size_t k, py::handle got) const {
    throw py::type_error(prefix(i) + " must be " + expected + "; element " + std::to_string(k) + " is " +
                         type_name(got));
}

void PickleState::out_of_range(std::size_t i, const char* range, std::size_t k) const {
    // SIZE_MAX, the default for k, marks a scalar item, so no element position is reported.
    const std::string where = k == SIZE_MAX ? "" : " at element " + std::to_string(k);
    throw py::value_error(prefix(i) + " is out of range for " + range + where);
}

template <class Field>
typename Field::T PickleState::scalar(std::size_t i) const {
    const py::handle value = item(i);
    if (!Field::is(value)) {
        wrong_type(i, Field::one, value);
    }
    typename Field::T out{};
    if (!Field::convert(value, out)) {
        out_of_range(i, Field::range);
    }
    return out;
}

// An empty list gives an empty vector. The first bad element throws, and the partly filled vector
// is discarded.
template <class Field>
std::vector<typename Field::T> PickleState::list(std::size_t i) const {
    const py::handle value = item(i);
    if (!PyList_Check(value.ptr())) {
        wrong_type(i, Field::many, value);
    }
    const std::size_t n = static_cast<std::size_t>(PyList_GET_SIZE(value.ptr()));
    std::vector<typename Field::T> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        const py::handle element = PyList_GET_ITEM(value.ptr(), k);
        if (!Field::is(element)) {
            wrong_element(i, Field::many, k, element);
        }
        if (!Field::convert(element, out[k])) {
            out_of_range(i, Field::range, k);
        }
    }
    return out;
}

// The template bodies are visible only in this file, so a new number type needs its own field
// struct and a named accessor here.
double PickleState::real(std::size_t i) const { return scalar<FloatField>(i); }
std::int32_t PickleState::int32(std::size_t i) const { return scalar<Int32Field>(i); }
std::uint64_t PickleState::uint64(std::size_t i) const { return scalar<Uint64Field>(i); }
std::vector<double> PickleState::reals(std::size_t i) const { return list<FloatField>(i); }
std::vector<std::int32_t> PickleState::int32s(std::size_t i) const { return list<Int32Field>(i); }
std::vector<std::uint64_t> PickleState::uint64s(std::size_t i) const { return list<Uint64Field>(i); }

bool PickleState::flag(std::size_t i) const {
    const py::handle value = item(i);
    if (!PyBool_Check(value.ptr())) {
        wrong_type(i, "a bool", value);
    }
    return value.ptr() == Py_True;
}

// The result holds UTF-8 bytes, so its size can exceed the Python length.
std::string PickleState::text(std::size_t i) const {
    const py::handle value = item(i);
    if (!PyUnicode_Check(value.ptr())) {
        wrong_type(i, "a str", value);
    }
    return value.cast<std::string>();
}

}  // namespace ulvex::native
