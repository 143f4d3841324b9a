// The complete solar eclipse search, the classified lunar eclipse search and the
// local circumstances of a solar eclipse, run without the interpreter lock; their
// record classes.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <pybind11/stl.h>

#include "bindings/pickle_state.hpp"
#include "bindings/registry.hpp"
#include "bindings/results.hpp"
#include "bindings/without_gil.hpp"
#include "eclipse/classified_lunar_eclipses.hpp"
#include "eclipse/eclipse_arguments.hpp"
#include "eclipse/global_solar_eclipses.hpp"
#include "eclipse/local_solar_eclipse.hpp"

namespace ulvex::native {
namespace {

using EvPtr = std::shared_ptr<IEvaluator>;
using DeltaTArgument = std::variant<double, std::vector<std::array<double, 2>>>;

// Accepts either one number, used as a constant, or a sequence of pairs. The matching check runs
// before the table is built, so a rejected value never reaches the search.
DeltaTTable delta_t_table(const DeltaTArgument& argument) {
    if (const double* seconds = std::get_if<double>(&argument)) {
        require_delta_t(*seconds);
        return DeltaTTable(*seconds);
    }
    // The variant has just two alternatives and the double was handled above, so this get can't
    // throw.
    const auto& rows = std::get<std::vector<std::array<double, 2>>>(argument);
    std::vector<double> epochs, seconds;
    // Splits the pairs into two parallel vectors of equal length: [[10, 1], [20, 2]] becomes
    // epochs {10, 20} and seconds {1, 2}. An empty sequence gives two empty vectors, which go on
    // to the check below.
    for (const auto& row : rows) {
        epochs.push_back(row[0]);
        seconds.push_back(row[1]);
    }
    // The check has to come before the moves in the next statement, which hand the contents of
    // both vectors to the table.
    require_delta_t_table(epochs, seconds);
    return DeltaTTable(std::move(epochs), std::move(seconds));
}

// Matching is exact and case-sensitive. An unknown name raises a Python ValueError that quotes it,
// before the search starts.
ShadowEnlargement shadow_rule_from(const std::string& name) {
    if (name == "danjon") {
        return ShadowEnlargement::kDanjon;
    }
    if (name == "chauvenet") {
        return ShadowEnlargement::kChauvenet;
    }
    throw py::value_error("shadow_rule must be \"danjon\" or \"chauvenet\", got \"" + name + "\"");
}

// An absent value becomes None, which optional_real turns back into an empty optional on
// unpickling.
py::object optional_float(const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::none(); }

// The None test is made on the raw tuple item, and s.real reads the item just when there is a
// number to read. reinterpret_borrow does no type check; the callers build their PickleState over
// the same state object first.
std::optional<double> optional_real(const py::object& state, std::size_t i, const PickleState& s) {
    if (py::reinterpret_borrow<py::tuple>(state)[i].is_none()) {
        return std::nullopt;
    }
    return s.real(i);
}

// Writes a contact as a bare tuple of three numbers, or None when there was no such contact. A
// plain LocalContact converts implicitly to a filled optional, so the callers that pass one never
// get None back.
py::object contact_state(const std::optional<LocalContact>& c) {
    if (!c) {
        return py::none();
    }
    return py::make_tuple(c->jd, c->sun_altitude_deg, c->sun_azimuth_deg);
}

// The inverse of contact_state for item i of an outer state tuple. The nested tuple gets a
// PickleState of its own, with the field names of LocalContact.
std::optional<LocalContact> contact_from(const py::object& state, std::size_t i) {
    const py::object item = py::reinterpret_borrow<py::tuple>(state)[i];
    if (item.is_none()) {
        return std::nullopt;
    }
    const PickleState s(item, "LocalContact", {"jd", "sun_altitude_deg", "sun_azimuth_deg"});
    return LocalContact{s.real(0), s.real(1), s.real(2)};
}

void bind_records(py::module_& m) {
    // The fields are read-only and there is no Python constructor, so instances come from the
    // search or from unpickling.
    py::class_<GlobalSolarEclipse>(m, "GlobalSolarEclipse")
        .def_readonly("kind", &GlobalSolarEclipse::kind)
        .def_readonly("t_greatest", &GlobalSolarEclipse::t_greatest)
        .def_readonly("gamma", &GlobalSolarEclipse::gamma)
        .def_readonly("magnitude", &GlobalSolarEclipse::magnitude)
        .def_readonly("latitude_deg", &GlobalSolarEclipse::latitude_deg)
        .def_readonly("longitude_deg", &GlobalSolarEclipse::longitude_deg)
        .def_readonly("sun_altitude_deg", &GlobalSolarEclipse::sun_altitude_deg)
        .def_readonly("path_width_km", &GlobalSolarEclipse::path_width_km)
        .def_readonly("central_duration_s", &GlobalSolarEclipse::central_duration_s)
        .def_readonly("t_first_contact", &GlobalSolarEclipse::t_first_contact)
        .def_readonly("t_last_contact", &GlobalSolarEclipse::t_last_contact)
        .def(py::pickle(
            [](const GlobalSolarEclipse& e) {
                // Eleven positional values. The path width and the central duration are the two
                // that may be None; they sit at positions 7 and 8.
                return py::make_tuple(e.kind, e.t_greatest, e.gamma, e.magnitude, e.latitude_deg, e.longitude_deg,
                                      e.sun_altitude_deg, optional_float(e.path_width_km),
                                      optional_float(e.central_duration_s), e.t_first_contact, e.t_last_contact);
            },
            [](const py::object& state) {
                const PickleState s(
                    state, "GlobalSolarEclipse",
                    {"kind", "t_greatest", "gamma", "magnitude", "latitude_deg", "longitude_deg", "sun_altitude_deg",
                     "path_width_km", "central_duration_s", "t_first_contact", "t_last_contact"});
                // The tuple above, the name list and the member order of the struct must agree,
                // since the values are matched by position alone. A new field has to be added in
                // all of them at the same place: most members are doubles, so a shift by one would
                // still compile.
                return GlobalSolarEclipse{s.text(0),
                                          s.real(1),
                                          s.real(2),
                                          s.real(3),
                                          s.real(4),
                                          s.real(5),
                                          s.real(6),
                                          optional_real(state, 7, s),
                                          optional_real(state, 8, s),
                                          s.real(9),
                                          s.real(10)};
            }));

    // The contacts u1 to u4 are optional and read as None in Python when absent, while p1 and p4
    // are plain numbers.
    py::class_<ClassifiedLunarEclipse>(m, "ClassifiedLunarEclipse")
        .def_readonly("kind", &ClassifiedLunarEclipse::kind)
        .def_readonly("t_greatest", &ClassifiedLunarEclipse::t_greatest)
        .def_readonly("gamma", &ClassifiedLunarEclipse::gamma)
        .def_readonly("penumbral_magnitude", &ClassifiedLunarEclipse::penumbral_magnitude)
        .def_readonly("umbral_magnitude", &ClassifiedLunarEclipse::umbral_magnitude)
        .def_readonly("p1", &ClassifiedLunarEclipse::p1)
        .def_readonly("u1", &ClassifiedLunarEclipse::u1)
        .def_readonly("u2", &ClassifiedLunarEclipse::u2)
        .def_readonly("u3", &ClassifiedLunarEclipse::u3)
        .def_readonly("u4", &ClassifiedLunarEclipse::u4)
        .def_readonly("p4", &ClassifiedLunarEclipse::p4)
        .def(py::pickle(
            [](const ClassifiedLunarEclipse& e) {
                // The optional contacts u1 to u4 land at positions 6 to 9, between p1 at 5 and p4
                // at 10.
                return py::make_tuple(e.kind, e.t_greatest, e.gamma, e.penumbral_magnitude, e.umbral_magnitude, e.p1,
                                      optional_float(e.u1), optional_float(e.u2), optional_float(e.u3),
                                      optional_float(e.u4), e.p4);
            },
            [](const py::object& state) {
                const PickleState s(state, "ClassifiedLunarEclipse",
                                    {"kind", "t_greatest", "gamma", "penumbral_magnitude", "umbral_magnitude", "p1",
                                     "u1", "u2", "u3", "u4", "p4"});
                // Positions 6 to 9 go through optional_real because their items may be None; the
                // remaining times and magnitudes must be numbers. The order is again that of the
                // struct members.
                return ClassifiedLunarEclipse{s.text(0),
                                              s.real(1),
                                              s.real(2),
                                              s.real(3),
                                              s.real(4),
                                              s.real(5),
                                              optional_real(state, 6, s),
                                              optional_real(state, 7, s),
                                              optional_real(state, 8, s),
                                              optional_real(state, 9, s),
                                              s.real(10)};
            }));

    py::class_<LocalContact>(m, "LocalContact")
        .def_readonly("jd", &LocalContact::jd)
        .def_readonly("sun_altitude_deg", &LocalContact::sun_altitude_deg)
        .def_readonly("sun_azimuth_deg", &LocalContact::sun_azimuth_deg)
        .def(py::pickle([](const LocalContact& c) { return contact_state(c); },
                        [](const py::object& state) {
                            // Takes the same three-number tuple that contact_from reads, but here
                            // it is the whole state, not an item of an outer one.
                            const PickleState s(state, "LocalContact", {"jd", "sun_altitude_deg", "sun_azimuth_deg"});
                            return LocalContact{s.real(0), s.real(1), s.real(2)};
                        }));

    // The contacts c1 to c4 may be None, while maximum is a plain LocalContact and is present in
    // every record.
    py::class_<LocalSolarEclipse>(m, "LocalSolarEclipse")
        .def_readonly("kind", &LocalSolarEclipse::kind)
        .def_readonly("visibility", &LocalSolarEclipse::visibility)
        .def_readonly("c1", &LocalSolarEclipse::c1)
        .def_readonly("c2", &LocalSolarEclipse::c2)
        .def_readonly("maximum", &LocalSolarEclipse::maximum)
        .def_readonly("c3", &LocalSolarEclipse::c3)
        .def_readonly("c4", &LocalSolarEclipse::c4)
        .def_readonly("magnitude", &LocalSolarEclipse::magnitude)
        .def_readonly("obscuration", &LocalSolarEclipse::obscuration)
        .def_readonly("moon_sun_diameter_ratio", &LocalSolarEclipse::moon_sun_diameter_ratio)
        .def(py::pickle(
            [](const LocalSolarEclipse& e) {
                // Contacts are stored as nested plain tuples and not as pickled LocalContact
                // objects, so the state holds just strings, numbers, tuples and None. The layout
                // is kind, visibility, the five contacts at positions 2 to 6, then three ratios.
                return py::make_tuple(e.kind, e.visibility, contact_state(e.c1), contact_state(e.c2),
                                      contact_state(e.maximum), contact_state(e.c3), contact_state(e.c4), e.magnitude,
                                      e.obscuration, e.moon_sun_diameter_ratio);
            },
            [](const py::object& state) {
                const PickleState s(state, "LocalSolarEclipse",
                                    {"kind", "visibility", "c1", "c2", "maximum", "c3", "c4", "magnitude",
                                     "obscuration", "moon_sun_diameter_ratio"});
                // Filled by member name, so unlike the records above this one doesn't depend on
                // the order in which the struct declares its members. The indices must still
                // follow the tuple.
                LocalSolarEclipse e;
                e.kind = s.text(0);
                e.visibility = s.text(1);
                e.c1 = contact_from(state, 2);
                e.c2 = contact_from(state, 3);
                const std::optional<LocalContact> maximum = contact_from(state, 4);
                // A None is legal for the other four contacts but not here. Dereferencing an empty
                // optional is undefined behaviour, so the state is refused with a TypeError first.
                if (!maximum) {
                    throw py::type_error("LocalSolarEclipse state: maximum must be a contact, not None");
                }
                e.maximum = *maximum;
                e.c3 = contact_from(state, 5);
                e.c4 = contact_from(state, 6);
                e.magnitude = s.real(7);
                e.obscuration = s.real(8);
                e.moon_sun_diameter_ratio = s.real(9);
                return e;
            }));
}

}  // namespace

void bind_eclipse_classified(py::module_& m) {
    // The records come first because pybind11 writes function signatures at registration, and a
    // type it doesn't know yet would appear in the docstrings under its C++ name.
    bind_records(m);
    m.def(
        "find_global_solar_eclipses",
        [](const EvPtr& sun, const EvPtr& moon, double jd_start, double jd_end, const DeltaTArgument& delta_t) {
            // Evaluators, interval and delta_t are checked in this order with the lock held, so a
            // bad argument raises before the search begins.
            require_eclipse_evaluators(sun.get(), moon.get());
            require_eclipse_interval(jd_start, jd_end);
            // The table is a C++ copy of the Python argument, so the unlocked search reads no
            // Python data. It is captured by reference and outlives the call.
            const DeltaTTable table = delta_t_table(delta_t);
            return list_of(without_gil(
                [&] { return find_global_solar_eclipses(sun.get(), moon.get(), jd_start, jd_end, table); }));
        },
        py::arg("sun"), py::arg("moon"), py::arg("jd_start"), py::arg("jd_end"), py::arg("delta_t"));
    m.def(
        "find_classified_lunar_eclipses",
        [](const EvPtr& sun, const EvPtr& moon, double jd_start, double jd_end, const std::string& shadow_rule) {
            // The name becomes an enumerator while the lock is still held; a wrong name is
            // reported before the evaluators or the interval are used.
            const ShadowEnlargement rule = shadow_rule_from(shadow_rule);
            return list_of(without_gil(
                [&] { return find_classified_lunar_eclipses(sun.get(), moon.get(), jd_start, jd_end, rule); }));
        },
        py::arg("sun"), py::arg("moon"), py::arg("jd_start"), py::arg("jd_end"), py::arg("shadow_rule") = "danjon");
    m.def(
        "solar_eclipse_local_circumstances",
        [](const EvPtr& sun, const EvPtr& moon, double jd_near, double latitude_deg, double longitude_deg,
           double height_m, double delta_t) {
            // Returns the native result itself and not a list, since it concerns the one eclipse
            // near jd_near. Here delta_t is a single number; the table form accepted by
            // find_global_solar_eclipses would be refused with a TypeError.
            return without_gil([&] {
                return local_solar_eclipse(sun.get(), moon.get(), jd_near, latitude_deg, longitude_deg, height_m,
                                           delta_t);
            });
        },
        py::arg("sun"), py::arg("moon"), py::arg("jd_near"), py::arg("latitude_deg"), py::arg("longitude_deg"),
        py::arg("height_m"), py::arg("delta_t"));
}

}  // namespace ulvex::native
