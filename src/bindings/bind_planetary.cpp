#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_planetary_evaluator(py::module_& /*m*/) {}

}  // namespace ulvex::native
