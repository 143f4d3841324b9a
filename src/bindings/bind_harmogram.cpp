#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_harmogram(py::module_& /*m*/) {}

}  // namespace ulvex::native
