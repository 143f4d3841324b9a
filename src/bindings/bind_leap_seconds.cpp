#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_leap_seconds(py::module_& /*m*/) {}

}  // namespace ulvex::native
