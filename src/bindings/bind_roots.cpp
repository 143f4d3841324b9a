#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_root_finders(py::module_& /*m*/) {}

}  // namespace ulvex::native
