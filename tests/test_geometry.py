"""Vec3, Mat3 and the coordinate conversions: closed forms, numpy and ERFA."""

import math

import erfa
import numpy as np
import pytest

import _ulvex_native as un

from support.units import MAS


def as_np(m):
    return np.array(m.data)


def vec(v):
    return np.array([v.x, v.y, v.z])


# ---------------------------------------------------------------- Vec3


def test_vec3_norm_unit_and_properties():
    v = un.Vec3(3, 4, 0)
    assert v.norm() == 5.0
    u = v.unit()
    assert (u.x, u.y, u.z) == (0.6, 0.8, 0.0)
    assert (v.x, v.y, v.z) == (3.0, 4.0, 0.0)  # receiver unchanged
    v.z = 12.0
    assert v.norm() == 13.0


@pytest.mark.parametrize(
    "x, ok", [(1e-150, True), (1e-300, False), (0.0, False)], ids=["tiny-normalises", "squared-norm-underflows", "zero"]
)
def test_vec3_unit_only_rejects_exact_zero_norm(x, ok):
    v = un.Vec3(x, 0, 0)
    if ok:
        assert vec(v.unit()).tolist() == [1.0, 0.0, 0.0]
    else:
        with pytest.raises(RuntimeError, match=r"^Vec3::unit: cannot normalise a zero vector$"):
            v.unit()


@pytest.mark.parametrize("args", [(), (1, 2), (1, 2, 3, 4), ("a", 2, 3)])
def test_vec3_constructor_takes_exactly_three_numbers(args):
    with pytest.raises(TypeError):
        un.Vec3(*args)


def test_vec3_keeps_non_finite_values():
    v = un.Vec3(math.nan, math.inf, 0)
    assert math.isnan(v.x) and math.isinf(v.y)
    assert math.isnan(v.norm())


# ---------------------------------------------------------------- Mat3


def test_mat3_default_is_zero_and_singular():
    m = un.Mat3()
    assert m.data == [[0.0] * 3] * 3
    assert m.determinant() == 0.0
    with pytest.raises(RuntimeError, match=r"^Mat3::inverse: matrix is singular$"):
        m.inverse()


def test_mat3_singular_threshold_is_absolute():
    small = un.Mat3([[1e-7, 0, 0], [0, 1e-7, 0], [0, 0, 1e-7]])
    with pytest.raises(RuntimeError, match="singular"):
        small.inverse()
    assert un.Mat3([[1e-5, 0, 0], [0, 1e-5, 0], [0, 0, 1e-5]]).inverse().data[0][0] == pytest.approx(1e5)


def test_mat3_against_numpy_on_random_matrices():
    rng = np.random.default_rng(20261218)
    for _ in range(200):
        a = rng.normal(size=(3, 3)) * rng.choice([1e-3, 1.0, 1e3])
        b = rng.normal(size=(3, 3))
        v = rng.normal(size=3)
        ma, mb = un.Mat3(a.tolist()), un.Mat3(b.tolist())
        scale = np.abs(a).max()
        assert ma.determinant() == pytest.approx(np.linalg.det(a), rel=1e-12, abs=1e-14 * scale**3)
        np.testing.assert_allclose(as_np(ma.transpose()), a.T, rtol=0, atol=0)
        np.testing.assert_allclose(as_np(ma.inverse()), np.linalg.inv(a), rtol=1e-9, atol=1e-12 / scale)
        np.testing.assert_allclose(as_np(ma.mul_mat(mb)), a @ b, rtol=1e-14, atol=1e-15 * scale)
        assert ma.mul_mat(mb).data == ma.compose(mb).data
        lhs = vec(ma.mul_mat(mb).mul_vec(un.Vec3(*v)))
        rhs = vec(ma.mul_vec(mb.mul_vec(un.Vec3(*v))))
        np.testing.assert_allclose(lhs, rhs, rtol=1e-12, atol=1e-14 * scale)


