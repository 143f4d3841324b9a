#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_penumbral_shadow(py::module_& /*m*/) {}

}  // namespace ulvex::native
