#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_spk_segment_evaluator(py::module_& /*m*/) {}

void bind_kernel_handle(py::module_& /*m*/) {}

void bind_kernel_loading(py::module_& /*m*/) {}

}  // namespace ulvex::native
