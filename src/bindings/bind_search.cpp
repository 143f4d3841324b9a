#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_longitude_events(py::module_& /*m*/) {}

void bind_occultations(py::module_& /*m*/) {}

void bind_evaluator_separation(py::module_& /*m*/) {}

}  // namespace ulvex::native
