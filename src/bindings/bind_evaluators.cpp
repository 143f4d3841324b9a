#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_evaluator_interface(py::module_& /*m*/) {}

void bind_chebyshev_evaluator(py::module_& /*m*/) {}

void bind_composite_evaluators(py::module_& /*m*/) {}

}  // namespace ulvex::native
