"""Limb-profile array operations: the convex hull against scipy.spatial.ConvexHull,
ray-hull distances against the half-plane form of a convex polygon, binning,
sorting and per-bin maxima against numpy and plain Python, and the bulk vector
functions against numpy."""

import math

import numpy as np
import pytest
from scipy.spatial import ConvexHull

import _ulvex_native as un

from support.units import DEG, KM

P = un.Point2D


def xy(points):
    return [(p.x, p.y) for p in points]


# ---------------------------------------------------------------- Point2D and MaxPerBin


def test_point2d_is_positional_and_writable():
    p = P(1, -2.5)
    assert (p.x, p.y) == (1.0, -2.5)
    p.x, p.y = 3.0, 4.0
    assert (p.x, p.y) == (3.0, 4.0)
    with pytest.raises(TypeError):
        P(x=1.0, y=2.0)
    with pytest.raises(TypeError):
        P()


def test_max_per_bin_attributes_are_replaced_whole():
    m = un.select_max_radius_per_bin([], [])
    assert (m.bins, m.radii_km, m.point_indices) == ([], [], [])
    m.bins = [3, -4]
    m.radii_km = (1.5, 2)
    m.point_indices = [7, 0]
    assert (m.bins, m.radii_km, m.point_indices) == ([3, -4], [1.5, 2.0], [7, 0])
    m.bins.append(9)  # a copy: the record keeps its own sequence
    assert m.bins == [3, -4]


# ---------------------------------------------------------------- convex hull


def scipy_hull(pts):
    """Hull vertices counter-clockwise from the smallest (x, y), as convex_hull_2d orders them."""
    vertices = [tuple(pts[i]) for i in ConvexHull(pts).vertices]
    start = vertices.index(min(vertices))
    return vertices[start:] + vertices[:start]


@pytest.mark.parametrize(
    "kind, n",
    [
        ("gaussian", 10),
        ("gaussian", 1000),
        ("disc", 3000),
        ("integer-grid", 400),
        ("sky-limb", 2000),
    ],
    ids=["gaussian-10", "gaussian-1000", "uniform-disc", "integer-grid-collinear", "limb-ring"],
)
def test_convex_hull_against_scipy(kind, n):
    rng = np.random.default_rng(n)
    for _ in range(10):
        if kind == "gaussian":
            pts = rng.normal(size=(n, 2)) * [3.0, 0.5]
        elif kind == "disc":
            r, t = np.sqrt(rng.uniform(size=n)), rng.uniform(0, 2 * math.pi, n)
            pts = np.column_stack([r * np.cos(t), r * np.sin(t)]) * 1737.4
        elif kind == "integer-grid":
            # Many exact duplicates and points on the hull's edges.
            pts = rng.integers(-6, 7, size=(n, 2)).astype(float)
        else:
            t = rng.uniform(0, 2 * math.pi, n)
            r = 1737.4 + rng.uniform(-5.0, 5.0, n)
            pts = np.column_stack([r * np.sin(t), r * np.cos(t)])
        hull = xy(un.convex_hull_2d([P(x, y) for x, y in pts.tolist()]))
        assert hull == scipy_hull(pts)
        # Counter-clockwise: positive shoelace area.
        hx, hy = np.array(hull).T
        assert np.dot(hx, np.roll(hy, -1)) - np.dot(hy, np.roll(hx, -1)) > 0


@pytest.mark.parametrize(
    "points, expected",
    [
        ([(1, 1), (-1, -1), (0, 0), (1, -1), (-1, 1)], [(-1, -1), (1, -1), (1, 1), (-1, 1)]),
        ([(2, 2), (0, 0), (1, 1)], [(0, 0), (2, 2)]),
        ([(1, 2), (1, 2)], [(1, 2)]),
        ([(3, 1), (1, 3)], [(1, 3), (3, 1)]),
        ([(5, -1)], [(5, -1)]),
        ([], []),
        ([(0, 0), (2, 0), (1, 0), (1, 1), (1, 1), (0, 0)], [(0, 0), (2, 0), (1, 1)]),
    ],
    ids=[
        "square-and-centre",
        "three-collinear",
        "two-equal",
        "two-points-sorted",
        "one-point",
        "empty",
        "duplicates-and-edge-point",
    ],
)
def test_convex_hull_small_cases(points, expected):
    assert xy(un.convex_hull_2d([P(*p) for p in points])) == [tuple(map(float, p)) for p in expected]


