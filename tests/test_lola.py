"""Lunar limb point cloud: filters, spherical form and sky-plane projection against
numpy, the per-position-angle-bin maxima against a brute-force Python loop, and the
validation messages."""

import ctypes
import gc
import math

import numpy as np
import pytest

import _ulvex_native as un

from support.units import DEG, KM

MOON_RADIUS_KM = 1737.4
INF = math.inf


def vec3(a):
    return un.Vec3(*(float(c) for c in a))


def random_basis(rng):
    """Orthonormal (observer, east, north) from a QR factorisation, as numpy arrays."""
    q, _ = np.linalg.qr(rng.normal(size=(3, 3)))
    return q[:, 0], q[:, 1], q[:, 2]


def random_limb_cloud(rng, n):
    """Points on a rough sphere of the Moon's size, spread over every direction."""
    d = rng.normal(size=(n, 3))
    d /= np.linalg.norm(d, axis=1)[:, None]
    return d * (MOON_RADIUS_KM + rng.uniform(-8.0, 8.0, n))[:, None]


def cloud_of(points):
    return un.LolaPointCloud(points[:, 0].tolist(), points[:, 1].tolist(), points[:, 2].tolist())


def as_points(cloud):
    return np.column_stack([cloud.get_x(), cloud.get_y(), cloud.get_z()]).reshape(-1, 3)


AXES = (vec3([0, 0, 1]), vec3([1, 0, 0]), vec3([0, 1, 0]))  # observer +z, east +x, north +y


def cloud_at_pa(pas_deg, rho=MOON_RADIUS_KM, depth=0.0):
    """Points at given position angles in the AXES basis (east = x, north = y)."""
    pas = np.radians(np.asarray(pas_deg, dtype=float))
    return un.LolaPointCloud((rho * np.sin(pas)).tolist(), (rho * np.cos(pas)).tolist(), [float(depth)] * len(pas))


# ---------------------------------------------------------------- construction and access


def test_empty_cloud():
    cloud = un.LolaPointCloud()
    assert cloud.size() == 0
    assert (cloud.x_data(), cloud.y_data(), cloud.z_data()) == (0, 0, 0)
    assert cloud.get_x() == cloud.get_y() == cloud.get_z() == []
    assert un.LolaPointCloud([], [], []).size() == 0
    s = cloud.to_spherical()
    assert s.lon_deg == s.lat_deg == s.radius_km == []


@pytest.mark.parametrize("x, y, z", [([1.0], [], [1.0]), ([1.0, 2.0], [1.0, 2.0], [1.0])])
def test_constructor_rejects_unequal_lengths(x, y, z):
    with pytest.raises(ValueError, match=r"^LolaPointCloud: coordinate vectors must have the same size$"):
        un.LolaPointCloud(x, y, z)


def test_constructor_is_positional_and_copies_any_number_sequence():
    cloud = un.LolaPointCloud((1, 2), np.array([3.5, 4.0]), [True, -1])
    assert cloud.size() == 2
    assert (cloud.get_x(), cloud.get_y(), cloud.get_z()) == ([1.0, 2.0], [3.5, 4.0], [1.0, -1.0])
    with pytest.raises(TypeError):
        un.LolaPointCloud(x=[1.0], y=[1.0], z=[1.0])
    with pytest.raises(TypeError):
        un.LolaPointCloud([1.0], [1.0])


def test_coordinate_addresses_read_through_ctypes_stay_valid():
    rng = np.random.default_rng(7)
    pts = random_limb_cloud(rng, 1000)
    cloud = cloud_of(pts)
    views = [
        (ctypes.c_double * cloud.size()).from_address(addr) for addr in (cloud.x_data(), cloud.y_data(), cloud.z_data())
    ]
    # Churn the allocator: filtered clouds, copies and garbage collection must
    # not move or free the arrays of a cloud that is still alive.
    for _ in range(20):
        other = cloud_of(random_limb_cloud(rng, 2000))
        cloud.filter_by_visibility(vec3([0, 0, 1]))
        cloud.get_x()
        del other
        gc.collect()
    for view, column in zip(views, pts.T):
        assert np.array_equal(np.ctypeslib.as_array(view), column)
    assert (cloud.x_data(), cloud.y_data(), cloud.z_data()) == tuple(ctypes.addressof(v) for v in views)


