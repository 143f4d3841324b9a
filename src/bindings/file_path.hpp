// File-name arguments, taken as Python's open() takes them: str (encoded with
// the file-system encoding and its surrogateescape handler, so names that are not
// valid UTF-8 round-trip), bytes, or any os.PathLike. A name with an embedded NUL
// is refused with ValueError "embedded null byte", as open() refuses it, rather
// than cut short at the NUL by the C library. Other types fail overload
// resolution as before (pybind11's TypeError listing the signatures).
#pragma once

#include <string>

#include <pybind11/pybind11.h>

namespace ulvex::native {

struct FilePath {
    std::string native;  // the bytes the operating system is given
};

}  // namespace ulvex::native

namespace pybind11::detail {

template <>
struct type_caster<ulvex::native::FilePath> {
    PYBIND11_TYPE_CASTER(ulvex::native::FilePath,
                         io_name("str | bytes | os.PathLike[str] | os.PathLike[bytes]", "str"));

    bool load(handle src, bool) {
        PyObject* object = src.ptr();
        if (!PyUnicode_Check(object) && !PyBytes_Check(object) &&
            !PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__fspath__")) {
            return false;
        }
        PyObject* encoded = nullptr;
        if (PyUnicode_FSConverter(object, &encoded) == 0) {
            throw error_already_set();
        }
        value.native.assign(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
        Py_DECREF(encoded);
        return true;
    }
};

}  // namespace pybind11::detail