@pytest.mark.parametrize("theta", [0.0, 0.3, -1.2, math.pi, 7.0])
def test_elementary_rotations_are_frame_rotations(theta):
    c, s = math.cos(theta), math.sin(theta)
    assert vec(un.Mat3.rot_z(theta).mul_vec(un.Vec3(1, 0, 0))).tolist() == [c, -s, 0.0]
    assert vec(un.Mat3.rot_x(theta).mul_vec(un.Vec3(0, 1, 0))).tolist() == [0.0, c, -s]
    assert vec(un.Mat3.rot_y(theta).mul_vec(un.Vec3(1, 0, 0))).tolist() == [c, 0.0, s]
    # ERFA's rotations are the same passive rotations.
    for ours, theirs in ((un.Mat3.rot_x, erfa.rx), (un.Mat3.rot_y, erfa.ry), (un.Mat3.rot_z, erfa.rz)):
        np.testing.assert_allclose(as_np(ours(theta)), theirs(theta, np.eye(3)), atol=1e-16)


def test_is_orthonormal_epsilon():
    assert un.Mat3.identity().is_orthonormal()
    r = as_np(un.Mat3.rot_z(0.4).mul_mat(un.Mat3.rot_x(1.1)))
    r[1, 2] += 1e-9
    perturbed = un.Mat3(r.tolist())
    assert not perturbed.is_orthonormal()
    assert perturbed.is_orthonormal(epsilon=1e-8)
    assert not un.Mat3([[math.nan, 0, 0], [0, 1, 0], [0, 0, 1]]).is_orthonormal()


def test_orthonormalize_gram_schmidt_in_row_order():
    got = un.Mat3([[2, 0, 0], [1, 1, 0], [1, 1, 1]]).orthonormalize()
    assert got.data == un.Mat3.identity().data
    with pytest.raises(RuntimeError, match=r"^Vec3::unit: cannot normalise a zero vector$"):
        un.Mat3([[1, 0, 0], [2, 0, 0], [0, 0, 1]]).orthonormalize()
    # Handedness is kept: a reflection stays a reflection.
    left = un.Mat3([[1, 0, 0], [0, 1, 0], [0, 0, -3]]).orthonormalize()
    assert left.determinant() == -1.0
    # A slightly skewed rotation becomes orthonormal; numpy QR on the transpose agrees.
    rng = np.random.default_rng(7)
    a = np.linalg.qr(rng.normal(size=(3, 3)))[0] + rng.normal(scale=1e-6, size=(3, 3))
    g = as_np(un.Mat3(a.tolist()).orthonormalize())
    np.testing.assert_allclose(g @ g.T, np.eye(3), atol=1e-14)


def test_mat3_data_round_trip_and_shape_checks():
    m = un.Mat3()
    m.data = [[1, 2, 3], [4, 5, 6], [7, 8, 9]]
    assert m.data == [[1.0, 2.0, 3.0], [4.0, 5.0, 6.0], [7.0, 8.0, 9.0]]
    assert m.transpose().data == [[1.0, 4.0, 7.0], [2.0, 5.0, 8.0], [3.0, 6.0, 9.0]]
    for bad in ([[1, 2, 3], [4, 5, 6]], [[1, 2], [3, 4], [5, 6]], [[1, 2, 3, 4]] * 3):
        with pytest.raises(TypeError):
            un.Mat3(bad)
        with pytest.raises(TypeError):
            m.data = bad
    assert un.Mat3(((1, 0, 0), (0, 1, 0), (0, 0, 1))).data == un.Mat3.identity().data


# ---------------------------------------------------------------- coordinate conversions


@pytest.mark.parametrize(
    "fn, v, expected",
    [
        ("vec3_to_radec", (0, -1, 0), (270.0, 0.0, 1.0)),
        ("vec3_to_lonlat", (0, -1, 0), (270.0, 0.0, 1.0)),
        ("vec3_to_lonlat_signed", (0, -1, 0), (-90.0, 0.0, 1.0)),
        ("vec3_to_lonlat", (0, 0, 0), (0.0, 0.0, 0.0)),
        ("vec3_to_radec", (0, 0, 5), (0.0, 90.0, 5.0)),
        ("vec3_to_lonlat_signed", (-1, 0, 0), (180.0, 0.0, 1.0)),
    ],
    ids=["radec-270", "lonlat-270", "signed-minus-90", "zero-vector", "pole", "signed-180"],
)
def test_cartesian_to_spherical_closed_forms(fn, v, expected):
    assert getattr(un, fn)(un.Vec3(*v)) == pytest.approx(expected, abs=1e-15)


