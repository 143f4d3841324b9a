#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_nutation(py::module_& /*m*/) {}

void bind_nutation_cache(py::module_& /*m*/) {}

void bind_frame_bias(py::module_& /*m*/) {}

void bind_obliquity(py::module_& /*m*/) {}

}  // namespace ulvex::native
