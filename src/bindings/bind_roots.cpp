// Root finders and light time over Python callables. These keep the interpreter
// lock for their whole run: every function value is a Python call. A Python
// exception raised by a callable travels up as error_already_set and reaches the
// caller unchanged; a result that is not a number (or not a Vec3) fails with
// pybind11's cast error.
#include <functional>

#include <pybind11/functional.h>
#include <pybind11/stl.h>

#include "bindings/registry.hpp"
#include "search/root_finders.hpp"

namespace ulvex::native {
namespace {

using ScalarFunction = std::function<double(double)>;
using PositionFunction = std::function<Vec3(double)>;

}  // namespace

void bind_root_finders(py::module_& m) {
    m.def(
        "brent_root",
        [](const ScalarFunction& f, double a, double b, double tol, int max_iter) {
            return brent_root(f, a, b, tol, max_iter);
        },
        py::arg("f").none(false), py::arg("a"), py::arg("b"), py::arg("tol") = 1e-12,
        py::arg("max_iter") = 100);
    m.def(
        "brent_minimize",
        [](const ScalarFunction& f, double a, double b, double tol, int max_iter) {
            return brent_minimize(f, a, b, tol, max_iter);
        },
        py::arg("f").none(false), py::arg("a"), py::arg("b"), py::arg("tol") = 1e-12,
        py::arg("max_iter") = 100);
    m.def(
        "newton_safe",
        [](const ScalarFunction& f, const ScalarFunction& df, double a, double b, double tol, int max_iter) {
            return newton_safe(f, df, a, b, tol, max_iter);
        },
        py::arg("f").none(false), py::arg("df").none(false), py::arg("a"), py::arg("b"),
        py::arg("tol") = 1e-12, py::arg("max_iter") = 100);
    m.def(
        "find_roots",
        [](const ScalarFunction& f, double a, double b, double dt, double tol) {
            return find_roots(f, a, b, dt, tol);
        },
        py::arg("f").none(false), py::arg("a"), py::arg("b"), py::arg("dt"), py::arg("tol") = 1e-12);
    m.def(
        "find_extrema",
        [](const ScalarFunction& f, double a, double b, double dt, double tol) {
            return find_extrema(f, a, b, dt, tol);
        },
        py::arg("f").none(false), py::arg("a"), py::arg("b"), py::arg("dt"), py::arg("tol") = 1e-12);
    m.def(
        "solve_light_time",
        [](const PositionFunction& target_ephemeris, const Vec3& observer_pos, double t_obs, double initial_tau,
           double tol, int max_iter) {
            return solve_light_time(target_ephemeris, observer_pos, t_obs, initial_tau, tol, max_iter);
        },
        py::arg("target_ephemeris").none(false), py::arg("observer_pos"), py::arg("t_obs"),
        py::arg("initial_tau") = 0.0, py::arg("tol") = 1e-12, py::arg("max_iter") = 10);
}

}  // namespace ulvex::native
