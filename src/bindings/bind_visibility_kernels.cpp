#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_visibility_kernels(py::module_& /*m*/) {}

}  // namespace ulvex::native
