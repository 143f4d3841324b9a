// CubicSmoothingSpline: a value type owned by its Python object. The fit is one
// linear pass, so the interpreter lock is kept throughout.
#include <vector>

#include <pybind11/stl.h>

#include "bindings/registry.hpp"
#include "numeric/smoothing_spline.hpp"

namespace ulvex::native {

void bind_smoothing_spline(py::module_& m) {
    py::class_<CubicSmoothingSpline>(m, "CubicSmoothingSpline")
        .def(py::init<std::vector<double>, std::vector<double>, double>(), py::arg("x"), py::arg("y"),
             py::arg("p"))
        .def("evaluate", &CubicSmoothingSpline::evaluate, py::arg("target"))
        .def("get_knots", [](const CubicSmoothingSpline& s) { return s.knots(); })
        .def("get_y_hat", [](const CubicSmoothingSpline& s) { return s.smoothed_values(); })
        .def("get_M", [](const CubicSmoothingSpline& s) { return s.second_derivatives(); });
}

}  // namespace ulvex::native