def test_accessors_return_copies():
    cloud = un.LolaPointCloud([1.0], [2.0], [3.0])
    xs = cloud.get_x()
    xs[0] = 99.0
    assert cloud.get_x() == [1.0]


# ---------------------------------------------------------------- filters and spherical form


def test_filters_against_numpy_masks():
    rng = np.random.default_rng(11)
    pts = random_limb_cloud(rng, 3000)
    cloud = cloud_of(pts)
    for _ in range(5):
        o, e, n = random_basis(rng)
        target = rng.uniform(0, 360)
        half = rng.uniform(1, 60)
        rmin = rng.uniform(0, MOON_RADIUS_KM)
        se, sn = pts @ e, pts @ n
        pa = np.degrees(np.arctan2(se, sn)) % 360.0
        dpa = np.abs(pa - target)
        dpa = np.where(dpa > 180, 360 - dpa, dpa)
        rho = np.sqrt(se**2 + sn**2)
        visible = pts @ o > 0
        in_pa = dpa <= half
        wide = rho >= rmin
        O, E, N = vec3(o), vec3(e), vec3(n)
        np.testing.assert_array_equal(as_points(cloud.filter_by_visibility(O)), pts[visible])
        np.testing.assert_array_equal(as_points(cloud.filter_by_position_angle(E, N, target, half)), pts[in_pa])
        np.testing.assert_array_equal(as_points(cloud.filter_by_radius(E, N, rmin)), pts[wide])
        np.testing.assert_array_equal(
            as_points(cloud.filter_combined(O, E, N, target, half, rmin)), pts[visible & in_pa & wide]
        )


@pytest.mark.parametrize(
    "pa, kept",
    [(355.0, True), (5.0, True), (10.0, True), (11.0, False), (190.0, False)],
    ids=["wraps-below-0", "inside", "on-edge", "just-outside", "opposite"],
)
def test_position_angle_filter_wraps_through_north(pa, kept):
    cloud = cloud_at_pa([pa])
    assert cloud.filter_by_position_angle(AXES[1], AXES[2], 0.0, 10.0).size() == int(kept)


def test_filters_drop_points_without_position_angle():
    # Points on the line of sight: |e| and |n| below 1e-15 km.
    cloud = un.LolaPointCloud([0.0, 1e-16, 1.0], [0.0, -1e-16, 0.0], [5.0, 5.0, 5.0])
    O, E, N = AXES
    assert cloud.filter_by_position_angle(E, N, 0.0, 180.0).get_x() == [1.0]
    assert cloud.filter_combined(O, E, N, 0.0, 180.0, 0.0).get_x() == [1.0]
    assert cloud.filter_by_radius(E, N, 0.0).size() == 3
    # Exactly on the limb plane (p·O = 0) is not visible.
    assert un.LolaPointCloud([1.0], [0.0], [0.0]).filter_by_visibility(O).size() == 0


def test_filters_are_positional_only():
    cloud = cloud_at_pa([0.0])
    with pytest.raises(TypeError):
        cloud.filter_by_visibility(observer_dir=AXES[0])
    with pytest.raises(TypeError):
        cloud.filter_by_visibility(None)


def test_to_spherical_against_numpy():
    rng = np.random.default_rng(3)
    pts = np.vstack([random_limb_cloud(rng, 500), [[0.0, 0.0, 0.0], [1e-16, 0.0, 0.0], [0.0, 0.0, -2.0]]])
    s = cloud_of(pts).to_spherical()
    r = np.sqrt((pts**2).sum(axis=1))
    lon = np.degrees(np.arctan2(pts[:, 1], pts[:, 0]))
    lat = np.degrees(np.arcsin(np.clip(pts[:, 2] / np.where(r > 0, r, 1), -1, 1)))
    tiny = r < 1e-15
    lon[tiny] = lat[tiny] = 0.0
    np.testing.assert_allclose(s.radius_km, r, rtol=1e-15, atol=0)
    np.testing.assert_allclose(s.lon_deg, lon, rtol=0, atol=1e-12 * DEG)
    np.testing.assert_allclose(s.lat_deg, lat, rtol=0, atol=1e-12 * DEG)
    assert s.lat_deg[-1] == -90.0 and s.radius_km[-2] == 1e-16


