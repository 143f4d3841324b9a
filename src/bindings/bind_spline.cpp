#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_smoothing_spline(py::module_& /*m*/) {}

}  // namespace ulvex::native
