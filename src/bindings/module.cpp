// Entry point of the extension module _ulvex_native. PYBIND11_MODULE performs the
// interpreter version gate ("Python version mismatch: ...") before anything else
// and builds a multi-phase module definition without sub-interpreter support.
#include <pybind11/pybind11.h>

#include "bindings/instance_allocation.hpp"
#include "bindings/registry.hpp"
#include "bindings/unconstructed_guard.hpp"
#include "numeric/cpu_features.hpp"

namespace ulvex::native {

void bind_cpu_features(py::module_& m) {
    m.def("_runtime_avx2_available", [] { return runtime_avx2_available(); });
}

}  // namespace ulvex::native

PYBIND11_MODULE(_ulvex_native, m) {
    using namespace ulvex::native;
    // Docstrings are the library's own sentences (or none); pybind11's generated
    // signature lines stay out of __doc__ (overload errors still list signatures).
    py::options options;
    options.disable_function_signatures();
    m.doc() = "Ulvex Native Backend Forge";

    bind_evaluator_interface(m);

    bind_penumbral_shadow(m);

    bind_chebyshev_evaluator(m);
    bind_spk_segment_evaluator(m);
    bind_kernel_handle(m);
    bind_planetary_evaluator(m);
    bind_composite_evaluators(m);

    bind_longitude_events(m);
    bind_occultations(m);

    bind_vec3_mat3(m);

    bind_calendar(m);
    bind_leap_seconds(m);
    bind_sidereal_time(m);
    bind_nutation(m);
    bind_cpu_features(m);
    bind_nutation_cache(m);

    bind_rotation_helpers(m);
    bind_frame_bias(m);

    bind_interpolation_kernels(m);
    bind_daf_reader(m);
    bind_kernel_loading(m);

    bind_root_finders(m);
    bind_evaluator_separation(m);
    bind_vector_separation(m);

    // Event is named by the eclipse searches' signatures, so it is registered first.
    bind_event_record(m);
    bind_eclipse_search(m);
    bind_eclipse_classified(m);

    bind_coordinates(m);

    bind_site_evaluators(m);
    bind_smoothing_spline(m);
    bind_lola(m);
    bind_visibility_kernels(m);
    bind_heliacal(m);
    bind_obliquity(m);
    bind_harmogram(m);
    bind_apparent_places(m);

    refuse_unconstructed_instances(m);
    raise_memory_error_on_failed_instance_allocation(m);
}