# ---------------------------------------------------------------- sky-plane projection


def numpy_projection(pts, o, e, n, d):
    se, sn, depth = pts @ e, pts @ n, pts @ o
    rho = np.hypot(se, sn)
    radius = rho if math.isinf(d) else rho * d / np.sqrt((d - depth) ** 2 + rho**2)
    pa = np.degrees(np.arctan2(se, sn))
    pa = np.where(pa < 0, pa + 360.0, pa)
    return se, sn, radius, pa


@pytest.mark.parametrize("distance_km", [INF, 384400.0, 5000.0], ids=["orthographic", "earth-moon", "close"])
def test_project_to_sky_plane_against_numpy(distance_km):
    rng = np.random.default_rng(int(distance_km) % 1000 if math.isfinite(distance_km) else 1)
    pts = random_limb_cloud(rng, 2000)
    o, e, n = random_basis(rng)
    proj = cloud_of(pts).project_to_sky_plane(vec3(o), vec3(e), vec3(n), observer_distance_km=distance_km)
    se, sn, radius, pa = numpy_projection(pts, o, e, n, distance_km)
    np.testing.assert_allclose(proj.east_km, se, rtol=0, atol=1e-12 * KM)
    np.testing.assert_allclose(proj.north_km, sn, rtol=0, atol=1e-12 * KM)
    np.testing.assert_allclose(proj.radius_km, radius, rtol=1e-14, atol=0)
    np.testing.assert_allclose(proj.pa_deg, pa, rtol=0, atol=1e-11 * DEG)
    assert all(0.0 <= a < 360.0 for a in proj.pa_deg)
    if math.isinf(distance_km):
        assert proj.radius_km == np.hypot(proj.east_km, proj.north_km).tolist()
    else:
        # Seen from a finite distance the far hemisphere looks smaller than in
        # the orthographic view.
        far = pts @ o < 0
        assert np.all(np.array(proj.radius_km)[far] < np.hypot(se, sn)[far])


@pytest.mark.parametrize(
    "x, y, z, d, expected",
    [
        (3.0, 0.0, -6.0, 10.0, 3.0 * 10.0 / math.sqrt(16.0**2 + 9.0)),
        (1e300, 0.0, -1e300, 1e300, 1e300 / math.sqrt(5.0)),
        (1e-200, 0.0, 0.0, 1e-200, 1e-200 / math.sqrt(2.0)),
        (2e-200, 0.0, -1e-200, 3e-200, 2e-200 * 3.0 / math.sqrt(16.0 + 4.0)),
    ],
    ids=["closed-form", "overflow-scaled", "underflow-scaled", "underflow-behind"],
)
def test_perspective_radius_closed_forms(x, y, z, d, expected):
    # Observer +z, east +x, north +y: rho = |x|, depth = z.
    proj = un.LolaPointCloud([x], [y], [z]).project_to_sky_plane(*AXES, observer_distance_km=d)
    assert proj.radius_km[0] == pytest.approx(expected, rel=1e-15)


def test_project_to_sky_plane_keywords_and_position_angle_range():
    # A point a hair west of north: atan2 gives -1e-17 degrees, which must not become 360.
    cloud = un.LolaPointCloud([-1e-19, 0.0, 1.0], [1.0, -1.0, 0.0], [0.0, 0.0, 0.0])
    proj = cloud.project_to_sky_plane(observer_dir=AXES[0], sky_east=AXES[1], sky_north=AXES[2])
    assert proj.pa_deg == [0.0, 180.0, 90.0]
    assert math.copysign(1.0, proj.pa_deg[0]) == 1.0


