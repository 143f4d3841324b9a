// Lunar limb point cloud, its records and the limb-profile array operations.
// Vec3 arguments are copied before the lock is released: a Python thread could
// otherwise assign to their attributes mid-computation. The cloud itself has no
// mutators, so its arrays are read in place.
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

#include <pybind11/stl.h>

#include "bindings/pickle_state.hpp"
#include "bindings/registry.hpp"
#include "bindings/results.hpp"
#include "bindings/without_gil.hpp"
#include "geometry/vec3.hpp"
#include "lola/bulk_vectors.hpp"
#include "lola/limb_profile.hpp"
#include "lola/point_cloud.hpp"

namespace ulvex::native {
namespace {

using lola::CartesianArrays;
using lola::LolaPointCloud;
using lola::MaxPerBin;
using lola::Point2D;
using lola::SkyPlanePaBinMaxima;
using lola::SkyPlaneProjection;
using lola::SphericalCoords;
using Doubles = std::vector<double>;
using Bins = std::vector<std::int32_t>;
using Indices = std::vector<std::uint64_t>;
using Triple = py::typing::Tuple<Doubles, Doubles, Doubles>;

// Builds Python lists, so it needs the interpreter lock. The bulk functions below therefore pass
// it the result of a finished without_gil call instead of calling it inside one. The element order
// is the one the pickle readers index: a is element 0, b element 1 and c element 2.
Triple triple(const Doubles& a, const Doubles& b, const Doubles& c) {
    return tuple_of<Triple>(float_list(a), float_list(b), float_list(c));
}
Triple triple(const CartesianArrays& a) { return triple(a.x, a.y, a.z); }
Triple triple(const SphericalCoords& s) { return triple(s.lon_deg, s.lat_deg, s.radius_km); }

// False for a plain type and true, through the partial specialization below, for a std::vector of
// any element type. readonly uses it to decide whether a member has to be turned into a Python
// list.
template <class T>
constexpr bool is_vector = false;
template <class T>
constexpr bool is_vector<std::vector<T>> = true;

// An empty vector may return null or some other pointer from data(), so the empty case is fixed at
// 0 and Python can test for it. The integer holds no reference to the cloud: the address means
// something only while the cloud object it came from is alive.
std::uintptr_t address_of(const Doubles& values) {
    return values.empty() ? 0 : reinterpret_cast<std::uintptr_t>(values.data());
}

// Read-only attribute returning a copy of a record member.
template <class Record, class Member>
void readonly(py::class_<Record>& cls, const char* name, Member Record::* member) {
    // The member pointer is captured by value because the getter outlives this call; pybind11
    // stores it in the class.
    cls.def_property_readonly(name, [member](const Record& self) {
        // Decided at compile time for each Member, so the branch not taken is never instantiated.
        // radii_km goes through list_of, while a plain count such as bin_count is returned
        // directly. A vector member gives a new list on each read, and changing that list leaves
        // the record as it was.
        if constexpr (is_vector<Member>) {
            return list_of(self.*member);
        } else {
            return self.*member;
        }
    });
}

// Read-write list attribute of a record: a list on the way out, a vector on
// the way in.
template <class Record, class T>
void list_member(py::class_<Record>& cls, const char* name, std::vector<T> Record::* member) {
    // Getter and setter both work on whole columns. After b.bins.append(3) the record is
    // unchanged, because the append went to a temporary list; b.bins = [1, 3] replaces the stored
    // vector. is_method(cls) is given explicitly because the functions are wrapped by hand, and it
    // makes them bind as methods of this class.
    cls.def_property(
        name, py::cpp_function([member](const Record& self) { return list_of(self.*member); }, py::is_method(cls)),
        py::cpp_function([member](Record& self, const std::vector<T>& value) { self.*member = value; },
                         py::is_method(cls)));
}

// Registers the result records whose attributes are read-only. None of the three has a Python
// constructor, so Python code gets an instance from a bound function or by unpickling, not by
// calling the class.
void bind_records(py::module_& m) {
    py::class_<SphericalCoords> spherical(m, "SphericalCoords");
    readonly(spherical, "lon_deg", &SphericalCoords::lon_deg);
    readonly(spherical, "lat_deg", &SphericalCoords::lat_deg);
    readonly(spherical, "radius_km", &SphericalCoords::radius_km);
    spherical.def(py::pickle([](const SphericalCoords& c) { return triple(c); },
                             [](const py::object& state) {
                                 // Three orders must agree here: the tuple written by triple, this
                                 // name list, and the indices passed to reals. Adding a field
                                 // means changing all three, and pickles written earlier have the
                                 // old number of elements.
                                 const PickleState s(state, "SphericalCoords", {"lon_deg", "lat_deg", "radius_km"});
                                 return SphericalCoords{s.reals(0), s.reals(1), s.reals(2)};
                             }));

    py::class_<SkyPlaneProjection> projection(m, "SkyPlaneProjection");
    readonly(projection, "east_km", &SkyPlaneProjection::east_km);
    readonly(projection, "north_km", &SkyPlaneProjection::north_km);
    readonly(projection, "radius_km", &SkyPlaneProjection::radius_km);
    readonly(projection, "pa_deg", &SkyPlaneProjection::pa_deg);
    projection.def(py::pickle(
        [](const SkyPlaneProjection& p) {
            // Written as a flat tuple of four lists in the same order as the names in the
            // restoring function below. All four columns have the same type, so the compiler would
            // not notice if two of them were exchanged.
            return tuple_of<py::typing::Tuple<Doubles, Doubles, Doubles, Doubles>>(
                float_list(p.east_km), float_list(p.north_km), float_list(p.radius_km), float_list(p.pa_deg));
        },
        [](const py::object& state) {
            const PickleState s(state, "SkyPlaneProjection", {"east_km", "north_km", "radius_km", "pa_deg"});
            return SkyPlaneProjection{s.reals(0), s.reals(1), s.reals(2), s.reals(3)};
        }));

    // Mixes two kinds of member: four columns, which readonly hands out as lists, and two counts,
    // which come out as Python integers.
    py::class_<SkyPlanePaBinMaxima> maxima(m, "SkyPlanePaBinMaxima");
    readonly(maxima, "bin_indices", &SkyPlanePaBinMaxima::bin_indices);
    readonly(maxima, "bin_centers_unwrapped_deg", &SkyPlanePaBinMaxima::bin_centers_unwrapped_deg);
    readonly(maxima, "radii_km", &SkyPlanePaBinMaxima::radii_km);
    readonly(maxima, "point_indices", &SkyPlanePaBinMaxima::point_indices);
    readonly(maxima, "bin_count", &SkyPlanePaBinMaxima::bin_count);
    readonly(maxima, "admitted_source_point_count", &SkyPlanePaBinMaxima::admitted_source_point_count);
    maxima.def(py::pickle(
        [](const SkyPlanePaBinMaxima& b) {
            // Element types follow the members: positions 0 and 3 are unsigned index lists, 1 and
            // 2 are lists of floats, 4 and 5 are single integers.
            return tuple_of<py::typing::Tuple<Indices, Doubles, Doubles, Indices, std::uint64_t, std::uint64_t>>(
                list_of(b.bin_indices), float_list(b.bin_centers_unwrapped_deg), float_list(b.radii_km),
                list_of(b.point_indices), b.bin_count, b.admitted_source_point_count);
        },
        [](const py::object& state) {
            const PickleState s(state, "SkyPlanePaBinMaxima",
                                {"bin_indices", "bin_centers_unwrapped_deg", "radii_km", "point_indices", "bin_count",
                                 "admitted_source_point_count"});
            // Each accessor has to match the type written at its position: uint64s reads a list,
            // uint64 a single number. Positions 0 and 3 are both index lists, so exchanging them
            // would still compile and would silently swap bins with points.
            return SkyPlanePaBinMaxima{s.uint64s(0), s.reals(1), s.reals(2), s.uint64s(3), s.uint64(4), s.uint64(5)};
        }));
}

// Methods bound here as plain member pointers, such as the filters and to_spherical, run with the
// interpreter lock held. project_max_radius_per_pa_bin goes through a lambda so that it can
// release the lock around the computation.
void bind_point_cloud(py::module_& m) {
    py::class_<LolaPointCloud>(m, "LolaPointCloud")
        .def(py::init<>())
        .def(py::init<Doubles, Doubles, Doubles>())
        // The coordinate arrays; the constructor checks them again on the way in.
        .def(py::pickle([](const LolaPointCloud& self) { return triple(self.x(), self.y(), self.z()); },
                        [](const py::object& state) {
                            const PickleState s(state, "LolaPointCloud", {"x", "y", "z"});
                            return LolaPointCloud(s.reals(0), s.reals(1), s.reals(2));
                        }))
        .def("size", &LolaPointCloud::size)
        .def("x_data", [](const LolaPointCloud& self) { return address_of(self.x()); })
        .def("y_data", [](const LolaPointCloud& self) { return address_of(self.y()); })
        .def("z_data", [](const LolaPointCloud& self) { return address_of(self.z()); })
        .def("get_x", [](const LolaPointCloud& self) { return list_of(self.x()); })
        .def("get_y", [](const LolaPointCloud& self) { return list_of(self.y()); })
        .def("get_z", [](const LolaPointCloud& self) { return list_of(self.z()); })
        .def("filter_by_visibility", &LolaPointCloud::filter_by_visibility)
        .def("filter_by_position_angle", &LolaPointCloud::filter_by_position_angle)
        .def("filter_by_radius", &LolaPointCloud::filter_by_radius)
        .def("filter_combined", &LolaPointCloud::filter_combined)
        .def("to_spherical", &LolaPointCloud::to_spherical)
        .def("project_to_sky_plane", &LolaPointCloud::project_to_sky_plane, py::arg("observer_dir"),
             py::arg("sky_east"), py::arg("sky_north"),
             py::arg("observer_distance_km") = std::numeric_limits<double>::infinity())
        .def(
            "project_max_radius_per_pa_bin",
            [](const LolaPointCloud& self, Vec3 observer_dir, Vec3 sky_east, Vec3 sky_north, double pa_lower,
               double pa_upper, double bin_width, double distance, std::optional<double> shell_min,
               std::optional<double> shell_max) {
                // Only C++ values are used inside: self is kept alive by the Python call's own
                // arguments, and the remaining parameters are local copies. A shell limit given as
                // None arrives as an empty optional. The result becomes a Python object after this
                // lambda returns, when the lock is held again.
                return without_gil([&] {
                    return self.project_max_radius_per_pa_bin(observer_dir, sky_east, sky_north, pa_lower, pa_upper,
                                                              bin_width, distance, shell_min, shell_max);
                });
            },
            py::arg("observer_dir"), py::arg("sky_east"), py::arg("sky_north"), py::arg("pa_lower_unwrapped_deg"),
            py::arg("pa_upper_unwrapped_deg"), py::arg("bin_width_deg"),
            py::arg("observer_distance_km") = std::numeric_limits<double>::infinity(),
            py::arg("raw_radius_min_km") = py::none(), py::arg("raw_radius_max_km") = py::none());
}

// pybind11 copies list arguments into C++ vectors before a lambda body starts. The parts that run
// without the lock therefore read those copies, and another thread may change the original lists
// meanwhile without affecting the result.
void bind_profile_operations(py::module_& m) {
    py::class_<Point2D>(m, "Point2D")
        .def(py::init([](double x, double y) { return Point2D{x, y}; }))
        .def_readwrite("x", &Point2D::x)
        .def_readwrite("y", &Point2D::y)
        .def(py::pickle([](const Point2D& p) { return py::make_tuple(p.x, p.y); },
                        [](const py::object& state) {
                            // Uses real, the accessor for a single number, where the column
                            // records use reals. The state is the pair (x, y), so index 0 restores
                            // x and index 1 restores y.
                            const PickleState s(state, "Point2D", {"x", "y"});
                            return Point2D{s.real(0), s.real(1)};
                        }));

    // Unlike the read-only records above, the three columns can be assigned from Python. Each
    // assignment replaces one column and leaves the other two alone, so code that changes the
    // number of bins has to assign all of them.
    py::class_<MaxPerBin> max_per_bin(m, "MaxPerBin");
    list_member(max_per_bin, "bins", &MaxPerBin::bins);
    list_member(max_per_bin, "radii_km", &MaxPerBin::radii_km);
    list_member(max_per_bin, "point_indices", &MaxPerBin::point_indices);
    max_per_bin.def(py::pickle(
        [](const MaxPerBin& b) {
            return tuple_of<py::typing::Tuple<Bins, Doubles, Indices>>(list_of(b.bins), float_list(b.radii_km),
                                                                       list_of(b.point_indices));
        },
        [](const py::object& state) {
            const PickleState s(state, "MaxPerBin", {"bins", "radii_km", "point_indices"});
            // bins is read with int32s because the member holds signed 32-bit values, whereas
            // point_indices is unsigned 64-bit. This differs from SkyPlanePaBinMaxima, whose bin
            // indices are stored unsigned.
            return MaxPerBin{s.int32s(0), s.reals(1), s.uint64s(2)};
        }));

    // The lambda exists to turn the returned vector into a list; the hull itself is computed with
    // the lock held.
    m.def(
        "convex_hull_2d", [](const std::vector<Point2D>& points) { return list_of(lola::convex_hull_2d(points)); },
        py::arg("points"));
    m.def("ray_hull_intersection", &lola::ray_hull_intersection, py::arg("hull"), py::arg("position_angle_deg"),
          py::arg("fallback_radius_km"));
    m.def(
        "bin_by_position_angle",
        [](const Doubles& pa_deg, double target_pa_deg, double bin_width_deg) {
            // The nesting order matters: the inner call finishes and retakes the lock before
            // list_of creates the first Python object. Moving list_of into the inner lambda would
            // create objects without the lock, which CPython does not allow. The other bulk
            // functions follow the same pattern.
            return list_of(
                without_gil([&] { return lola::bin_by_position_angle(pa_deg, target_pa_deg, bin_width_deg); }));
        },
        py::arg("pa_deg"), py::arg("target_pa_deg"), py::arg("bin_width_deg"));
    m.def(
        "lexsort_by_bin_and_radius",
        [](const Bins& bin_indices, const Doubles& radius_km) {
            return list_of(without_gil([&] { return lola::lexsort_by_bin_and_radius(bin_indices, radius_km); }));
        },
        py::arg("bin_indices"), py::arg("radius_km"));
    m.def(
        "select_max_radius_per_bin",
        [](const Bins& bin_indices, const Doubles& radius_km) {
            // Needs no list_of, since the result is returned as it is and pybind11 converts it
            // once the lock is held again.
            return without_gil([&] { return lola::select_max_radius_per_bin(bin_indices, radius_km); });
        },
        py::arg("bin_indices"), py::arg("radius_km"));
    m.def(
        "normalize_longitude_bulk",
        [](const Doubles& lon_deg) {
            return list_of(without_gil([&] { return lola::normalize_longitude_bulk(lon_deg); }));
        },
        py::arg("lon_deg"));
    m.def(
        "spherical_to_cartesian_bulk",
        [](const Doubles& lon_deg, const Doubles& lat_deg, const Doubles& radius_km) {
            return triple(without_gil([&] { return lola::spherical_to_cartesian_bulk(lon_deg, lat_deg, radius_km); }));
        },
        py::arg("lon_deg"), py::arg("lat_deg"), py::arg("radius_km"));
    m.def(
        "cartesian_to_spherical_bulk",
        [](const Doubles& x, const Doubles& y, const Doubles& z) {
            // The struct returned by the computation selects the triple overload, so Python
            // receives a plain tuple of three lists and not a record object with named attributes.
            return triple(without_gil([&] { return lola::cartesian_to_spherical_bulk(x, y, z); }));
        },
        py::arg("x"), py::arg("y"), py::arg("z"));
    m.def(
        "normalize_vectors_bulk",
        [](const Doubles& x, const Doubles& y, const Doubles& z) {
            return triple(without_gil([&] { return lola::normalize_vectors_bulk(x, y, z); }));
        },
        py::arg("x"), py::arg("y"), py::arg("z"));
    m.def(
        "dot_product_bulk",
        [](const Doubles& x, const Doubles& y, const Doubles& z, Vec3 reference) {
            // reference is a by-value copy, so the loop reads a fixed vector even if Python code
            // assigns to the original's attributes during the run.
            return list_of(without_gil([&] { return lola::dot_product_bulk(x, y, z, reference); }));
        },
        py::arg("x"), py::arg("y"), py::arg("z"), py::arg("reference"));
    m.def(
        "cross_product_bulk",
        [](const Doubles& x, const Doubles& y, const Doubles& z, Vec3 reference) {
            return triple(without_gil([&] { return lola::cross_product_bulk(x, y, z, reference); }));
        },
        py::arg("x"), py::arg("y"), py::arg("z"), py::arg("reference"));
    m.def(
        "project_onto_plane_bulk",
        [](const Doubles& x_in, const Doubles& y_in, const Doubles& z_in, Vec3 plane_normal) {
            return triple(without_gil([&] { return lola::project_onto_plane_bulk(x_in, y_in, z_in, plane_normal); }));
        },
        py::arg("x_in"), py::arg("y_in"), py::arg("z_in"), py::arg("plane_normal"));
}

}  // namespace

// Records are registered before the cloud because pybind11 composes a method's signature text at
// the moment it is defined. A record type registered later would appear in that text under its C++
// name.
void bind_lola(py::module_& m) {
    bind_records(m);
    bind_point_cloud(m);
    bind_profile_operations(m);
}

}  // namespace ulvex::native
