#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/conversions.hpp"
#include "bindings/collector_pause.hpp"
#include "bindings/registry.hpp"
#include "ephemeris/chebyshev.hpp"
#include "ephemeris/hermite.hpp"
#include "numeric/horner.hpp"
#include "numeric/lagrange.hpp"

namespace ulvex::native {
namespace {

constexpr CoefficientOrder kPythonOrder = CoefficientOrder::Descending;

py::list doubles_to_list(const double* values, std::size_t count) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
    if (list == nullptr) {
        throw py::error_already_set();
    }
    auto out = py::reinterpret_steal<py::list>(list);
    for (std::size_t i = 0; i < count; ++i) {
        PyObject* item = PyFloat_FromDouble(values[i]);
        if (item == nullptr) {
            throw py::error_already_set();
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return out;
}

py::list rows_to_list(const std::vector<double>& values, std::size_t rows, std::size_t cols) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(rows));
    if (list == nullptr) {
        throw py::error_already_set();
    }
    auto out = py::reinterpret_steal<py::list>(list);
    for (std::size_t i = 0; i < rows; ++i) {
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), doubles_to_list(values.data() + i * cols, cols).release().ptr());
    }
    return out;
}

// One-dimensional numpy int64 arrays (numpy's default integers) hold exactly
// the values the integer cast gives element by element.
bool copy_int64_buffer(const py::handle& object, std::vector<std::int64_t>& out) {
    if (std::strcmp(Py_TYPE(object.ptr())->tp_name, "numpy.ndarray") != 0 || !PyObject_CheckBuffer(object.ptr())) {
        return false;
    }
    Py_buffer view;
    if (PyObject_GetBuffer(object.ptr(), &view, PyBUF_RECORDS_RO) != 0) {
        PyErr_Clear();
        return false;
    }
    const std::string format = view.format == nullptr ? "B" : view.format;
    const bool usable = view.ndim == 1 && view.itemsize == 8 &&
                        (format == "q" || format == "l" || format == "@q" || format == "@l" || format == "=q" ||
                         format == "<q" || format == "=l" || format == "<l");
    if (usable) {
        out.resize(static_cast<std::size_t>(view.shape[0]));
        const char* base = static_cast<const char*>(view.buf);
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::memcpy(&out[i], base + static_cast<Py_ssize_t>(i) * view.strides[0], sizeof(std::int64_t));
        }
    }
    PyBuffer_Release(&view);
    return usable;
}

// Integer counterpart of sequence_to_vector: pybind11's integer cast per element.
std::vector<std::int64_t> sequence_to_indices(const py::handle& object, const std::string& label) {
    std::vector<std::int64_t> out;
    if (!copy_int64_buffer(object, out)) {
        const std::size_t n = py::len(object);
        out.reserve(n);
        const auto sequence = py::reinterpret_borrow<py::object>(object);
        const bool list_or_tuple = PyList_CheckExact(object.ptr()) || PyTuple_CheckExact(object.ptr());
        for (std::size_t i = 0; i < n; ++i) {
            if (list_or_tuple) {
                PyObject* item = PySequence_GetItem(object.ptr(), static_cast<Py_ssize_t>(i));
                if (item == nullptr) {
                    throw py::error_already_set();
                }
                out.push_back(py::cast<std::int64_t>(py::reinterpret_steal<py::object>(item)));
            } else {
                out.push_back(py::cast<std::int64_t>(sequence[py::int_(i)]));
            }
        }
    }
    if (out.empty()) {
        throw std::runtime_error(label + " cannot be empty");
    }
    return out;
}

py::list record_values(const double* record, std::size_t count, std::size_t components, double s) {
    std::vector<double> values(components);
    chebyshev_components(record, count, components, kPythonOrder, s, values.data());
    return doubles_to_list(values.data(), components);
}

py::tuple record_values_and_rates(const double* record, std::size_t count, std::size_t components, double s,
                                  double derivative_scale) {
    std::vector<double> values(components);
    std::vector<double> rates(components);
    chebyshev_record_scaled_rates(record, count, components, kPythonOrder, s, derivative_scale, values.data(),
                                  rates.data());
    return py::make_tuple(doubles_to_list(values.data(), components), doubles_to_list(rates.data(), components));
}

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
                sequence_to_indices(record_indices, "Bulk evaluator record indices");
            const std::vector<double> s = sequence_to_vector(s_values, "Bulk evaluator s values");
            const std::vector<double> scales = sequence_to_vector(derivative_scales, "Bulk evaluator derivative scales");
            if (s.size() != indices.size() || scales.size() != indices.size()) {
                throw std::runtime_error("Bulk evaluator workload arrays must have matching length");
            }
            const std::size_t samples = indices.size();
            const std::size_t components = series.dim1;
            std::vector<double> values(samples * components);
            std::vector<double> rates(need_rates ? samples * components : 0);
            {
                py::gil_scoped_release release;
                chebyshev_series_bulk_evaluate(series.values.data(), series.dim0, components, series.dim2,
                                               kPythonOrder, indices.data(), s.data(), scales.data(), samples,
                                               values.data(), need_rates ? rates.data() : nullptr);
            }
            const CollectorPause pause;
            py::object rate_rows = need_rates ? py::object(rows_to_list(rates, samples, components)) : py::none();
            return py::make_tuple(rows_to_list(values, samples, components), std::move(rate_rows));
        },
        py::arg("coeff_series"), py::arg("record_indices"), py::arg("s_values"), py::arg("derivative_scales"),
        py::arg("need_rates"));

    m.def(
        "spk_type13_record",
        [](const py::object& epochs, const py::object& states, std::size_t window_size, double jd) {
            const std::vector<double> epochs_jd = sequence_to_vector(epochs, "Type13 epochs");
            const FlatMatrix table = sequence_to_matrix(states, "Type13 states");
            validate_type13_payload(epochs_jd, table.values, table.rows, table.cols, window_size,
                                    "spk_type13_record");
            std::vector<double> out(6);
            hermite_type13_state(epochs_jd.data(), table.values.data(), epochs_jd.size(), window_size, jd,
                                 out.data());
            return doubles_to_list(out.data(), out.size());
        },
        py::arg("epochs"), py::arg("states"), py::arg("window_size"), py::arg("jd"));
}

}  // namespace ulvex::native