def test_longitudes_a_hair_below_zero_wrap_to_zero_not_360():
    for v in (un.Vec3(1.0, -1e-300, 0.0), un.Vec3(1.0, -1e-17, 0.0)):
        lon = un.vec3_to_radec(v)[0]
        assert 0.0 <= lon < 360.0
    assert un.ecliptic_to_equatorial(-1e-15, 0.0, 0.0)[0] in (0.0, 360.0 - 1e-15)


def test_spherical_round_trip_against_erfa():
    rng = np.random.default_rng(3)
    for lon, lat, d in zip(rng.uniform(-720, 720, 300), rng.uniform(-90, 90, 300), rng.uniform(0.1, 1e9, 300)):
        v = un.radec_to_vec3(lon, lat, d)
        np.testing.assert_allclose(
            vec(v), erfa.s2p(math.radians(lon), math.radians(lat), d), rtol=1e-14, atol=1e-15 * d
        )
        ra, dec, r = un.vec3_to_radec(v)
        assert 0.0 <= ra < 360.0
        assert ra == pytest.approx(lon % 360.0, abs=1e-9) or abs(ra - lon % 360.0) > 359.99
        assert dec == pytest.approx(lat, abs=1e-9)
        assert r == pytest.approx(d, rel=1e-14)
    assert vec(un.radec_to_vec3(90, 0)) == pytest.approx([0, 1, 0], abs=1e-16)
    assert vec(un.lonlat_to_vec3(0, 0, 2.5)).tolist() == [2.5, 0.0, 0.0]


@pytest.mark.parametrize(
    "lon, lat, h, expected",
    [
        (0, 0, 0, (6378.137, 0.0, 0.0)),
        (0, 0, 1000, (6379.137, 0.0, 0.0)),
        (0, 90, 0, (0.0, 0.0, 6378.137 * 0.9933056200098587 / math.sqrt(1 - 0.0066943799901413165))),
    ],
    ids=["equator", "equator-1km-up", "north-pole"],
)
def test_geodetic_closed_forms(lon, lat, h, expected):
    assert vec(un.geodetic_to_cartesian_wgs84(lon, lat, h)) == pytest.approx(expected, abs=1e-9)


def test_geodetic_against_erfa_gd2gc():
    rng = np.random.default_rng(11)
    for lon, lat, h in zip(rng.uniform(-180, 180, 200), rng.uniform(-90, 90, 200), rng.uniform(-400, 9000, 200)):
        ours = vec(un.geodetic_to_cartesian_wgs84(lon, lat, elevation_m=h)) * 1000.0
        theirs = erfa.gd2gc(1, math.radians(lon), math.radians(lat), h)
        np.testing.assert_allclose(ours, theirs, atol=1e-6)  # metres


def test_ecliptic_equatorial_against_erfa():
    rng = np.random.default_rng(5)
    eps = 23.4392911
    for lon, lat in zip(rng.uniform(0, 360, 300), rng.uniform(-89, 89, 300)):
        ra, dec = un.ecliptic_to_equatorial(lon, lat, eps)
        # Rotating the ecliptic vector about x by -eps gives the equatorial vector.
        p = erfa.rx(-math.radians(eps), np.eye(3)) @ erfa.s2c(math.radians(lon), math.radians(lat))
        era, edec = erfa.c2s(p)
        assert ra == pytest.approx(math.degrees(erfa.anp(era)), abs=1e-9)
        assert dec == pytest.approx(math.degrees(edec), abs=1e-9)
        assert un.equatorial_to_ecliptic(ra, dec, eps) == pytest.approx((lon, lat), abs=1e-9)
    assert un.ecliptic_to_equatorial(-30.0, 0.0, 0.0) == pytest.approx((330.0, 0.0), abs=1e-12)


def test_vector_angular_separation():
    assert un.angular_separation(un.Vec3(1, 0, 0), un.Vec3(-2, 0, 0)) == 180.0
    assert un.angular_separation(un.Vec3(1, 0, 0), un.Vec3(0, 0, 0)) == 0.0
    assert un.angular_separation(un.Vec3(1, 0, 0), un.Vec3(1, 0, 0)) == 0.0
    a, b = np.array([1.0, 2.0, 3.0]), np.array([-3.0, 0.5, 2.0])
    assert un.angular_separation(un.Vec3(*a), un.Vec3(*b)) == pytest.approx(math.degrees(erfa.sepp(a, b)), abs=1e-12)
    with pytest.raises(TypeError):
        un.angular_separation(a=un.Vec3(1, 0, 0), b=un.Vec3(0, 1, 0))


