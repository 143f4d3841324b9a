// The conversion of Python numbers to C++ double for every parameter of the
// module, plain or inside a container.
//
// pybind11's own caster clears whatever error the conversion raises and reports
// only that the argument did not fit, so an exception raised by a user's
// __float__ or __index__ (a unit-carrying quantity refusing the conversion, an
// interrupted computation) came out as "incompatible function arguments". This
// one keeps pybind11's rules, types and names (float, int and objects with
// __float__ or __index__, the last two only when converting; "float" in
// signatures) and lets such an exception propagate. A TypeError is still
// "does not fit", so overload resolution goes on as before; an int too large
// for a double is still refused rather than raising OverflowError.
//
// The build force-includes this header into every translation unit of the
// module, before anything else, so that one definition of type_caster<double>
// exists in the program.
#pragma once

#include <pybind11/pybind11.h>

namespace pybind11::detail {

template <>
struct type_caster<double> {
public:
    bool load(handle src, bool convert) {
        if (!src) {
            return false;
        }
        PyObject* const object = src.ptr();
        const bool builtin = PyFloat_Check(object) || PyLong_Check(object);
        if (!convert && !builtin) {
            return false;
        }
        const double converted = PyFloat_AsDouble(object);
        if (converted == -1.0 && PyErr_Occurred() != nullptr) {
            if (builtin || PyErr_ExceptionMatches(PyExc_TypeError) != 0) {
                PyErr_Clear();
                return false;
            }
            throw error_already_set();
        }
        value = converted;
        return true;
    }

    static handle cast(double src, return_value_policy /* policy */, handle /* parent */) {
        return PyFloat_FromDouble(src);
    }

    PYBIND11_TYPE_CASTER(double, io_name("typing.SupportsFloat | typing.SupportsIndex", "float"));
};

}  // namespace pybind11::detail
