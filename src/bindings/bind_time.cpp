// Calendar and sidereal time: pure functions that keep the interpreter lock.
#include <tuple>

#include "bindings/registry.hpp"
#include "time/calendar.hpp"
#include "time/sidereal.hpp"

namespace ulvex::native {

void bind_calendar(py::module_& m) {
    m.def("julian_day", &julian_day, py::arg("year"), py::arg("month"), py::arg("day"), py::arg("hour") = 0.0);
    // CalendarDate is unpacked into a plain tuple of year, month, day and hour. That is the
    // argument order of julian_day, so the result can be unpacked straight into it.
    m.def(
        "calendar_from_jd",
        [](double jd) {
            const CalendarDate d = calendar_from_jd(jd);
            return std::make_tuple(d.year, d.month, d.day, d.hour);
        },
        py::arg("jd"));
}

void bind_sidereal_time(py::module_& m) {
    m.def("earth_rotation_angle", &earth_rotation_angle_deg, py::arg("jd_ut"));
    m.def("greenwich_mean_sidereal_time", &greenwich_mean_sidereal_time_deg, py::arg("jd_ut"));
    // Nutation and obliquity have no defaults, so the caller must supply both; the other two
    // functions need only the date.
    m.def("apparent_sidereal_time", &apparent_sidereal_time_deg, py::arg("jd_ut"), py::arg("nutation_longitude"),
          py::arg("obliquity"));
}

}  // namespace ulvex::native
