#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_site_evaluators(py::module_& /*m*/) {}

}  // namespace ulvex::native
