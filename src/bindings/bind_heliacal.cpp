#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_heliacal(py::module_& /*m*/) {}

}  // namespace ulvex::native