# ---------------------------------------------------------------- per-bin maxima


def brute_force_maxima(pts, o, e, n, lower, upper, width, d=INF, shell=None):
    """Straight transcription of the per-bin maximum, one point at a time."""
    k = round((upper - lower) / width)
    lower0 = math.fmod(lower, 360.0)
    lower0 = lower0 + 360.0 if lower0 < 0 else lower0
    best = {}
    admitted = 0
    for i, p in enumerate(pts.tolist()):
        if shell is not None:
            raw = math.sqrt(p[0] ** 2 + p[1] ** 2 + p[2] ** 2)
            assert shell[0] <= raw <= shell[1]
        se = p[0] * e[0] + p[1] * e[1] + p[2] * e[2]
        sn = p[0] * n[0] + p[1] * n[1] + p[2] * n[2]
        depth = p[0] * o[0] + p[1] * o[1] + p[2] * o[2]
        rho = math.hypot(se, sn)
        if rho == 0.0:
            continue
        pa = math.degrees(math.atan2(se, sn)) % 360.0
        u = (pa - lower0) % 360.0 + lower
        if not (lower <= u < upper):
            continue
        j = math.floor((u - lower) / width)
        if j >= k:
            continue
        r = rho if math.isinf(d) else rho * d / math.sqrt((d - depth) ** 2 + rho**2)
        admitted += 1
        if j not in best or r > best[j][0]:
            best[j] = (r, i)
    return k, admitted, best


@pytest.mark.parametrize(
    "lower, upper, width, distance_km, shell",
    [
        (0.0, 360.0, 1.0, INF, None),
        (-10.0, 10.0, 0.5, INF, None),
        (350.0, 370.0, 0.25, 384400.0, None),
        (-725.0, -545.0, 3.0, 10000.0, None),
        (30.0, 210.0, 0.1, INF, (MOON_RADIUS_KM - 8.0, MOON_RADIUS_KM + 8.0)),
    ],
    ids=["full-circle", "across-north", "across-north-perspective", "far-negative-unwrap", "half-circle-shell"],
)
def test_max_radius_per_pa_bin_against_brute_force(lower, upper, width, distance_km, shell):
    rng = np.random.default_rng(abs(int(lower)) + 17)
    pts = random_limb_cloud(rng, 4000)
    o, e, n = random_basis(rng)
    kwargs = {} if shell is None else {"raw_radius_min_km": shell[0], "raw_radius_max_km": shell[1]}
    res = cloud_of(pts).project_max_radius_per_pa_bin(
        vec3(o), vec3(e), vec3(n), lower, upper, width, observer_distance_km=distance_km, **kwargs
    )
    k, admitted, best = brute_force_maxima(pts, o, e, n, lower, upper, width, distance_km, shell)
    assert res.bin_count == k
    assert res.admitted_source_point_count == admitted
    assert res.bin_indices == sorted(best)
    assert res.point_indices == [best[j][1] for j in sorted(best)]
    np.testing.assert_allclose(res.radii_km, [best[j][0] for j in sorted(best)], rtol=1e-14, atol=0)
    assert res.bin_centers_unwrapped_deg == [(j + 0.5) * width + lower for j in sorted(best)]
    assert len(res.bin_indices) > k // 2  # the random cloud fills most bins


@pytest.mark.parametrize(
    "lower, upper, width, bins",
    [
        (0.0, 360.0, 1.0, 360),
        (0.0, 1.4, 0.7, 2),
        (0.0, 360.0, 360.0 / 262144, 262144),
        (-180.0, 180.0, 360.0, 1),
    ],
    ids=["degree-bins", "decimal-quotient", "largest-count", "one-bin"],
)
def test_bin_count(lower, upper, width, bins):
    res = un.LolaPointCloud().project_max_radius_per_pa_bin(*AXES, lower, upper, width)
    assert (res.bin_count, res.admitted_source_point_count, res.bin_indices) == (bins, 0, [])


