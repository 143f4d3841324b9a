// Root finders and light time over Python callables. These keep the interpreter
// lock for their whole run: every function value is a Python call. A Python
// exception raised by a callable travels up as error_already_set and reaches the
// caller unchanged; a result that is not a number (or not a Vec3) fails with
// pybind11's cast error.
//
// The callables are adapted by types local to this file rather than by
// std::function, whose libstdc++ instantiations would be exported from the module.
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include "bindings/registry.hpp"
#include "bindings/results.hpp"
#include "search/bounded_minimizer.hpp"
#include "search/bracketed_root.hpp"
#include "search/grid_scans.hpp"
#include "search/light_time.hpp"

namespace ulvex::native {
namespace {

using PyScalarFunction = py::typing::Callable<double(double)>;
using PyPositionFunction = py::typing::Callable<Vec3(double)>;

struct ScalarCall {
    const py::function& f;
    double operator()(double x) const { return py::cast<double>(f(x)); }
};

struct PositionCall {
    const py::function& f;
    Vec3 operator()(double t) const { return py::cast<Vec3>(f(t)); }
};

// brent_root and brent_minimize share one Python signature.
template <class Search>
void def_bracket_search(py::module_& m, const char* name, Search search) {
    m.def(
        name,
        [search](const PyScalarFunction& f, double a, double b, double tol, int max_iter) {
            return search(ScalarCall{f}, a, b, tol, max_iter);
        },
        py::arg("f").none(false), py::arg("a"), py::arg("b"), py::arg("tol") = 1e-12, py::arg("max_iter") = 100);
}

// find_roots and find_extrema likewise.
template <class Scan>
void def_grid_scan(py::module_& m, const char* name, Scan scan) {
    m.def(
        name,
        [scan](const PyScalarFunction& f, double a, double b, double dt, double tol) {
            return list_of(scan(ScalarCall{f}, a, b, dt, tol));
        },
        py::arg("f").none(false), py::arg("a"), py::arg("b"), py::arg("dt"), py::arg("tol") = 1e-12);
}

}  // namespace

void bind_root_finders(py::module_& m) {
    def_bracket_search(m, "brent_root", &brent_root<ScalarCall>);
    def_bracket_search(m, "brent_minimize", &brent_minimize<ScalarCall>);
    m.def(
        "newton_safe",
        [](const PyScalarFunction& f, const PyScalarFunction& df, double a, double b, double tol, int max_iter) {
            return newton_safe(ScalarCall{f}, ScalarCall{df}, a, b, tol, max_iter);
        },
        py::arg("f").none(false), py::arg("df").none(false), py::arg("a"), py::arg("b"), py::arg("tol") = 1e-12,
        py::arg("max_iter") = 100);
    def_grid_scan(m, "find_roots", &find_roots<ScalarCall>);
    def_grid_scan(m, "find_extrema", &find_extrema<ScalarCall>);
    m.def(
        "solve_light_time",
        [](const PyPositionFunction& target_ephemeris, const Vec3& observer_pos, double t_obs, double initial_tau,
           double tol, int max_iter) {
            return solve_light_time(PositionCall{target_ephemeris}, observer_pos, t_obs, initial_tau, tol, max_iter);
        },
        py::arg("target_ephemeris").none(false), py::arg("observer_pos"), py::arg("t_obs"),
        py::arg("initial_tau") = 0.0, py::arg("tol") = 1e-12, py::arg("max_iter") = 10);
}

}  // namespace ulvex::native
