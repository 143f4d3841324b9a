#include "bindings/conversions.hpp"

#include <stdexcept>

namespace py = pybind11;

namespace ulvex::native {
namespace {

py::object item_at(const py::handle& object, std::size_t index) {
    return py::reinterpret_borrow<py::object>(object)[py::int_(index)];
}

}  // namespace

double cast_element_to_double(const py::handle& item) {
    return py::cast<double>(item);
}

std::vector<double> sequence_to_vector(const py::handle& object, const std::string& label) {
    const std::size_t n = py::len(object);
    std::vector<double> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(cast_element_to_double(item_at(object, i)));
    }
    if (out.empty()) {
        throw std::runtime_error(label + " cannot be empty");
    }
    return out;
}

FlatMatrix sequence_to_matrix(const py::handle& object, const std::string& label) {
    FlatMatrix out;
    out.rows = py::len(object);
    if (out.rows == 0) {
        throw std::runtime_error(label + " cannot be empty");
    }
    out.cols = py::len(item_at(object, 0));
    if (out.cols == 0) {
        throw std::runtime_error(label + " rows cannot be empty");
    }
    out.values.reserve(out.rows * out.cols);
    for (std::size_t i = 0; i < out.rows; ++i) {
        const py::object row = item_at(object, i);
        if (py::len(row) != out.cols) {
            throw std::runtime_error(label + " rows must have consistent length");
        }
        for (std::size_t j = 0; j < out.cols; ++j) {
            out.values.push_back(cast_element_to_double(item_at(row, j)));
        }
    }
    return out;
}

FlatCube sequence_to_cube(const py::handle& object, const std::string& label) {
    FlatCube out;
    out.dim0 = py::len(object);
    if (out.dim0 == 0) {
        throw std::runtime_error(label + " cannot be empty");
    }
    const py::object first = item_at(object, 0);
    out.dim1 = py::len(first);
    if (out.dim1 == 0) {
        throw std::runtime_error(label + " inner dimensions cannot be empty");
    }
    out.dim2 = py::len(item_at(first, 0));
    if (out.dim2 == 0) {
        throw std::runtime_error(label + " innermost dimension cannot be empty");
    }
    out.values.reserve(out.dim0 * out.dim1 * out.dim2);
    for (std::size_t i = 0; i < out.dim0; ++i) {
        const py::object plane = item_at(object, i);
        if (py::len(plane) != out.dim1) {
            throw std::runtime_error(label + " mid dimensions must have consistent length");
        }
        for (std::size_t j = 0; j < out.dim1; ++j) {
            const py::object row = item_at(plane, j);
            if (py::len(row) != out.dim2) {
                throw std::runtime_error(label + " inner dimensions must have consistent length");
            }
            for (std::size_t k = 0; k < out.dim2; ++k) {
                out.values.push_back(cast_element_to_double(item_at(row, k)));
            }
        }
    }
    return out;
}

std::array<double, 3> sequence_to_vec3(const py::handle& object) {
    if (py::len(object) != 3) {
        throw std::runtime_error("vec3 must have exactly 3 components");
    }
    return {cast_element_to_double(item_at(object, 0)), cast_element_to_double(item_at(object, 1)),
            cast_element_to_double(item_at(object, 2))};
}

std::array<double, 9> sequence_to_mat3(const py::handle& object) {
    if (py::len(object) != 3) {
        throw std::runtime_error("mat3 must have exactly 3 rows");
    }
    std::array<double, 9> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        const py::object row = item_at(object, i);
        if (py::len(row) != 3) {
            throw std::runtime_error("mat3 rows must have exactly 3 columns");
        }
        for (std::size_t j = 0; j < 3; ++j) {
            out[3 * i + j] = cast_element_to_double(item_at(row, j));
        }
    }
    return out;
}

}  // namespace ulvex::native