@pytest.mark.parametrize("bad", [(math.nan, 0.0), (0.0, math.inf)], ids=["nan", "inf"])
def test_convex_hull_rejects_non_finite_points(bad):
    with pytest.raises(ValueError, match=r"^convex_hull_2d: point coordinates must be finite$"):
        un.convex_hull_2d([P(0, 0), P(1, 0), P(*bad), P(0, 1)])


def test_convex_hull_argument_kinds():
    assert xy(un.convex_hull_2d(points=(P(0, 0), P(1, 1)))) == [(0.0, 0.0), (1.0, 1.0)]
    with pytest.raises(TypeError):
        un.convex_hull_2d([(0.0, 0.0), (1.0, 1.0)])


# ---------------------------------------------------------------- ray-hull intersection

SQUARE = [P(-1, -1), P(1, -1), P(1, 1), P(-1, 1)]


@pytest.mark.parametrize(
    "hull, pa, expected",
    [
        (SQUARE, 0.0, 1.0),
        (SQUARE, 45.0, math.sqrt(2.0)),
        (SQUARE, 90.0, 1.0),
        (SQUARE, 225.0, math.sqrt(2.0)),
        (SQUARE, -90.0, 1.0),
        ([P(2, 1), P(4, 1), P(4, 3), P(2, 3)], 45.0, 3.0 * math.sqrt(2.0)),
    ],
    ids=["north-edge", "corner", "east-edge", "south-west-corner", "negative-pa", "origin-outside-far-crossing"],
)
def test_ray_hull_closed_forms(hull, pa, expected):
    assert un.ray_hull_intersection(hull, pa, -1.0) == pytest.approx(expected, rel=1e-15)


@pytest.mark.parametrize(
    "hull, pa",
    [
        ([], 10.0),
        ([P(1, 1)], 45.0),
        ([P(2, 1), P(4, 1), P(4, 3), P(2, 3)], 225.0),
        ([P(0, 1), P(0, 3)], 0.0),
    ],
    ids=["empty", "single-point", "ray-points-away", "edge-along-ray"],
)
def test_ray_hull_fallback(hull, pa):
    assert un.ray_hull_intersection(hull=hull, position_angle_deg=pa, fallback_radius_km=42.5) == 42.5


def test_ray_hull_against_half_plane_form():
    # For a convex polygon around the origin, the boundary along unit u lies at
    # min over edges facing u of c / (n·u), with n·p = c the edge's outer line.
    rng = np.random.default_rng(99)
    for _ in range(20):
        t = rng.uniform(0, 2 * math.pi, 200)
        r = 1737.4 + rng.uniform(-10, 10, 200)
        hull = un.convex_hull_2d([P(a * math.sin(b), a * math.cos(b)) for a, b in zip(r, t)])
        v = np.array(xy(hull))
        d = np.roll(v, -1, axis=0) - v
        normals = np.column_stack([d[:, 1], -d[:, 0]])  # outward for a counter-clockwise polygon
        offsets = (normals * v).sum(axis=1)
        for pa in rng.uniform(-360, 720, 50):
            u = np.array([math.sin(math.radians(pa)), math.cos(math.radians(pa))])
            facing = normals @ u
            expected = np.min(offsets[facing > 0] / facing[facing > 0])
            assert un.ray_hull_intersection(hull, pa, 0.0) == pytest.approx(expected, rel=1e-12)


# ---------------------------------------------------------------- binning by position angle


def reference_bins(pas, target, width):
    """The wrap loop as a careful reader would write it, for moderate angles."""
    out = []
    for pa in pas:
        d = pa - target
        if d > 180:
            while d > 180:
                d -= 360
        else:
            while d <= -180:
                d += 360
        q = d / width
        out.append(int(math.copysign(math.floor(abs(q) + 0.5), q)))
    return out


