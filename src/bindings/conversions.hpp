// The library's own conversions of nested Python number sequences. Each walks
// the object once, reserves its output from the measured outer lengths, and
// converts every element with pybind11's validating double (or integer) cast (a
// RuntimeError "Unable to cast Python instance of type ..." for non-numbers).
// numpy arrays (and one-dimensional memoryview and array.array objects of
// doubles) whose buffer holds exactly those values are copied from the buffer
// instead. Shape failures are std::runtime_error with the caller's label as
// prefix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/pybind11.h>

#include "geometry/mat3.hpp"
#include "geometry/vec3.hpp"

namespace ulvex::native {

struct FlatMatrix {
    std::vector<double> values;  // row-major, element (i, j) at i * cols + j
    std::uint64_t rows = 0;
    std::uint64_t cols = 0;
};

struct FlatCube {
    std::vector<double> values;  // element (i, j, k) at (i * dim1 + j) * dim2 + k
    std::uint64_t dim0 = 0;
    std::uint64_t dim1 = 0;
    std::uint64_t dim2 = 0;
};

// Never empty on return: an empty sequence fails with label + " cannot be empty".
std::vector<double> sequence_to_vector(const pybind11::handle& object, const std::string& label);
std::vector<std::int64_t> sequence_to_int64_vector(const pybind11::handle& object, const std::string& label);
FlatMatrix sequence_to_matrix(const pybind11::handle& object, const std::string& label);
FlatCube sequence_to_cube(const pybind11::handle& object, const std::string& label);
// Exactly three components, else "vec3 must have exactly 3 components".
Vec3 sequence_to_vec3(const pybind11::handle& object);
// Exactly 3 rows of 3, else "mat3 must have exactly 3 rows" /
// "mat3 rows must have exactly 3 columns".
Mat3 sequence_to_mat3(const pybind11::handle& object);

// The element cast used by every conversion above.
double cast_element_to_double(const pybind11::handle& item);

}  // namespace ulvex::native