def test_unwrapped_interval_across_north():
    width = 2.5
    # (x, y) = (-1, 1) and (1, 1) sit exactly at PA 315 and 45.
    cloud = un.LolaPointCloud(
        [-1.0, 1.0, -math.sin(math.radians(5.0)), -0.5], [1.0, 1.0, math.cos(math.radians(5.0)), -1.0], [0.0] * 4
    )
    res = cloud.project_max_radius_per_pa_bin(*AXES, -45.0, 45.0, width)
    # PA 315 unwraps to the closed lower end -45, PA 355 to -5 (bin floor(40 / w));
    # PA 45 is the open upper end and PA 206.6 lies outside.
    assert res.point_indices == [0, 2]
    assert res.bin_indices == [0, math.floor(40.0 / width)]
    assert res.bin_centers_unwrapped_deg == [-45.0 + width / 2, -5.0 + width / 2]
    assert res.admitted_source_point_count == 2
    narrow = cloud_at_pa([355.0]).project_max_radius_per_pa_bin(*AXES, -10.0, 10.0, 1.0)
    assert narrow.bin_indices == [5]


def test_line_of_sight_point_is_skipped_and_ties_keep_first_point():
    O, E, N = AXES
    cloud = un.LolaPointCloud([0.0, 3.0, 0.0, 3.0], [0.0, 4.0, 5.0, 4.0], [100.0, 1.0, -1.0, 2.0])
    res = cloud.project_max_radius_per_pa_bin(O, E, N, 0.0, 360.0, 90.0)
    # Points 1 and 3 share bin 0 and radius 5; point 2 (PA 0, radius 5) is in bin 0 too.
    assert res.admitted_source_point_count == 3
    assert (res.bin_indices, res.point_indices, res.radii_km) == ([0], [1], [5.0])


def test_orthographic_radii_equal_sky_radius():
    rng = np.random.default_rng(5)
    pts = random_limb_cloud(rng, 500)
    o, e, n = random_basis(rng)
    cloud = cloud_of(pts)
    res = cloud.project_max_radius_per_pa_bin(vec3(o), vec3(e), vec3(n), 0.0, 360.0, 10.0)
    proj = cloud.project_to_sky_plane(vec3(o), vec3(e), vec3(n))
    assert res.radii_km == [proj.radius_km[i] for i in res.point_indices]
    assert res.radii_km == np.hypot(proj.east_km, proj.north_km)[res.point_indices].tolist()


def test_point_at_observer_distance_raises_only_inside_interval():
    O, E, N = AXES
    inside = cloud_at_pa([45.0], rho=10.0, depth=1000.0)
    with pytest.raises(ValueError, match=r"^project_max_radius_per_pa_bin: point reaches or passes the observer$"):
        inside.project_max_radius_per_pa_bin(O, E, N, 0.0, 90.0, 1.0, observer_distance_km=1000.0)
    outside = cloud_at_pa([180.0], rho=10.0, depth=1000.0)
    res = outside.project_max_radius_per_pa_bin(O, E, N, 0.0, 90.0, 1.0, observer_distance_km=1000.0)
    assert res.admitted_source_point_count == 0
    with pytest.raises(ValueError, match=r"^project_to_sky_plane: point reaches or passes the observer$"):
        outside.project_to_sky_plane(O, E, N, 1000.0)


def test_shell_checks_every_point_before_the_position_angle():
    O, E, N = AXES
    cloud = cloud_at_pa([180.0])  # outside [0, 90)
    with pytest.raises(
        ValueError, match=r"^project_max_radius_per_pa_bin: point lies outside the admitted raw radial shell$"
    ):
        cloud.project_max_radius_per_pa_bin(O, E, N, 0.0, 90.0, 1.0, raw_radius_min_km=0.0, raw_radius_max_km=0.0)
    centre = un.LolaPointCloud([0.0], [0.0], [0.0])
    res = centre.project_max_radius_per_pa_bin(O, E, N, 0.0, 90.0, 1.0, raw_radius_min_km=0.0, raw_radius_max_km=0.0)
    assert res.admitted_source_point_count == 0


