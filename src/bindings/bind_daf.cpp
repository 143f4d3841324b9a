#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_daf_reader(py::module_& /*m*/) {}

}  // namespace ulvex::native