def test_bin_by_position_angle_against_loop():
    rng = np.random.default_rng(2026)
    for width in (0.1, 1.0, 7.5, -2.0):
        pas = rng.uniform(-1000, 1000, 2000).tolist()
        target = float(rng.uniform(-400, 400))
        assert un.bin_by_position_angle(pas, target, width) == reference_bins(pas, target, width)


@pytest.mark.parametrize(
    "pas, target, width, expected",
    [
        ([350.0], 10.0, 5.0, [-4]),
        ([190.0], 10.0, 1.0, [180]),
        ([-170.0], 10.0, 1.0, [180]),
        ([10.0 + 180 + 720], 10.0, 1.0, [180]),
        ([12.5, 7.5, 11.0], 10.0, 1.0, [3, -3, 1]),
        ([1e20], 0.0, 1.0, [reference_bins([math.fmod(1e20, 360.0)], 0.0, 1.0)[0]]),
        ([1.7e308], -1.7e308, 1.0, [reference_bins([math.fmod(1.7e308, 360.0) * 2], 0.0, 1.0)[0]]),
        ([], 0.0, 1.0, []),
    ],
    ids=[
        "wraps-below-target",
        "plus-180-stays",
        "minus-180-becomes-plus",
        "several-turns",
        "halves-away-from-zero",
        "huge-angle-terminates",
        "difference-overflows",
        "empty",
    ],
)
def test_bin_by_position_angle_cases(pas, target, width, expected):
    assert un.bin_by_position_angle(pa_deg=pas, target_pa_deg=target, bin_width_deg=width) == expected


@pytest.mark.parametrize(
    "pas, target, width, message",
    [
        ([math.nan], 0.0, 1.0, "position angles must be finite"),
        ([0.0, math.inf], 0.0, 1.0, "position angles must be finite"),
        ([0.0], math.nan, 1.0, "target position angle must be finite"),
        ([], -math.inf, 1.0, "target position angle must be finite"),
        ([0.0], 0.0, 0.0, "bin width must be finite and nonzero"),
        ([0.0], 0.0, math.inf, "bin width must be finite and nonzero"),
        ([0.0], 0.0, math.nan, "bin width must be finite and nonzero"),
        ([180.0], 0.0, 180.0 / 2**31, "bin index does not fit a 32-bit integer"),
        ([-179.0], 0.0, 1e-300, "bin index does not fit a 32-bit integer"),
    ],
    ids=[
        "nan-angle",
        "infinite-angle",
        "nan-target",
        "infinite-target-empty-input",
        "zero-width",
        "infinite-width",
        "nan-width",
        "just-past-int32",
        "width-underflows-quotient",
    ],
)
def test_bin_by_position_angle_rejects(pas, target, width, message):
    with pytest.raises(ValueError) as info:
        un.bin_by_position_angle(pas, target, width)
    assert str(info.value) == "bin_by_position_angle: " + message


def test_bin_by_position_angle_int32_edge():
    assert un.bin_by_position_angle([180.0], 0.0, 180.0 / (2**31 - 1)) == [2**31 - 1]
    assert un.bin_by_position_angle([-179.0], 0.0, 179.0 / 2**31) == [-(2**31)]


# ---------------------------------------------------------------- sorting and per-bin maxima


def random_bins_and_radii(rng, n):
    bins = rng.integers(-20, 20, n)
    radii = np.round(rng.uniform(1700, 1760, n), 1)  # rounded: many equal radii per bin
    return bins.tolist(), radii.tolist()


def test_lexsort_against_numpy():
    rng = np.random.default_rng(8)
    for n in (1, 10, 5000):
        bins, radii = random_bins_and_radii(rng, n)
        radii = [math.nan if i % 7 == 3 else r for i, r in enumerate(radii)]
        assert un.lexsort_by_bin_and_radius(bins, radii) == np.lexsort((radii, bins)).tolist()
    assert un.lexsort_by_bin_and_radius([1, 0, 1], [5.0, 9.0, 2.0]) == [1, 2, 0]
    assert un.lexsort_by_bin_and_radius(bin_indices=[], radius_km=[]) == []


