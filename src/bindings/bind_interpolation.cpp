/*
 * Exposes the polynomial kernels to Python: Horner, Lagrange, Chebyshev records and type 13
 * Hermite states. Each function first copies its Python sequences into flat C++ arrays, then
 * passes pointers and sizes to the numerical routine, and finally turns the output into lists.
 * Chebyshev data is laid out by record, then component, then coefficient, and the helpers depend
 * on that order. Only the bulk evaluation releases the interpreter lock; the others handle one
 * point and keep it.
 */
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/collector_pause.hpp"
#include "bindings/conversions.hpp"
#include "bindings/registry.hpp"
#include "bindings/results.hpp"
#include "bindings/without_gil.hpp"
#include "ephemeris/chebyshev.hpp"
#include "ephemeris/hermite.hpp"
#include "numeric/horner.hpp"
#include "numeric/lagrange.hpp"

namespace ulvex::native {
namespace {

// Chebyshev coefficients come from Python with the highest degree first, so a row [3, 2, 1] means
// 3*T2 + 2*T1 + 1*T0. Each Chebyshev call in these bindings passes this constant, so single and
// bulk results agree.
constexpr CoefficientOrder kPythonOrder = CoefficientOrder::Descending;

// The record holds one row per component, each with count coefficients. Count comes before
// components in the parameters, the reverse of the matrix's own rows and columns, so a 3 x 12
// matrix is passed as 12, 3.
py::list record_values(const double* record, std::size_t count, std::size_t components, double s) {
    std::vector<double> values(components);
    chebyshev_components(record, count, components, kPythonOrder, s, values.data());
    return float_list(values);
}

py::tuple record_values_and_rates(const double* record, std::size_t count, std::size_t components, double s,
                                  double derivative_scale) {
    std::vector<double> values(components);
    std::vector<double> rates(components);
    chebyshev_record_scaled_rates(record, count, components, kPythonOrder, s, derivative_scale, values.data(),
                                  rates.data());
    return tuple_of(float_list(values), float_list(rates));
}

// Returns a pointer into series, which must outlive it. The index is checked before it enters the
// pointer arithmetic. For a cube of 5 x 3 x 12, record 2 starts at value 2 * 3 * 12 = 72.
const double* series_record(const FlatCube& series, std::int64_t record_index) {
    return series.values.data() +
           checked_record_index(record_index, series.dim0, "Series evaluator") * series.dim1 * series.dim2;
}

}  // namespace

void bind_interpolation_kernels(py::module_& m) {
    m.def(
        "horner",
        [](const py::object& coeffs, double x) {
            const std::vector<double> c = sequence_to_vector(coeffs, "Horner coefficients");
            return horner(c.data(), c.size(), x);
        },
        py::arg("coeffs"), py::arg("x"));

    m.def(
        "lagrange_interpolate",
        [](const py::object& x_pts, const py::object& y_pts, double x) {
            const std::vector<double> xs = sequence_to_vector(x_pts, "Lagrange x points");
            const std::vector<double> ys = sequence_to_vector(y_pts, "Lagrange y points");
            return lagrange_interpolate(xs, ys, x);
        },
        py::arg("x_pts"), py::arg("y_pts"), py::arg("x"));

    m.def(
        "spk_chebyshev_record",
        [](const py::object& coeff_record, double s) {
            const FlatMatrix record = sequence_to_matrix(coeff_record, "Evaluator coefficients");
            return record_values(record.values.data(), record.cols, record.rows, s);
        },
        py::arg("coeff_record"), py::arg("s"));

    m.def(
        "spk_chebyshev_record_with_derivative",
        [](const py::object& coeff_record, double s, double derivative_scale) {
            const FlatMatrix record = sequence_to_matrix(coeff_record, "Evaluator coefficients");
            return record_values_and_rates(record.values.data(), record.cols, record.rows, s, derivative_scale);
        },
        py::arg("coeff_record"), py::arg("s"), py::arg("derivative_scale"));

    m.def(
        "spk_chebyshev_series_record",
        [](const py::object& coefficients, std::int64_t record_index, double s) {
            // The entire cube is converted on each call although one record is read, so evaluating
            // many points is cheaper through the bulk function, which converts it once.
            const FlatCube series = sequence_to_cube(coefficients, "Series evaluator coefficients");
            return record_values(series_record(series, record_index), series.dim2, series.dim1, s);
        },
        py::arg("coefficients"), py::arg("record_index"), py::arg("s"));

    m.def(
        "spk_chebyshev_series_record_with_derivative",
        [](const py::object& coefficients, std::int64_t record_index, double s, double derivative_scale) {
            const FlatCube series = sequence_to_cube(coefficients, "Series evaluator coefficients");
            return record_values_and_rates(series_record(series, record_index), series.dim2, series.dim1, s,
                                           derivative_scale);
        },
        py::arg("coefficients"), py::arg("record_index"), py::arg("s"), py::arg("derivative_scale"));

    m.def(
        "spk_chebyshev_series_bulk_evaluate",
        [](const py::object& coeff_series, const py::object& record_indices, const py::object& s_values,
           const py::object& derivative_scales, bool need_rates) {
            const FlatCube series = sequence_to_cube(coeff_series, "Bulk evaluator coefficients");
            const std::vector<std::int64_t> indices =
                sequence_to_int64_vector(record_indices, "Bulk evaluator record indices");
            const std::vector<double> s = sequence_to_vector(s_values, "Bulk evaluator s values");
            const std::vector<double> scales =
                sequence_to_vector(derivative_scales, "Bulk evaluator derivative scales");
            // The core receives a single sample count for all three arrays, so a shorter one would
            // be read past its end. The scales must match in length even when no rates are wanted.
            if (s.size() != indices.size() || scales.size() != indices.size()) {
                throw std::runtime_error("Bulk evaluator workload arrays must have matching length");
            }
            const std::size_t samples = indices.size();
            const std::size_t components = series.dim1;
            std::vector<double> values(samples * components);
            // Without rates nothing is allocated, and the core is given an explicit null pointer
            // below, since data() of an empty vector need not be null.
            std::vector<double> rates(need_rates ? samples * components : 0);
            without_gil([&] {
                chebyshev_series_bulk_evaluate(series.values.data(), series.dim0, components, series.dim2, kPythonOrder,
                                               indices.data(), s.data(), scales.data(), samples, values.data(),
                                               need_rates ? rates.data() : nullptr);
            });
            const CollectorPause pause;
            // Both arms of the conditional need a common type, hence the wrap in py::object.
            // Python receives None when rates were not requested, not an empty list.
            py::object rate_rows = need_rates ? py::object(float_rows(rates.data(), samples, components)) : py::none();
            return tuple_of<py::typing::Tuple<py::list, py::object>>(float_rows(values.data(), samples, components),
                                                                     std::move(rate_rows));
        },
        py::arg("coeff_series"), py::arg("record_indices"), py::arg("s_values"), py::arg("derivative_scales"),
        py::arg("need_rates"));

    m.def(
        "spk_type13_record",
        [](const py::object& epochs, const py::object& states, std::size_t window_size, double jd) {
            const std::vector<double> epochs_jd = sequence_to_vector(epochs, "Type13 epochs");
            const FlatMatrix table = sequence_to_matrix(states, "Type13 states");
            // This has to come before the evaluation, which is handed bare pointers with the epoch
            // count and window size but not the table's row or column counts, and so cannot
            // compare the table with the epochs itself.
            validate_type13_payload(epochs_jd, table.values, table.rows, table.cols, window_size, "spk_type13_record");
            // A state is three position and three velocity numbers. The routine is not told the
            // buffer's length, so all six slots must exist beforehand.
            std::vector<double> out(6);
            hermite_type13_state(epochs_jd.data(), table.values.data(), epochs_jd.size(), window_size, jd, out.data());
            return float_list(out);
        },
        py::arg("epochs"), py::arg("states"), py::arg("window_size"), py::arg("jd"));
}

}  // namespace ulvex::native
