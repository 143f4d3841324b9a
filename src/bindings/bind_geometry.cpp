#include "bindings/registry.hpp"

namespace ulvex::native {

void bind_vec3_mat3(py::module_& /*m*/) {}

void bind_rotation_helpers(py::module_& /*m*/) {}

void bind_vector_separation(py::module_& /*m*/) {}

void bind_coordinates(py::module_& /*m*/) {}

}  // namespace ulvex::native
