#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_eclipse_search(py::module_& /*m*/) {}

void bind_event_record(py::module_& /*m*/) {}

}  // namespace ulvex::native
