// Vec3, Mat3 and the coordinate conversions. All run with the interpreter lock
// held: each is a few dozen arithmetic operations.
#include <array>
#include <cstddef>
#include <tuple>

#include <pybind11/stl.h>

#include "bindings/conversions.hpp"
#include "bindings/pickle_state.hpp"
#include "bindings/registry.hpp"
#include "bindings/results.hpp"
#include "geometry/coordinates.hpp"
#include "geometry/mat3.hpp"
#include "geometry/vec3.hpp"

namespace ulvex::native {
namespace {

using Rows = std::array<std::array<double, 3>, 3>;
using Triple = std::tuple<double, double, double>;

// The first index is the row. pybind11 converts to this fixed-size type just when there are three
// rows of three numbers, so the loops need no length check.
Mat3 mat3_from_rows(const Rows& rows) {
    Mat3 out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out(i, j) = rows[i][j];
        }
    }
    return out;
}

// Returns a copy. In Python, m.data[0][1] = 5 therefore changes a temporary list and leaves the
// matrix as it was; to change an element, assign a complete set of rows to data.
Rows rows_from_mat3(const Mat3& m) {
    Rows rows{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            rows[i][j] = m(i, j);
        }
    }
    return rows;
}

Triple triple(const Vec3& v) { return {v.x, v.y, v.z}; }

}  // namespace

void bind_vec3_mat3(py::module_& m) {
    // The components can be written from Python, so a Vec3 used as a value there may change under
    // whoever else refers to it.
    py::class_<Vec3>(m, "Vec3")
        .def_readwrite("x", &Vec3::x)
        .def_readwrite("y", &Vec3::y)
        .def_readwrite("z", &Vec3::z)
        .def(py::init<double, double, double>())
        .def(py::pickle([](const Vec3& v) { return py::make_tuple(v.x, v.y, v.z); },
                        [](const py::object& state) {
                            const PickleState s(state, "Vec3", {"x", "y", "z"});
                            return Vec3(s.real(0), s.real(1), s.real(2));
                        }))
        .def("norm", &Vec3::norm)
        .def("unit", &Vec3::unit);

    // compose and mul_mat are two names for the same product, with the same argument order.
    py::class_<Mat3>(m, "Mat3")
        .def(py::init<>())
        .def(py::init(&mat3_from_rows), py::arg("rows"))
        .def_property(
            "data", [](const Mat3& self) { return rows_from_mat3(self); },
            [](Mat3& self, const Rows& rows) { self = mat3_from_rows(rows); })
        // The nine elements row by row.
        .def(py::pickle([](const Mat3& self) { return float_tuple(self.m.data(), self.m.size()); },
                        [](const py::object& state) {
                            // The names spell out row and column of the flat index: m12 is element
                            // 1 * 3 + 2 = 5.
                            const PickleState s(state, "Mat3",
                                                {"m00", "m01", "m02", "m10", "m11", "m12", "m20", "m21", "m22"});
                            Mat3 out;
                            // The nine values are copied back as stored, with no orthonormalising,
                            // so a matrix that isn't a rotation survives pickling unchanged.
                            for (std::size_t k = 0; k < 9; ++k) {
                                out.m[k] = s.real(k);
                            }
                            return out;
                        }))
        .def_static("identity", &Mat3::identity)
        .def("mul_vec", &Mat3::mul_vec, py::arg("v"))
        .def("mul_mat", &Mat3::mul_mat, py::arg("other"))
        .def("compose", &Mat3::mul_mat, py::arg("other"))
        .def("transpose", &Mat3::transpose)
        .def("determinant", &Mat3::determinant)
        .def("inverse", &Mat3::inverse)
        .def("is_orthonormal", &Mat3::is_orthonormal, py::arg("epsilon") = 1e-12)
        .def("orthonormalize", &Mat3::orthonormalize)
        .def_static("rot_x", &Mat3::rot_x)
        .def_static("rot_y", &Mat3::rot_y)
        .def_static("rot_z", &Mat3::rot_z);
}

void bind_rotation_helpers(py::module_& m) {
    m.def(
        "rotation_matrix_multiply",
        [](const py::object& a, const py::object& b) {
            // The arguments are sequences and the result is three row tuples, so callers need no
            // Mat3. The product isn't commutative: applied to a column vector, it applies b first
            // and a second.
            const Mat3 product = sequence_to_mat3(a) * sequence_to_mat3(b);
            return std::make_tuple(triple(product.row(0)), triple(product.row(1)), triple(product.row(2)));
        },
        py::arg("a"), py::arg("b"));
    m.def(
        "rotation_matrix_apply",
        [](const py::object& matrix, const py::object& vector) {
            // The matrix stands on the left, so the vector is treated as a column and each result
            // component comes from one row.
            return triple(sequence_to_mat3(matrix) * sequence_to_vec3(vector));
        },
        py::arg("matrix"), py::arg("vector"));
    m.def(
        "apply_aberration_velocity",
        [](const py::object& xyz, const py::object& velocity) {
            // Converting in two separate statements fixes the order: when both arguments are
            // malformed, the error is about xyz.
            const Vec3 position = sequence_to_vec3(xyz);
            const Vec3 v = sequence_to_vec3(velocity);
            return triple(apply_aberration_velocity(position, v));
        },
        py::arg("xyz"), py::arg("velocity"));
}

void bind_vector_separation(py::module_& m) {
    // Takes Vec3 objects, unlike the rotation helpers, which convert sequences. The result is in
    // degrees.
    m.def("angular_separation", [](const Vec3& a, const Vec3& b) { return angular_separation_deg(a, b); });
}

void bind_coordinates(py::module_& m) {
    // radec_to_vec3 and lonlat_to_vec3 are one native function that differs just in its keyword
    // names. The default distance of 1.0 gives a unit direction.
    m.def("radec_to_vec3", &spherical_to_vec3, py::arg("ra_deg"), py::arg("dec_deg"), py::arg("dist") = 1.0);
    // Calls the same conversion with the same flag as vec3_to_lonlat. The signed variant below
    // passes false, and that flag is the sole difference between them.
    m.def("vec3_to_radec", [](const Vec3& v) { return triple(vec3_to_spherical(v, true)); }, py::arg("v"));
    m.def("lonlat_to_vec3", &spherical_to_vec3, py::arg("lon_deg"), py::arg("lat_deg"), py::arg("dist") = 1.0);
    m.def("vec3_to_lonlat", [](const Vec3& v) { return triple(vec3_to_spherical(v, true)); }, py::arg("v"));
    m.def("vec3_to_lonlat_signed", [](const Vec3& v) { return triple(vec3_to_spherical(v, false)); }, py::arg("v"));
    // Longitude comes before latitude, the reverse of solar_eclipse_local_circumstances, so
    // positional arguments need care. Elevation is in metres and defaults to the ellipsoid itself.
    m.def("geodetic_to_cartesian_wgs84", &geodetic_to_cartesian_wgs84, py::arg("lon_deg"), py::arg("lat_deg"),
          py::arg("elevation_m") = 0.0);
    // The obliquity has no default because it changes with the date. It is in degrees, the unit
    // true_obliquity_of_date returns, and a round trip through equatorial_to_ecliptic needs the
    // same value both ways.
    m.def("ecliptic_to_equatorial", &ecliptic_to_equatorial, py::arg("lon_deg"), py::arg("lat_deg"),
          py::arg("obliquity_deg"));
    m.def("equatorial_to_ecliptic", &equatorial_to_ecliptic, py::arg("ra_deg"), py::arg("dec_deg"),
          py::arg("obliquity_deg"));
}

}  // namespace ulvex::native
