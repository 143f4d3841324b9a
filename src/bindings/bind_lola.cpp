#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_lola(py::module_& /*m*/) {}

}  // namespace ulvex::native