def test_result_records_are_read_only_copies():
    res = cloud_at_pa([1.0]).project_max_radius_per_pa_bin(*AXES, 0.0, 360.0, 1.0)
    for name in ("bin_indices", "radii_km", "bin_count"):
        with pytest.raises(AttributeError):
            setattr(res, name, [])
    res.radii_km.append(1.0)
    assert len(res.radii_km) == 1
    for cls in (un.SphericalCoords, un.SkyPlaneProjection, un.SkyPlanePaBinMaxima):
        with pytest.raises(TypeError):
            cls()


# ---------------------------------------------------------------- validation messages

UNIT_BASIS = ([0, 0, 1], [1, 0, 0], [0, 1, 0])
SQ = math.sqrt(0.5)


@pytest.mark.parametrize(
    "basis, distance_km, message",
    [
        (([0, 0, math.nan], [1, 0, 0], [0, 1, 0]), INF, "sky-basis vectors must be finite"),
        (([0, 0, 1], [1, 0, 0], [0, INF, 0]), INF, "sky-basis vectors must be finite"),
        (([0, 0, 1], [0, 0, 0], [0, 1, 0]), INF, "sky-basis vectors must be nonzero"),
        (([0, 0, 1], [1, 0, 0], [0, 1, 1e-6]), math.nan, "sky-basis vectors must be orthonormal"),
        (([0, 0, 1], [1 + 1e-11, 0, 0], [0, 1, 0]), INF, "sky-basis vectors must be orthonormal"),
        (([0, 0, 1], [SQ, 0, SQ], [0, 1, 0]), INF, "sky-basis vectors must be orthonormal"),
        (([0, 0, 1e200], [1, 0, 0], [0, 1, 0]), INF, "sky-basis vectors must be orthonormal"),
        (([0, 0, 1], [1 + 1e-13, 0, 0], [0, 1, 1e-13]), 0.0, "observer distance must be positive or infinity"),
        (UNIT_BASIS, math.nan, "observer distance must be positive or infinity"),
        (UNIT_BASIS, -1.0, "observer distance must be positive or infinity"),
        (UNIT_BASIS, -INF, "observer distance must be positive or infinity"),
    ],
    ids=[
        "nan-component",
        "inf-component",
        "zero-vector",
        "basis-before-distance",
        "long-east",
        "oblique-east",
        "overflowing-norm",
        "within-tolerance-then-zero-distance",
        "nan-distance",
        "negative-distance",
        "minus-infinity",
    ],
)
def test_basis_and_distance_messages(basis, distance_km, message):
    cloud = cloud_at_pa([1.0])
    vectors = [vec3(v) for v in basis]
    for name, call in [
        ("project_to_sky_plane", lambda: cloud.project_to_sky_plane(*vectors, distance_km)),
        (
            "project_max_radius_per_pa_bin",
            lambda: cloud.project_max_radius_per_pa_bin(*vectors, 0.0, 360.0, 1.0, distance_km),
        ),
    ]:
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == f"{name}: {message}"


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((math.nan, 360.0, 1.0), {}, "PA bounds and bin width must be finite"),
        ((0.0, 360.0, INF), {}, "PA bounds and bin width must be finite"),
        ((-1.7e308, 1.7e308, 1.0), {}, "unwrapped PA interval must have width in (0, 360]"),
        ((10.0, 10.0, 1.0), {}, "unwrapped PA interval must have width in (0, 360]"),
        ((10.0, 0.0, 1.0), {}, "unwrapped PA interval must have width in (0, 360]"),
        ((0.0, 360.5, 0.5), {}, "unwrapped PA interval must have width in (0, 360]"),
        ((0.0, 10.0, 0.0), {}, "bin width must be positive and no wider than the PA interval"),
        ((0.0, 10.0, -1.0), {}, "bin width must be positive and no wider than the PA interval"),
        ((0.0, 10.0, 10.5), {}, "bin width must be positive and no wider than the PA interval"),
        ((0.0, 1.0, 0.3), {}, "PA interval must contain an integer number of bins no greater than 262144"),
        ((0.0, 360.0, 360.0 / 262145), {}, "PA interval must contain an integer number of bins no greater than 262144"),
        ((0.0, 360.0, 1.0), {"raw_radius_min_km": 1.0}, "raw radial shell requires both minimum and maximum bounds"),
        ((0.0, 360.0, 1.0), {"raw_radius_max_km": 1.0}, "raw radial shell requires both minimum and maximum bounds"),
        (
            (0.0, 360.0, 1.0),
            {"raw_radius_min_km": -1.0, "raw_radius_max_km": 1.0},
            "raw radial shell must be finite, nonnegative, and ordered",
        ),
        (
            (0.0, 360.0, 1.0),
            {"raw_radius_min_km": 2.0, "raw_radius_max_km": 1.0},
            "raw radial shell must be finite, nonnegative, and ordered",
        ),
        (
            (0.0, 360.0, 1.0),
            {"raw_radius_min_km": 0.0, "raw_radius_max_km": INF},
            "raw radial shell must be finite, nonnegative, and ordered",
        ),
        (
            (0.0, 360.0, 1.0),
            {"raw_radius_min_km": math.nan, "raw_radius_max_km": 1.0},
            "raw radial shell must be finite, nonnegative, and ordered",
        ),
    ],
    ids=[
        "nan-lower",
        "inf-width",
        "span-overflows",
        "empty-span",
        "reversed-span",
        "span-over-360",
        "zero-width",
        "negative-width",
        "width-over-span",
        "fractional-bin-count",
        "262145-bins",
        "only-minimum",
        "only-maximum",
        "negative-minimum",
        "unordered",
        "infinite-maximum",
        "nan-minimum",
    ],
)
def test_interval_and_shell_messages(args, kwargs, message):
    # An empty cloud: the arguments are checked before any point is read.
    with pytest.raises(ValueError) as info:
        un.LolaPointCloud().project_max_radius_per_pa_bin(*AXES, *args, **kwargs)
    assert str(info.value) == "project_max_radius_per_pa_bin: " + message