def test_select_max_radius_per_bin_against_python_loop():
    rng = np.random.default_rng(31)
    bins, radii = random_bins_and_radii(rng, 5000)
    expected = {}
    for i, (b, r) in enumerate(zip(bins, radii)):
        if b not in expected or r > expected[b][0]:
            expected[b] = (r, i)
    m = un.select_max_radius_per_bin(bins, radii)
    assert len(m.bins) == len(set(m.bins)) == len(m.radii_km) == len(m.point_indices)
    assert dict(zip(m.bins, zip(m.radii_km, m.point_indices))) == expected


def test_select_max_ties_keep_earlier_index():
    m = un.select_max_radius_per_bin([2, 2, 2, -1], [4.0, 5.0, 5.0, 1.0])
    assert dict(zip(m.bins, zip(m.radii_km, m.point_indices))) == {2: (5.0, 1), -1: (1.0, 3)}


@pytest.mark.parametrize("func", [un.lexsort_by_bin_and_radius, un.select_max_radius_per_bin])
def test_bin_radius_length_mismatch(func):
    with pytest.raises(ValueError, match=r"^LOLA: bin_indices and radius_km must have the same size$"):
        func([1, 2], [1.0])
    with pytest.raises(TypeError):
        func([2**31], [1.0])  # not a 32-bit bin index


# ---------------------------------------------------------------- bulk vector functions


def random_xyz(rng, n=1000):
    pts = rng.normal(size=(3, n)) * rng.choice([1e-3, 1.0, 1737.4], size=n)
    pts[:, :3] = [[0.0, 1e-16, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, -4.0]]  # zero, tiny, pole
    return pts


def test_normalize_longitude_against_numpy():
    rng = np.random.default_rng(4)
    lon = rng.uniform(-2000, 2000, 2000)
    out = np.array(un.normalize_longitude_bulk(lon.tolist()))
    r = np.fmod(lon + 180.0, 360.0)
    np.testing.assert_array_equal(out, np.where(r < 0, r + 360.0, r) - 180.0)
    assert np.all((out >= -180.0) & (out < 180.0))


@pytest.mark.parametrize(
    "lon, expected",
    [
        ([180, -180, 540], [-180.0, -180.0, -180.0]),
        ([179.5, -179.5, 0.0, -0.0, 360.0], [179.5, -179.5, 0.0, 0.0, 0.0]),
        ([np.nextafter(-180.0, -1e3)], [-180.0]),  # the sum rounds to 360, which stays in range
        ([math.nan, math.inf, -math.inf], [math.nan] * 3),
        ([], []),
    ],
    ids=["all-meridian-180", "ordinary", "hair-below-minus-180", "non-finite", "empty"],
)
def test_normalize_longitude_cases(lon, expected):
    np.testing.assert_array_equal(un.normalize_longitude_bulk(lon_deg=lon), expected)


def test_spherical_cartesian_round_trip_against_numpy():
    rng = np.random.default_rng(6)
    lon, lat = rng.uniform(-180, 180, 1000), rng.uniform(-90, 90, 1000)
    r = rng.uniform(1700, 1760, 1000)
    x, y, z = un.spherical_to_cartesian_bulk(lon.tolist(), lat.tolist(), r.tolist())
    lr, br = np.radians(lon), np.radians(lat)
    np.testing.assert_allclose(x, r * np.cos(lr) * np.cos(br), rtol=0, atol=1e-12 * KM)
    np.testing.assert_allclose(y, r * np.cos(br) * np.sin(lr), rtol=0, atol=1e-12 * KM)
    np.testing.assert_allclose(z, r * np.sin(br), rtol=0, atol=1e-12 * KM)
    lon2, lat2, r2 = un.cartesian_to_spherical_bulk(x, y, z)
    np.testing.assert_allclose(lon2, lon, rtol=0, atol=1e-10 * DEG)
    np.testing.assert_allclose(lat2, lat, rtol=0, atol=1e-10 * DEG)
    np.testing.assert_allclose(r2, r, rtol=1e-14, atol=0)


