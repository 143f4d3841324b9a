// Row-major 3x3 matrix of doubles; element (i, j) at index 3i + j. Vectors are
// columns: (M v)_i = sum_j M_ij v_j. The elementary rotations are frame
// (passive) rotations: rot_z(theta) moves longitude lambda to lambda - theta.
#pragma once

#include <array>

#include "geometry/vec3.hpp"

namespace ulvex::native {

struct Mat3 {
    std::array<double, 9> m{};  // all zero by default (not the identity)

    constexpr double operator()(int i, int j) const { return m[3 * i + j]; }
    constexpr double& operator()(int i, int j) { return m[3 * i + j]; }

    static Mat3 identity();
    static Mat3 rot_x(double angle_rad);
    static Mat3 rot_y(double angle_rad);
    static Mat3 rot_z(double angle_rad);

    Vec3 mul_vec(const Vec3& v) const;
    Mat3 mul_mat(const Mat3& o) const;
    Mat3 transpose() const;
    // Cofactor expansion along the first row.
    double determinant() const;
    // Adjugate over determinant; throws std::runtime_error "Mat3::inverse: matrix is
    // singular" when |det| < 1e-18 (an absolute threshold).
    Mat3 inverse() const;
    // Every entry of M M^T within epsilon of the identity.
    bool is_orthonormal(double epsilon = 1e-12) const;
    // Classical Gram-Schmidt on the rows, in row order; handedness is kept.
    Mat3 orthonormalize() const;

    Vec3 row(int i) const { return {m[3 * i], m[3 * i + 1], m[3 * i + 2]}; }
};

inline Vec3 operator*(const Mat3& a, const Vec3& v) { return a.mul_vec(v); }
inline Mat3 operator*(const Mat3& a, const Mat3& b) { return a.mul_mat(b); }

}  // namespace ulvex::native
