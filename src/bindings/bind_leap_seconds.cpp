// load_naif_lsk and jd_utc_to_et_seconds_past_j2000. The kernel is read and
// parsed without the interpreter lock (a slow or stalled file must not freeze
// every Python thread); the record's own mutex protects its replacement. The
// conversion keeps the lock: a few arithmetic operations.
#include <cstring>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "bindings/file_path.hpp"
#include "bindings/registry.hpp"
#include "bindings/without_gil.hpp"
#include "time/leap_seconds.hpp"

namespace ulvex::native {
namespace {

// The parser's messages quote the offending row, token or month as read from the
// file, which need not be UTF-8; the default translation would then fail to build
// the message and raise UnicodeDecodeError instead of RuntimeError. Undecodable
// bytes are shown as \xNN escapes; a UTF-8 message is passed on unchanged.
void load_naif_lsk_reporting_raw_bytes(const FilePath& path) {
    try {
        without_gil([&] { load_naif_lsk(path.native); });
    } catch (const std::runtime_error& e) {
        if (typeid(e) != typeid(std::runtime_error)) {
            throw;
        }
        const char* what = e.what();
        PyObject* message = PyUnicode_DecodeUTF8(what, static_cast<Py_ssize_t>(std::strlen(what)), "backslashreplace");
        if (message == nullptr) {
            throw py::error_already_set();
        }
        PyErr_SetObject(PyExc_RuntimeError, message);
        Py_DECREF(message);
        throw py::error_already_set();
    }
}

}  // namespace

void bind_leap_seconds(py::module_& m) {
    m.def("load_naif_lsk", &load_naif_lsk_reporting_raw_bytes, py::arg("path"),
          "Load a NAIF leap-second kernel as the process-wide UTC-to-TDB record.");
    m.def("jd_utc_to_et_seconds_past_j2000", &jd_utc_to_et_seconds_past_j2000, py::arg("jd_utc"),
          "TDB seconds past J2000 of a UTC Julian date, from the loaded leap-second kernel.");
}

}  // namespace ulvex::native