def test_cartesian_to_spherical_degenerate_points():
    lon, lat, r = un.cartesian_to_spherical_bulk([0.0, 1e-16, 0.0, -1.0], [0.0, 0.0, 0.0, 0.0], [0.0, 0.0, -4.0, 0.0])
    assert (lon, lat) == ([0.0, 0.0, 0.0, 180.0], [0.0, 0.0, -90.0, 0.0])
    assert r == [0.0, 1e-16, 4.0, 1.0]


def test_vector_bulk_functions_against_numpy():
    rng = np.random.default_rng(12)
    p = random_xyz(rng)
    ref = np.array([0.3, -1.2, 2.5])
    ref_vec = un.Vec3(*ref)
    x, y, z = (c.tolist() for c in p)
    length = np.sqrt((p**2).sum(axis=0))
    unit = np.where(length < 1e-15, 0.0, p / np.where(length < 1e-15, 1.0, length))
    np.testing.assert_allclose(un.normalize_vectors_bulk(x, y, z), unit, rtol=1e-15, atol=0)
    np.testing.assert_allclose(un.dot_product_bulk(x, y, z, reference=ref_vec), ref @ p, rtol=1e-12, atol=1e-12)
    np.testing.assert_allclose(un.cross_product_bulk(x, y, z, ref_vec), np.cross(p.T, ref).T, rtol=1e-13, atol=1e-12)
    m = ref @ p
    np.testing.assert_allclose(
        un.project_onto_plane_bulk(x_in=x, y_in=y, z_in=z, plane_normal=ref_vec),
        p - np.outer(ref, m),
        rtol=1e-13,
        atol=1e-9,
    )
    # With a unit normal the projection is orthogonal to it.
    n = ref / np.linalg.norm(ref)
    q = np.array(un.project_onto_plane_bulk(x, y, z, un.Vec3(*n)))
    np.testing.assert_allclose(n @ q, 0.0, atol=1e-12 * np.max(length))


def test_normalize_vectors_zero_threshold():
    out = un.normalize_vectors_bulk([0.0, 1e-16, 2e-15, 3.0], [0.0, 0.0, 0.0, 4.0], [0.0, 0.0, 0.0, 0.0])
    assert out == ([0.0, 0.0, 1.0, 0.6], [0.0, 0.0, 0.0, 0.8], [0.0, 0.0, 0.0, 0.0])


THREE_ARRAY_CALLS = [
    ("spherical_to_cartesian_bulk", lambda a, b, c: un.spherical_to_cartesian_bulk(a, b, c)),
    ("cartesian_to_spherical_bulk", lambda a, b, c: un.cartesian_to_spherical_bulk(a, b, c)),
    ("normalize_vectors_bulk", lambda a, b, c: un.normalize_vectors_bulk(a, b, c)),
    ("dot_product_bulk", lambda a, b, c: un.dot_product_bulk(a, b, c, un.Vec3(1, 0, 0))),
    ("cross_product_bulk", lambda a, b, c: un.cross_product_bulk(a, b, c, un.Vec3(1, 0, 0))),
    ("project_onto_plane_bulk", lambda a, b, c: un.project_onto_plane_bulk(a, b, c, un.Vec3(1, 0, 0))),
]


@pytest.mark.parametrize("name, call", THREE_ARRAY_CALLS, ids=[c[0] for c in THREE_ARRAY_CALLS])
def test_three_array_functions_lengths(name, call):
    for a, b, c in [([1.0], [], [1.0]), ([1.0], [1.0], [1.0, 2.0]), ([], [1.0], [])]:
        with pytest.raises(ValueError, match=r"^LOLA: Coordinate vectors must have the same size$"):
            call(a, b, c)
    empty = call([], [], [])
    assert empty == [] or empty == ([], [], [])
