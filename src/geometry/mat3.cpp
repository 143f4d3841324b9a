/*
 * Implements 3 x 3 matrix algebra on nine numbers stored row by row, so element (i, j) is m[3 * i
 * + j]. Products apply the right-hand factor first: a.mul_mat(b) acts on a vector as b, then a.
 */
#include "geometry/mat3.hpp"

#include <cmath>
#include <stdexcept>

namespace ulvex::native {

Mat3 Mat3::identity() {
    Mat3 r;
    r.m = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    return r;
}

Mat3 Mat3::rot_x(double angle_rad) {
    const double c = std::cos(angle_rad), s = std::sin(angle_rad);
    Mat3 r;
    r.m = {1.0, 0.0, 0.0, 0.0, c, s, 0.0, -s, c};
    return r;
}

Mat3 Mat3::rot_y(double angle_rad) {
    const double c = std::cos(angle_rad), s = std::sin(angle_rad);
    Mat3 r;
    r.m = {c, 0.0, -s, 0.0, 1.0, 0.0, s, 0.0, c};
    return r;
}

// Turns the axes, not the vector: a quarter turn takes (1, 0, 0) to (0, -1, 0). The other two
// rotations follow the same sense.
Mat3 Mat3::rot_z(double angle_rad) {
    const double c = std::cos(angle_rad), s = std::sin(angle_rad);
    Mat3 r;
    r.m = {c, s, 0.0, -s, c, 0.0, 0.0, 0.0, 1.0};
    return r;
}

Vec3 Mat3::mul_vec(const Vec3& v) const {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

Mat3 Mat3::mul_mat(const Mat3& o) const {
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[3 * i + j] = m[3 * i] * o.m[j] + m[3 * i + 1] * o.m[3 + j] + m[3 * i + 2] * o.m[6 + j];
        }
    }
    return r;
}

Mat3 Mat3::transpose() const {
    Mat3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[3 * i + j] = m[3 * j + i];
        }
    }
    return r;
}

double Mat3::determinant() const {
    const auto& a = m;
    return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) + a[2] * (a[3] * a[7] - a[4] * a[6]);
}

// Divides the transposed cofactors by the determinant. The threshold is absolute, so scale
// matters: 1e-7 times the identity has determinant 1e-21 and throws.
Mat3 Mat3::inverse() const {
    const auto& a = m;
    const double d = determinant();
    if (std::fabs(d) < 1e-18) {
        throw std::runtime_error("Mat3::inverse: matrix is singular");
    }
    const double r = 1.0 / d;
    Mat3 out;
    out.m = {(a[4] * a[8] - a[5] * a[7]) * r, (a[7] * a[2] - a[8] * a[1]) * r, (a[5] * a[1] - a[4] * a[2]) * r,
             (a[5] * a[6] - a[8] * a[3]) * r, (a[8] * a[0] - a[6] * a[2]) * r, (a[2] * a[3] - a[5] * a[0]) * r,
             (a[7] * a[3] - a[4] * a[6]) * r, (a[6] * a[1] - a[7] * a[0]) * r, (a[0] * a[4] - a[1] * a[3]) * r};
    return out;
}

// Compares the dot products of the rows with the identity. The determinant's sign is not examined,
// so a reflection passes as well as a rotation.
bool Mat3::is_orthonormal(double epsilon) const {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double target = (i == j) ? 1.0 : 0.0;
            // Written as "not within" so that a NaN entry fails the test.
            if (!(std::fabs(row(i).dot(row(j)) - target) <= epsilon)) {
                return false;
            }
        }
    }
    return true;
}

// The row order matters: row 0 keeps its direction, row 1 is corrected against it, and row 2
// against both. Handedness is kept, so a reflection does not become a rotation. Dividing by
// u0.dot(u0) allows for a unit vector whose length is off by rounding.
Mat3 Mat3::orthonormalize() const {
    const Vec3 r0 = row(0), r1 = row(1), r2 = row(2);
    const Vec3 u0 = r0.unit();
    const Vec3 w1 = r1 - u0 * (r1.dot(u0) / u0.dot(u0));
    const Vec3 u1 = w1.unit();
    // Both projections are taken from the input row, as in classical Gram-Schmidt.
    const Vec3 w2 = r2 - u1 * (r2.dot(u1) / u1.dot(u1)) - u0 * (r2.dot(u0) / u0.dot(u0));
    const Vec3 u2 = w2.unit();
    Mat3 out;
    out.m = {u0.x, u0.y, u0.z, u1.x, u1.y, u1.z, u2.x, u2.y, u2.z};
    return out;
}

}  // namespace ulvex::native
