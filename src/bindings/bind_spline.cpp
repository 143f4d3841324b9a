// CubicSmoothingSpline: a value type owned by its Python object. The fit is one
// linear pass, so the interpreter lock is kept throughout.
#include <vector>

#include <pybind11/stl.h>

#include "bindings/pickle_state.hpp"
#include "bindings/registry.hpp"
#include "bindings/results.hpp"
#include "numeric/smoothing_spline.hpp"

namespace ulvex::native {

void bind_smoothing_spline(py::module_& m) {
    py::class_<CubicSmoothingSpline>(m, "CubicSmoothingSpline")
        .def(py::init<std::vector<double>, std::vector<double>, double>(), py::arg("x"), py::arg("y"), py::arg("p"))
        // The samples and the penalty: the fit is deterministic, so refitting them
        // reproduces every knot value and second derivative bit for bit.
        .def(py::pickle(
            [](const CubicSmoothingSpline& s) {
                using State = py::typing::Tuple<std::vector<double>, std::vector<double>, double>;
                return tuple_of<State>(float_list(s.knots()), float_list(s.samples()), s.penalty());
            },
            [](const py::object& state) {
                const PickleState s(state, "CubicSmoothingSpline", {"x", "y", "p"});
                return CubicSmoothingSpline(s.reals(0), s.reals(1), s.real(2));
            }))
        .def("evaluate", &CubicSmoothingSpline::evaluate, py::arg("target"))
        .def("get_knots", [](const CubicSmoothingSpline& s) { return list_of(s.knots()); })
        .def("get_y_hat", [](const CubicSmoothingSpline& s) { return list_of(s.smoothed_values()); })
        .def("get_M", [](const CubicSmoothingSpline& s) { return list_of(s.second_derivatives()); });
}

}  // namespace ulvex::native
