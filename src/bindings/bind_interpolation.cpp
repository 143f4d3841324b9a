#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_interpolation_kernels(py::module_& /*m*/) {}

}  // namespace ulvex::native
