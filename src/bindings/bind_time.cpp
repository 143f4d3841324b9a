#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_calendar(py::module_& /*m*/) {}

void bind_sidereal_time(py::module_& /*m*/) {}

}  // namespace ulvex::native
