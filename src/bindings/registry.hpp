// One registration function per family; module.cpp calls them in the module's
// registration order (base classes before derived ones, classes before the
// functions whose signatures name them).
#pragma once

#include <pybind11/pybind11.h>

namespace ulvex::native {

namespace py = pybind11;

// Evaluators (bind_evaluators.cpp, bind_kernel.cpp, bind_planetary.cpp)
void bind_evaluator_interface(py::module_& m);    // IEvaluator, TtToTdbEvaluator
void bind_chebyshev_evaluator(py::module_& m);    // ChebyshevEvaluator
void bind_spk_segment_evaluator(py::module_& m);  // SpkSegmentEvaluator
void bind_kernel_handle(py::module_& m);          // NativeSpkKernelHandle
void bind_planetary_evaluator(py::module_& m);    // NativePlanetaryEvaluator
void bind_apparent_places(py::module_& m);        // ApparentEvaluator, EarthCentreEvaluator, rotation of date
void bind_composite_evaluators(py::module_& m);   // Type13/Lagrange, Relative, Sum, Negate
void bind_kernel_loading(py::module_& m);         // open_spk_kernel, load_spk_segment_evaluator

// Penumbral shadow geometry (bind_penumbral.cpp)
void bind_penumbral_shadow(py::module_& m);

// Event search (bind_search.cpp, bind_roots.cpp)
void bind_longitude_events(py::module_& m);
void bind_occultations(py::module_& m);  // OccultationEvent ... SearchPool
void bind_root_finders(py::module_& m);
void bind_evaluator_separation(py::module_& m);  // angular_separation over evaluators

// Geometry (bind_geometry.cpp)
void bind_vec3_mat3(py::module_& m);
void bind_rotation_helpers(py::module_& m);   // rotation_matrix_*, apply_aberration_velocity
void bind_vector_separation(py::module_& m);  // angular_separation(Vec3, Vec3)
void bind_coordinates(py::module_& m);        // radec_to_vec3 ... equatorial_to_ecliptic

// Time scales (bind_time.cpp, bind_leap_seconds.cpp, bind_nutation.cpp)
void bind_calendar(py::module_& m);        // julian_day, calendar_from_jd
void bind_leap_seconds(py::module_& m);    // load_naif_lsk, jd_utc_to_et_seconds_past_j2000
void bind_sidereal_time(py::module_& m);   // earth_rotation_angle ... apparent_sidereal_time
void bind_nutation(py::module_& m);        // set_nutation_2000a_tables, nutation_2000a
void bind_cpu_features(py::module_& m);    // _runtime_avx2_available
void bind_nutation_cache(py::module_& m);  // nutation_2000r06_series_ready, NutationEpochCache
void bind_frame_bias(py::module_& m);      // apply_frame_bias
void bind_obliquity(py::module_& m);       // mean_obliquity_p03

// Ephemeris files (bind_interpolation.cpp, bind_daf.cpp)
void bind_interpolation_kernels(py::module_& m);
void bind_daf_reader(py::module_& m);

// Eclipses (bind_eclipse.cpp)
void bind_eclipse_search(py::module_& m);
void bind_event_record(py::module_& m);  // Event

// Classified eclipses (bind_eclipse_classified.cpp)
void bind_eclipse_classified(py::module_& m);  // GlobalSolarEclipse ... solar_eclipse_local_circumstances

// Visibility (bind_site.cpp, bind_visibility_kernels.cpp, bind_heliacal.cpp)
void bind_site_evaluators(py::module_& m);  // TopocentricEvaluator, FixedStarEvaluator, altitude, Sun crossing
void bind_visibility_kernels(py::module_& m);
void bind_heliacal(py::module_& m);

// Smaller families (bind_spline.cpp, bind_lola.cpp, bind_harmogram.cpp)
void bind_smoothing_spline(py::module_& m);
void bind_lola(py::module_& m);
void bind_harmogram(py::module_& m);

}  // namespace ulvex::native