@pytest.mark.parametrize(
    "point, message",
    [
        ((math.nan, 0.0, 0.0), "point coordinates must be finite"),
        ((0.0, 0.0, -INF), "point coordinates must be finite"),
        ((1.7e308, 1.7e308, 0.0), "projected point coordinates must be finite"),
    ],
    ids=["nan-x", "infinite-depth", "sky-radius-overflows"],
)
def test_point_messages(point, message):
    O, E = AXES[0], AXES[1]
    N = un.Vec3(0, 1, 0)
    cloud = un.LolaPointCloud([point[0]], [point[1]], [point[2]])
    with pytest.raises(ValueError) as info:
        cloud.project_max_radius_per_pa_bin(O, E, N, 0.0, 360.0, 1.0, 1e6)
    assert str(info.value) == "project_max_radius_per_pa_bin: " + message
    if message.startswith("projected"):
        with pytest.raises(ValueError, match="^project_to_sky_plane: projected point coordinates must be finite$"):
            cloud.project_to_sky_plane(O, E, N)


@pytest.mark.threads
def test_concurrent_calls_on_one_cloud_match_serial_results():
    # The lock-free core reads the shared cloud only; threads must not disturb
    # one another's results.
    from concurrent.futures import ThreadPoolExecutor

    rng = np.random.default_rng(23)
    pts = random_limb_cloud(rng, 20000)
    o, e, n = (vec3(v) for v in random_basis(rng))
    cloud = cloud_of(pts)

    def run(i):
        res = cloud.project_max_radius_per_pa_bin(o, e, n, -90.0 + i, 270.0 + i, 0.5, 384400.0)
        return res.bin_indices, res.radii_km, res.point_indices

    serial = [run(i) for i in range(8)]
    with ThreadPoolExecutor(max_workers=4) as pool:
        assert list(pool.map(run, range(8))) == serial
