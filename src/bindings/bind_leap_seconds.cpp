// load_naif_lsk and jd_utc_to_et_seconds_past_j2000: both keep the interpreter
// lock (a text-file read and a few arithmetic operations); the record's own mutex
// protects it against library code running without the lock.
#include <string>

#include "bindings/registry.hpp"
#include "time/leap_seconds.hpp"

namespace ulvex::native {

void bind_leap_seconds(py::module_& m) {
    m.def("load_naif_lsk", &load_naif_lsk, py::arg("path"),
          "Load a NAIF leap-second kernel as the process-wide UTC-to-TDB record.");
    m.def("jd_utc_to_et_seconds_past_j2000", &jd_utc_to_et_seconds_past_j2000, py::arg("jd_utc"),
          "TDB seconds past J2000 of a UTC Julian date, from the loaded leap-second kernel.");
}

}  // namespace ulvex::native