# ---------------------------------------------------------------- sequence-based helpers


def test_rotation_helpers_on_nested_sequences():
    rng = np.random.default_rng(9)
    a, b, v = rng.normal(size=(3, 3)), rng.normal(size=(3, 3)), rng.normal(size=3)
    prod = un.rotation_matrix_multiply(a.tolist(), tuple(map(tuple, b)))
    assert isinstance(prod, tuple) and all(isinstance(r, tuple) and len(r) == 3 for r in prod)
    np.testing.assert_allclose(np.array(prod), a @ b, rtol=1e-14)
    np.testing.assert_allclose(un.rotation_matrix_apply(a.tolist(), v.tolist()), a @ v, rtol=1e-14)
    np.testing.assert_allclose(un.rotation_matrix_apply(un.Mat3(a.tolist()).data, v.tolist()), a @ v, rtol=1e-14)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: un.rotation_matrix_apply([[1, 0, 0], [0, 1, 0]], [1, 2, 3]), "mat3 must have exactly 3 rows"),
        (
            lambda: un.rotation_matrix_multiply([[1, 0], [0, 1], [0, 0]], [[1, 0, 0]] * 3),
            "mat3 rows must have exactly 3 columns",
        ),
        (lambda: un.rotation_matrix_apply([[1, 0, 0]] * 3, [1, 2]), "vec3 must have exactly 3 components"),
        (lambda: un.apply_aberration_velocity([1, 2, 3, 4], [0, 0, 0]), "vec3 must have exactly 3 components"),
    ],
)
def test_fixed_size_sequence_messages(call, message):
    with pytest.raises(RuntimeError) as info:
        call()
    assert str(info.value) == message


def test_sequence_elements_must_be_numbers():
    with pytest.raises(RuntimeError, match=r"^Unable to cast Python instance of type"):
        un.rotation_matrix_apply([[1, 0, 0]] * 3, [1, "2", 3])
    with pytest.raises(TypeError):  # a Vec3 object is not a sequence
        un.apply_aberration_velocity(un.Vec3(1, 0, 0), [0, 0, 0])
    assert un.rotation_matrix_apply([[True, 0, 0], [0, 1, 0], [0, 0, 1]], (1, 2, 3)) == (1.0, 2.0, 3.0)


def test_aberration_matches_erfa_ab():
    # erfa.ab takes the natural direction, the observer velocity in units of c,
    # the Sun distance (AU) and the Lorentz factor; with a distance large enough
    # its gravitational term vanishes and the two formulas are the same.
    c = 25902068371.199997
    rng = np.random.default_rng(1)
    for _ in range(200):
        p = rng.normal(size=3) * 1e8
        v = rng.normal(size=3) * 2.6e6  # km/day, about 30 km/s
        ours = np.array(un.apply_aberration_velocity(p.tolist(), v.tolist()))
        beta = v / c
        theirs = erfa.ab(p / np.linalg.norm(p), beta, 1e30, math.sqrt(1 - beta @ beta))
        assert np.linalg.norm(ours) == pytest.approx(np.linalg.norm(p), rel=1e-15)
        # ERFA scales the natural direction by 1/gamma where this form does not;
        # the two agree to order beta**3 (a few microarcseconds at 30 km/s).
        assert math.degrees(erfa.sepp(ours, theirs)) < 0.01 * MAS


def test_aberration_degenerate_inputs():
    assert un.apply_aberration_velocity([1, 2, 3], [0, 0, 0]) == pytest.approx((1, 2, 3), rel=1e-15)
    tiny = (5e-11, 0.0, 0.0)
    assert un.apply_aberration_velocity(tiny, [1e9, 1e9, 0]) == tiny
    faster_than_light = un.apply_aberration_velocity([1, 0, 0], [3e10, 0, 0])
    assert all(math.isnan(x) for x in faster_than_light)
