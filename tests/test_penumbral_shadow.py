"""Penumbral shadow geometry on the WGS-84 ellipsoid: cones of the 2024-04-08 total
solar eclipse built from Skyfield/DE421 Sun and Moon positions in ITRS, synthetic
cones with closed-form intersections, numpy/scipy references for the chord, the
envelope objective and the clearance, ERFA's gc2gd for geodetic coordinates, and
the fixed error tables."""

import math

import erfa
import numpy as np
import pytest
from scipy import optimize

import _ulvex_native as un

from support.units import DEG, KM

TWO_PI = 2.0 * math.pi

# WGS-84 from its defining constants (semi-major axis and inverse flattening).
WGS84_A_KM = 6378.137
WGS84_B_KM = WGS84_A_KM * (1.0 - 1.0 / 298.257223563)
SUN_RADIUS_KM = 696000.0
MOON_RADIUS_KM = 1737.4

# skyfield-data's bundled Earth-orientation file is past its expiry date; the
# cones only need a self-consistent Earth-fixed frame, not sub-arcsecond UT1.
RADIAN = 1.0  # azimuth tolerances are radians


# ---------------------------------------------------------------- numpy references


def generator(row15, theta):
    row = np.asarray(row15, dtype=float)
    w = row[9:12] * math.cos(theta) + row[12:15] * math.sin(theta)
    return row[0:3] + row[6] * w, row[3:6] + row[7] * w


def _unit_sphere_line(point, direction):
    """Line in coordinates where the ellipsoid is the unit sphere: |p + s d| = 1."""
    scale = np.array([1.0 / WGS84_A_KM, 1.0 / WGS84_A_KM, 1.0 / WGS84_B_KM])
    p, d = point * scale, direction * scale
    return d @ d, p @ d, p @ p - 1.0  # a s^2 + 2 b s + c = 0


def half_chord_sq(row15, theta):
    """Squared half-length of the chord the generator cuts, negative on a miss."""
    point, direction = generator(row15, theta)
    a, b, c = _unit_sphere_line(point, direction)
    return (direction @ direction) * (b * b - a * c) / (a * a)


def ground_point(row15, theta):
    """First ellipsoid intersection of the generator downstream of the Moon."""
    point, direction = generator(row15, theta)
    a, b, c = _unit_sphere_line(point, direction)
    half = math.sqrt(max(b * b - a * c, 0.0))
    for s in ((-b - half) / a, (-b + half) / a):
        if s >= row15[8]:
            return point + s * direction
    raise AssertionError("generator meets the Earth only upstream of the Moon")


def clearance(row8, x):
    row = np.asarray(row8, dtype=float)
    rel = np.asarray(x, dtype=float) - row[0:3]
    t = rel @ row[3:6]
    return row[6] + row[7] * t - np.linalg.norm(rel - t * row[3:6])


def envelope_objective(row15, before8, after8, theta):
    x = ground_point(row15, theta)
    return clearance(after8, x) - clearance(before8, x)


def sign_change_roots(f, lo, hi, samples):
    """Roots of f on [lo, hi] from a dense grid refined by brentq."""
    grid = np.linspace(lo, hi, samples)
    values = np.array([f(x) for x in grid])
    roots = []
    for i in np.nonzero(np.sign(values[1:]) != np.sign(values[:-1]))[0]:
        roots.append(optimize.brentq(f, grid[i], grid[i + 1], xtol=1e-15, rtol=1e-15))
    return roots


def circular_distance(a, b):
    d = (a - b) % TWO_PI
    return min(d, TWO_PI - d)


def basis_row(plane_point, axis, radius, slope, axis_projection, u, v):
    return [*plane_point, *axis, radius, slope, axis_projection, *u, *v]


def rotated_basis(u, v, phi):
    u, v = np.asarray(u, float), np.asarray(v, float)
    return list(u * math.cos(phi) + v * math.sin(phi)), list(-u * math.sin(phi) + v * math.cos(phi))


# ---------------------------------------------------------------- cones from DE421


class EclipseCones:
    """Penumbral cones of 2024-04-08 in ITRS: the axis runs from the Sun's centre
    through the Moon's; the generators are the tangents crossing between the Sun
    and Moon spheres (half-angle f, sin f = (R_sun + R_moon) / |Moon - Sun|), so the
    radius is R_moon / cos f at the Moon's centre and grows by tan f per km toward
    the Earth. plane_point is the axis point closest to the geocentre."""

    def __init__(self, ts, eph):
        from skyfield.framelib import itrs

        self._eph = eph
        self._ts = ts
        self._itrs = itrs

    def time(self, hour, minute, second=0.0):
        return self._ts.utc(2024, 4, 8, hour, minute, second)

    def rows(self, t):
        earth, sun, moon = self._eph["earth"], self._eph["sun"], self._eph["moon"]
        s = (sun - earth).at(t).frame_xyz(self._itrs).km
        m = (moon - earth).at(t).frame_xyz(self._itrs).km
        axis = (m - s) / np.linalg.norm(m - s)
        half_angle = math.asin((SUN_RADIUS_KM + MOON_RADIUS_KM) / np.linalg.norm(m - s))
        plane_point = m - (m @ axis) * axis
        moon_axial = (m - plane_point) @ axis
        radius = MOON_RADIUS_KM / math.cos(half_angle) - moon_axial * math.tan(half_angle)
        u = np.cross(axis, [0.0, 0.0, 1.0])
        u /= np.linalg.norm(u)
        v = np.cross(axis, u)
        row8 = [*plane_point, *axis, radius, math.tan(half_angle)]
        return row8, row8 + [moon_axial, *u, *v]

    def site(self, lat_deg, lon_deg):
        from skyfield.api import wgs84

        return list(wgs84.latlon(lat_deg, lon_deg).itrs_xyz.km)


@pytest.fixture(scope="module")
def cones(skyfield_de421):
    return EclipseCones(*skyfield_de421)


# Times of 2024-04-08 (UTC): the penumbra touches the Earth from about 15:42 to 20:52,
# greatest eclipse 18:17; in mid-eclipse every generator meets the ellipsoid.
PARTIAL_TIMES = [(16, 0), (17, 0), (19, 30), (20, 30)]


def lawful_arc_at(cones, hour, minute):
    _, row15 = cones.rows(cones.time(hour, minute))
    return row15, un.penumbral_lawful_azimuth_interval(row15), lambda t: half_chord_sq(row15, t)


@pytest.mark.parametrize("hour, minute", PARTIAL_TIMES, ids=lambda x: f"{x:02d}")
def test_partial_arc_limbs_are_sign_changes_of_the_half_chord(cones, hour, minute):
    row15, (lo, hi, full), f = lawful_arc_at(cones, hour, minute)
    assert full == 0.0
    assert lo < hi < lo + TWO_PI
    # Outside the arc the generators miss, inside they cut the ellipsoid.
    for limb, inward in ((lo, +1.0), (hi, -1.0)):
        assert f(limb - inward * 1e-6) < 0.0 < f(limb + inward * 1e-6)
        reference = optimize.brentq(f, limb - 1e-4, limb + 1e-4, xtol=1e-15, rtol=1e-15)
        assert limb == pytest.approx(reference, abs=1e-10 * RADIAN)
    # The arc holds the longest chord.
    grid = np.linspace(0.0, TWO_PI, 7201)
    best = grid[np.argmax([f(t) for t in grid])]
    assert (best - lo) % TWO_PI < hi - lo
    # The Moon's position plays no part in the arc.
    shifted = list(row15)
    shifted[8] = -7000.0
    assert un.penumbral_lawful_azimuth_interval(shifted) == [lo, hi, 0.0]


def test_full_circle_at_greatest_eclipse_starts_at_the_longest_chord(cones):
    _, (start, end, full), f = lawful_arc_at(cones, 18, 17)
    assert full == 1.0
    assert end == start + TWO_PI
    assert 0.0 <= start < TWO_PI
    grid = np.linspace(0.0, TWO_PI, 3601)
    values = np.array([f(t) for t in grid])
    assert values.min() > 0.0
    i = int(np.argmax(values))
    reference = optimize.minimize_scalar(lambda t: -f(t), bracket=(grid[i - 1], grid[i], grid[i + 1]), tol=1e-12).x
    assert circular_distance(start, reference) < 1e-5 * RADIAN


def assert_candidates_are_envelope_points(row15, before8, after8, candidates):
    azimuths = [c.azimuth_rad for c in candidates]
    assert azimuths == sorted(azimuths)
    for c in candidates:
        x = np.array(c.xyz_itrf_km)
        assert 0.0 <= c.azimuth_rad < TWO_PI
        # On the WGS-84 ellipsoid.
        assert (x[0] ** 2 + x[1] ** 2) / WGS84_A_KM**2 + x[2] ** 2 / WGS84_B_KM**2 == pytest.approx(1.0, abs=1e-13)
        # Equally deep in the cones before and after.
        assert clearance(before8, x) == pytest.approx(clearance(after8, x), abs=1e-9 * KM)
        # The point is where the generator at that azimuth lands.
        assert np.allclose(x, ground_point(row15, c.azimuth_rad), rtol=0.0, atol=1e-7)
        assert c.signed_half_chord_sq_km2 == pytest.approx(half_chord_sq(row15, c.azimuth_rad), rel=1e-9, abs=1e-3)
        # Geodetic coordinates agree with ERFA (WGS-84), the height is zero.
        elong, phi, height_m = erfa.gc2gd(1, x * 1000.0)
        assert c.latitude_deg == pytest.approx(math.degrees(phi), abs=1e-9 * DEG)
        assert c.longitude_deg == pytest.approx(math.degrees(elong), abs=1e-9 * DEG)
        assert abs(height_m) < 1e-5
        assert -180.0 <= c.longitude_deg < 180.0


@pytest.mark.parametrize(
    "hour, minute, expected_count",
    [
        pytest.param(17, 0, 1, id="17:00-southern-limit-only"),
        pytest.param(18, 17, 2, id="18:17-both-limits"),
        pytest.param(19, 30, 1, id="19:30"),
    ],
)
def test_envelope_candidates_of_2024_eclipse_match_numpy_roots(cones, hour, minute, expected_count):
    _, row15 = cones.rows(cones.time(hour, minute))
    before8, _ = cones.rows(cones.time(hour, minute - 1))
    after8, _ = cones.rows(cones.time(hour, minute + 1))
    candidates = un.penumbral_envelope_candidates(row15, before8, after8)
    assert_candidates_are_envelope_points(row15, before8, after8, candidates)

    lo, hi, full = un.penumbral_lawful_azimuth_interval(row15)
    if not full:  # the limb generators themselves are tangent; stay just inside
        lo, hi = lo + 1e-9, hi - 1e-9

    def f(t):
        return envelope_objective(row15, before8, after8, t)

    expected = sorted(r % TWO_PI for r in sign_change_roots(f, lo, hi, 4001))
    assert len(expected) == expected_count
    assert len(candidates) == expected_count
    for c, reference in zip(candidates, expected):
        assert circular_distance(c.azimuth_rad, reference) < 1e-9 * RADIAN


def test_clearance_scan_of_dallas_matches_numpy_table(cones):
    site = cones.site(32.7767, -96.7970)
    minutes = list(range(17 * 60 + 30, 19 * 60 + 51, 10))
    epochs, rows = [], []
    for m in minutes:
        t = cones.time(m // 60, m % 60)
        epochs.append(t.ut1)
        rows.append(cones.rows(t)[0])
    witness_t = cones.time(18, 42, 30.0)
    witness_row = cones.rows(witness_t)[0]

    samples = sorted(
        [(e, clearance(r, site)) for e, r in zip(epochs, rows)] + [(witness_t.ut1, clearance(witness_row, site))]
    )
    expected_max = max(c for _, c in samples)
    expected_brackets = [
        [samples[k - 1][0], samples[k][0], samples[k + 1][0]]
        for k in range(1, len(samples) - 1)
        if samples[k][1] >= samples[k - 1][1] and samples[k][1] >= samples[k + 1][1]
    ]
    # Dallas is deep in the penumbra near 18:40 UT; the witness is the peak sample.
    assert expected_brackets == [[epochs[7], witness_t.ut1, epochs[8]]]

    scanner = un.PenumbralClearanceScanner(epochs, rows)
    assert scanner.size == len(epochs)
    scan = scanner.scan(site, witness_t.ut1, witness_row)
    assert scan.sampled_maximum == pytest.approx(expected_max, abs=1e-9 * KM)
    assert scan.local_maximum_brackets == expected_brackets


# ---------------------------------------------------------------- synthetic cones

X_AXIS = (1.0, 0.0, 0.0)
Y_UNIT = (0.0, 1.0, 0.0)
Z_UNIT = (0.0, 0.0, 1.0)
FAR_MOON = -400000.0


def offset_cylinder_limb_cosine(offset_km, radius_km):
    """cos(theta) of the limb generators of a cylinder along x whose axis passes
    through (0, offset, 0): (offset + r cos)^2 / A^2 + r^2 sin^2 / B^2 = 1."""
    a2, b2 = WGS84_A_KM**2, WGS84_B_KM**2
    qa = radius_km**2 * (1.0 / a2 - 1.0 / b2)
    qb = 2.0 * offset_km * radius_km / a2
    qc = offset_km**2 / a2 + radius_km**2 / b2 - 1.0
    roots = np.roots([qa, qb, qc])
    return float(next(r.real for r in roots if abs(r.imag) == 0.0 and -1.0 <= r.real <= 1.0))


@pytest.mark.parametrize(
    "offset_km, radius_km",
    [
        pytest.param(5000.0, 3000.0, id="closed-form-offset-5000"),
        pytest.param(-4000.0, 3500.0, id="closed-form-offset-minus-4000"),
    ],
)
def test_offset_cylinder_arc_has_closed_form_limbs(offset_km, radius_km):
    row15 = basis_row((0.0, offset_km, 0.0), X_AXIS, radius_km, 0.0, FAR_MOON, Y_UNIT, Z_UNIT)
    lo, hi, full = un.penumbral_lawful_azimuth_interval(row15)
    alpha = math.acos(offset_cylinder_limb_cosine(offset_km, radius_km))
    # The generator nearest the geocentre (theta = pi for a positive offset, 0 for
    # a negative one) cuts the longest chord; the limbs lie symmetrically around it.
    centre = math.pi if offset_km > 0.0 else 0.0
    half_width = math.pi - alpha if offset_km > 0.0 else alpha
    assert full == 0.0
    assert hi - lo == pytest.approx(2.0 * half_width, abs=1e-10 * RADIAN)
    assert circular_distance(lo, centre - half_width) < 1e-10 * RADIAN
    assert circular_distance(hi, centre + half_width) < 1e-10 * RADIAN


def test_cone_around_the_geocentre_covers_the_whole_circle():
    row15 = basis_row((0.0, 0.0, 0.0), X_AXIS, 3000.0, 0.0046, FAR_MOON, Y_UNIT, Z_UNIT)
    start, end, full = un.penumbral_lawful_azimuth_interval(row15)
    # The longest chords lie in the equatorial plane (theta = 0 or pi); the first
    # whole-degree maximum is theta = 0, which the search refines.
    assert full == 1.0
    assert end == start + TWO_PI
    assert circular_distance(start, 0.0) < 1e-6 * RADIAN


def symmetric_cone(phi, shift_km=10.0):
    """A cone along x through the geocentre, its before and after copies moved by
    -/+shift along z: by symmetry the envelope roots are the generators in the
    equatorial plane, azimuths -phi and pi - phi for a basis turned by phi."""
    u, v = rotated_basis(Y_UNIT, Z_UNIT, phi)
    row15 = basis_row((0.0, 0.0, 0.0), X_AXIS, 3000.0, 0.0046, FAR_MOON, u, v)
    before8 = [0.0, 0.0, -shift_km, *X_AXIS, 3000.0, 0.0046]
    after8 = [0.0, 0.0, shift_km, *X_AXIS, 3000.0, 0.0046]
    return row15, before8, after8


def equatorial_ground_point(y_sign, radius, slope):
    """Near intersection of x -> (s, y_sign (radius + slope s), 0) with the
    equator circle of radius A: s^2 + (radius + slope s)^2 = A^2."""
    s = min(np.roots([1.0 + slope**2, 2.0 * radius * slope, radius**2 - WGS84_A_KM**2]).real)
    return np.array([s, y_sign * (radius + slope * s), 0.0])


# With a 1e-6 km shift the objective changes by only ~2e-6 km per radian, so every
# azimuth within ~5e-7 rad of a root meets the 1e-12 km root tolerance: roots are
# then recorded on both sides of the 0 / 2 pi seam and must merge into one.
@pytest.mark.parametrize(
    "phi, shift_km, azimuth_tolerance",
    [
        pytest.param(0.0, 10.0, 1e-9 * RADIAN, id="root-on-the-seam"),
        pytest.param(1e-7, 10.0, 1e-9 * RADIAN, id="root-just-below-2pi"),
        pytest.param(-1e-7, 10.0, 1e-9 * RADIAN, id="root-just-above-0"),
        pytest.param(2e-6, 10.0, 1e-9 * RADIAN, id="root-2e-6-below-2pi"),
        pytest.param(0.7, 10.0, 1e-9 * RADIAN, id="root-mid-circle"),
        pytest.param(0.0, 1e-6, 1e-6 * RADIAN, id="flat-root-on-the-seam"),
        pytest.param(1e-7, 1e-6, 1e-6 * RADIAN, id="flat-root-just-below-2pi"),
        pytest.param(-1e-7, 1e-6, 1e-6 * RADIAN, id="flat-root-just-above-0"),
        pytest.param(3e-7, 1e-6, 1e-6 * RADIAN, id="flat-root-3e-7-below-2pi"),
        pytest.param(-3e-7, 1e-6, 1e-6 * RADIAN, id="flat-root-3e-7-above-0"),
    ],
)
def test_symmetric_cone_has_two_closed_form_envelope_points(phi, shift_km, azimuth_tolerance):
    row15, before8, after8 = symmetric_cone(phi, shift_km)
    candidates = un.penumbral_envelope_candidates(row15, before8, after8)
    assert_candidates_are_envelope_points(row15, before8, after8, candidates)
    # Exactly two: a root found from both ends of the circle is one root.
    assert len(candidates) == 2
    by_side = sorted(candidates, key=lambda c: -c.xyz_itrf_km[1])
    position_tolerance = WGS84_A_KM * azimuth_tolerance
    for c, theta, y_sign in zip(by_side, (-phi, math.pi - phi), (1.0, -1.0)):
        assert circular_distance(c.azimuth_rad, theta) < azimuth_tolerance
        assert np.allclose(
            c.xyz_itrf_km,
            equatorial_ground_point(y_sign, 3000.0, 0.0046),
            rtol=0.0,
            atol=1e-6 * KM + position_tolerance,
        )
        assert c.latitude_deg == pytest.approx(0.0, abs=math.degrees(azimuth_tolerance))


@pytest.mark.parametrize("fraction", [0.05, 0.3, 0.5], ids=lambda f: f"at-{f}-of-a-grid-step")
@pytest.mark.parametrize(
    "depth_km, expected_count",
    [
        pytest.param(1e-3, 2, id="closed-form-pair-0.09-deg-apart"),
        pytest.param(1e-6, 2, id="closed-form-pair-0.003-deg-apart"),
        pytest.param(1e-9, 1, id="closed-form-pair-1.6e-6-rad-apart-merges"),
    ],
)
def test_root_pair_inside_one_grid_step(fraction, depth_km, expected_count):
    # The shadow is a cylinder of radius 3000 km along x through the geocentre, so
    # its ground points project onto the y-z plane as the circle of radius 3000.
    # The before and after cylinders (also along x) have their axes 1 km either
    # side of the point at distance 3000 - depth in direction psi: their
    # clearances are equal on the perpendicular bisector, a chord of that circle
    # at psi +/- acos((3000 - depth) / 3000). Both roots fall inside one
    # whole-degree grid step, where the grid ends see no sign change.
    psi = (100.0 + fraction) * math.radians(1.0)
    row15 = basis_row((0.0, 0.0, 0.0), X_AXIS, 3000.0, 0.0, FAR_MOON, Y_UNIT, Z_UNIT)
    direction = np.array([0.0, math.cos(psi), math.sin(psi)])
    after8 = [*((3000.0 - depth_km + 1.0) * direction), *X_AXIS, 500.0, 0.0]
    before8 = [*((3000.0 - depth_km - 1.0) * direction), *X_AXIS, 500.0, 0.0]
    candidates = un.penumbral_envelope_candidates(row15, before8, after8)
    assert_candidates_are_envelope_points(row15, before8, after8, candidates)
    half = math.acos((3000.0 - depth_km) / 3000.0)
    # Roots closer than 1e-4 degree are one root, the smaller azimuth kept.
    expected = [psi - half, psi + half][:expected_count]
    assert [c.azimuth_rad for c in candidates] == pytest.approx(expected, abs=1e-9 * RADIAN)


# ---------------------------------------------------------------- clearance scan table


def axial_row(clearance_km):
    """A cylinder along z through the origin: a site at the origin has clearance
    equal to the cone radius."""
    return [0.0, 0.0, 0.0, *Z_UNIT, clearance_km, 0.0]


ORIGIN = [0.0, 0.0, 0.0]


@pytest.mark.parametrize(
    "epochs, clearances, witness_epoch, witness_clearance, maximum, brackets",
    [
        pytest.param(
            [1.0, 2.0, 3.0, 4.0],
            [1.0, 3.0, 3.0, 1.0],
            2.0,
            50.0,
            3.0,
            [[1.0, 2.0, 3.0], [2.0, 3.0, 4.0]],
            id="hand-plateau-two-brackets-witness-ignored",
        ),
        pytest.param(
            [1.0, 2.0, 3.0, 4.0],
            [1.0, 2.0, 0.0, 4.0],
            2.5,
            5.0,
            5.0,
            [[2.0, 2.5, 3.0]],
            id="hand-witness-between-becomes-peak",
        ),
        pytest.param([1.0, 2.0, 3.0], [5.0, 4.0, 6.0], 1.5, 4.5, 6.0, [], id="hand-no-interior-maximum"),
        pytest.param(
            [1.0, 2.0, 3.0, 4.0, 5.0],
            [-3.0, -1.0, -2.0, -0.5, -4.0],
            5.0,
            9.0,
            -0.5,
            [[1.0, 2.0, 3.0], [3.0, 4.0, 5.0]],
            id="hand-outside-two-maxima-witness-on-last",
        ),
        pytest.param(
            [1.0, 2.0, 3.0], [2.0, 2.0, 2.0], 3.0, 0.0, 2.0, [[1.0, 2.0, 3.0]], id="hand-flat-witness-on-last"
        ),
        pytest.param(
            [1.0, 2.0, 3.0],
            [0.0, 1.0, 2.0],
            1.0 + 1e-9,
            7.0,
            7.0,
            [[1.0, 1.0 + 1e-9, 2.0]],
            id="hand-witness-just-after-first",
        ),
    ],
)
def test_clearance_scan_table(epochs, clearances, witness_epoch, witness_clearance, maximum, brackets):
    scanner = un.PenumbralClearanceScanner(epochs, [axial_row(c) for c in clearances])
    scan = scanner.scan(ORIGIN, witness_epoch, axial_row(witness_clearance))
    assert scan.sampled_maximum == maximum
    assert scan.local_maximum_brackets == brackets


def test_scanner_keeps_copies_of_its_inputs():
    epochs = [1.0, 2.0, 3.0]
    rows = [axial_row(1.0), axial_row(2.0), axial_row(1.0)]
    scanner = un.PenumbralClearanceScanner(epochs, rows)
    epochs[1] = 10.0
    rows[1][6] = 100.0
    assert scanner.size == 3
    scan = scanner.scan(ORIGIN, 2.0, axial_row(0.0))
    assert scan.sampled_maximum == 2.0
    assert scan.local_maximum_brackets == [[1.0, 2.0, 3.0]]


@pytest.mark.threads
def test_concurrent_calls_agree_with_serial_ones():
    # The calls release the interpreter lock; a shared scanner and the per-call
    # memo must give every thread the serial answer.
    from concurrent.futures import ThreadPoolExecutor

    cases = [symmetric_cone(phi) for phi in (0.0, 0.3, 0.7, 1.1, 2.0, 3.0)]
    scanner = un.PenumbralClearanceScanner([1.0, 2.0, 3.0, 4.0], [axial_row(c) for c in (1, 3, 2, 0)])

    def work(i):
        row15, before8, after8 = cases[i % len(cases)]
        arc = un.penumbral_lawful_azimuth_interval(row15)
        azimuths = [c.azimuth_rad for c in un.penumbral_envelope_candidates(row15, before8, after8)]
        scan = scanner.scan(ORIGIN, 1.5 + (i % 3), axial_row(float(i % 5)))
        return arc, azimuths, scan.sampled_maximum, scan.local_maximum_brackets

    serial = [work(i) for i in range(24)]
    with ThreadPoolExecutor(max_workers=4) as pool:
        assert list(pool.map(work, range(24))) == serial


# ---------------------------------------------------------------- error tables

NAN = float("nan")
INF = float("inf")
BASE15 = basis_row((0.0, 0.0, 0.0), X_AXIS, 3000.0, 0.0046, FAR_MOON, Y_UNIT, Z_UNIT)
BASE8 = BASE15[:8]


def modified(row, **changes):
    out = list(row)
    for index, value in changes.items():
        out[int(index[1:])] = value
    return out


ROW8_ERRORS = [
    pytest.param({"i0": NAN}, "penumbral shadow plane point must be finite", id="plane-point-nan"),
    pytest.param(
        {"i2": INF, "i3": 2.0}, "penumbral shadow plane point must be finite", id="plane-point-inf-before-axis"
    ),
    pytest.param({"i4": NAN}, "penumbral shadow axis must be finite", id="axis-nan"),
    pytest.param({"i3": 1.0 + 1e-11}, "penumbral shadow axis must be unit length", id="axis-long"),
    pytest.param({"i3": 1e200}, "penumbral shadow axis must be unit length", id="axis-square-overflows"),
    pytest.param({"i6": NAN}, "penumbral shadow cone terms must be finite", id="radius-nan"),
    pytest.param({"i7": -INF}, "penumbral shadow cone terms must be finite", id="slope-inf"),
]

EPS_TILT = 1e-11
ROW15_ERRORS = ROW8_ERRORS + [
    pytest.param({"i8": NAN}, "penumbral shadow axis projection must be finite", id="projection-nan"),
    pytest.param({"i10": INF}, "penumbral shadow basis must be finite", id="u-inf"),
    pytest.param({"i10": math.sqrt(1.0 + 4e-12)}, "penumbral shadow basis must be unit length", id="u-norm-sq-1+4e-12"),
    pytest.param(
        {"i9": math.sin(EPS_TILT), "i10": math.cos(EPS_TILT)},
        "penumbral shadow basis must be axis-orthogonal",
        id="u-tilted-1e-11",
    ),
    pytest.param({"i13": NAN}, "penumbral shadow basis must be finite", id="v-nan"),
    pytest.param({"i14": 0.999}, "penumbral shadow basis must be unit length", id="v-short"),
    pytest.param(
        {"i12": math.sin(EPS_TILT), "i14": math.cos(EPS_TILT)},
        "penumbral shadow basis must be axis-orthogonal",
        id="v-tilted-1e-11",
    ),
    pytest.param(
        {"i13": math.sin(EPS_TILT), "i14": math.cos(EPS_TILT)},
        "penumbral shadow basis must be orthogonal",
        id="u-v-skew-1e-11",
    ),
    pytest.param(
        {"i8": NAN, "i10": 2.0}, "penumbral shadow axis projection must be finite", id="projection-before-basis"
    ),
    pytest.param({"i10": 2.0, "i13": 1.0}, "penumbral shadow basis must be unit length", id="u-before-v"),
]


@pytest.mark.parametrize("changes, message", ROW15_ERRORS)
@pytest.mark.parametrize("function", ["lawful", "envelope"])
def test_basis_row_validation_messages(function, changes, message):
    row = modified(BASE15, **changes)
    with pytest.raises(ValueError) as excinfo:
        if function == "lawful":
            un.penumbral_lawful_azimuth_interval(row)
        else:
            # The basis row is checked before the two cone rows.
            un.penumbral_envelope_candidates(row, modified(BASE8, i0=NAN), modified(BASE8, i0=NAN))
    assert str(excinfo.value) == message


def test_basis_unit_length_tolerance_admits_5e_13():
    row = modified(BASE15, i10=math.sqrt(1.0 + 5e-13))
    start, end, full = un.penumbral_lawful_azimuth_interval(row)
    assert full == 1.0


def _envelope_before(row8):
    un.penumbral_envelope_candidates(BASE15, row8, modified(BASE8, i0=NAN))


def _envelope_after(row8):
    un.penumbral_envelope_candidates(BASE15, BASE8, row8)


def _scanner_row(row8):
    un.PenumbralClearanceScanner([1.0, 2.0, 3.0], [BASE8, BASE8, row8])


def _scan_witness(row8):
    # The witness row is checked even when its epoch is a stored one.
    un.PenumbralClearanceScanner([1.0, 2.0, 3.0], [BASE8] * 3).scan(ORIGIN, 2.0, row8)


@pytest.mark.parametrize("changes, message", ROW8_ERRORS)
@pytest.mark.parametrize(
    "entry", [_envelope_before, _envelope_after, _scanner_row, _scan_witness], ids=lambda f: f.__name__.lstrip("_")
)
def test_cone_row_validation_messages(entry, changes, message):
    with pytest.raises(ValueError) as excinfo:
        entry(modified(BASE8, **changes))
    assert str(excinfo.value) == message


SCANNER_MESSAGE = "penumbral clearance scanner requires at least three paired epochs and shadows"


@pytest.mark.parametrize(
    "epochs, rows, message",
    [
        pytest.param([1.0, 2.0], [BASE8] * 2, SCANNER_MESSAGE, id="two-epochs"),
        pytest.param([1.0, 2.0, 3.0], [BASE8] * 2, SCANNER_MESSAGE, id="three-epochs-two-rows"),
        pytest.param([1.0, 2.0, 3.0], [BASE8] * 4, SCANNER_MESSAGE, id="three-epochs-four-rows"),
        pytest.param([NAN, 2.0, 3.0], [BASE8] * 3, "penumbral clearance epochs must be finite", id="first-epoch-nan"),
        pytest.param([1.0, INF, 3.0], [BASE8] * 3, "penumbral clearance epochs must be finite", id="second-epoch-inf"),
        pytest.param(
            [1.0, 2.0, 2.0], [BASE8] * 3, "penumbral clearance epochs must be strictly increasing", id="repeated-epoch"
        ),
        pytest.param(
            [1.0, 3.0, 2.0],
            [BASE8] * 3,
            "penumbral clearance epochs must be strictly increasing",
            id="decreasing-epoch",
        ),
        pytest.param(
            [1.0, NAN, 3.0],
            [modified(BASE8, i0=NAN)] + [BASE8] * 2,
            "penumbral shadow plane point must be finite",
            id="row-0-before-epoch-1",
        ),
        pytest.param(
            [1.0, 2.0, 2.0],
            [BASE8] * 2 + [modified(BASE8, i0=NAN)],
            "penumbral clearance epochs must be strictly increasing",
            id="epoch-2-before-row-2",
        ),
    ],
)
def test_scanner_construction_messages(epochs, rows, message):
    with pytest.raises(ValueError) as excinfo:
        un.PenumbralClearanceScanner(epochs, rows)
    assert str(excinfo.value) == message


@pytest.mark.parametrize(
    "site, witness_epoch, witness_row, message",
    [
        pytest.param([0.0, NAN, 0.0], 2.0, BASE8, "penumbral clearance site must be finite", id="site-nan"),
        pytest.param([0.0, 0.0, INF], NAN, BASE8, "penumbral clearance site must be finite", id="site-before-epoch"),
        pytest.param(ORIGIN, NAN, BASE8, "penumbral clearance witness epoch must be finite", id="epoch-nan"),
        pytest.param(
            ORIGIN,
            0.5,
            BASE8,
            "penumbral clearance witness epoch must lie inside the scanner interval",
            id="epoch-before-first",
        ),
        pytest.param(
            ORIGIN,
            3.0 + 1e-9,
            BASE8,
            "penumbral clearance witness epoch must lie inside the scanner interval",
            id="epoch-after-last",
        ),
        pytest.param(
            ORIGIN,
            4.0,
            modified(BASE8, i0=NAN),
            "penumbral clearance witness epoch must lie inside the scanner interval",
            id="epoch-before-witness-row",
        ),
    ],
)
def test_scan_messages(site, witness_epoch, witness_row, message):
    scanner = un.PenumbralClearanceScanner([1.0, 2.0, 3.0], [BASE8] * 3)
    with pytest.raises(ValueError) as excinfo:
        scanner.scan(site, witness_epoch, witness_row)
    assert str(excinfo.value) == message


MISSING_CONE = basis_row((0.0, 20000.0, 0.0), X_AXIS, 3000.0, 0.0, FAR_MOON, Y_UNIT, Z_UNIT)
BOTH = ("lawful", "envelope")


@pytest.mark.parametrize(
    "row15, before8, after8, functions, message",
    [
        pytest.param(
            MISSING_CONE, BASE8, BASE8, BOTH, "penumbral cone has no strict WGS-84 intersection", id="cone-misses-earth"
        ),
        pytest.param(
            modified(BASE15, i7=1e200),
            BASE8,
            BASE8,
            BOTH,
            "ellipsoid-intersection line has no finite direction",
            id="slope-overflows-direction",
        ),
        pytest.param(
            modified(BASE15, i0=1e160),
            BASE8,
            BASE8,
            BOTH,
            "penumbral azimuth objective must remain finite",
            id="plane-point-overflows-chord",
        ),
        pytest.param(
            modified(BASE15, i8=-7000.0),
            BASE8,
            BASE8,
            ("envelope",),
            "penumbral generator has no physical Earth intersection beyond the Moon",
            id="earth-within-a-lunar-radius-of-the-moon",
        ),
        pytest.param(
            modified(BASE15, i8=20000.0),
            BASE8,
            BASE8,
            ("envelope",),
            "penumbral envelope root escaped its cone arc",
            id="moon-downstream-of-earth",
        ),
        pytest.param(
            BASE15,
            modified(BASE8, i6=-1.7e308),
            modified(BASE8, i6=1.7e308),
            ("envelope",),
            "azimuth root objective must remain finite",
            id="clearance-difference-overflows",
        ),
    ],
)
def test_geometric_failures_raise_arithmetic_error(row15, before8, after8, functions, message):
    for function in functions:
        with pytest.raises(ArithmeticError) as excinfo:
            if function == "lawful":
                un.penumbral_lawful_azimuth_interval(row15)
            else:
                un.penumbral_envelope_candidates(row15, before8, after8)
        assert type(excinfo.value) is ArithmeticError
        assert not isinstance(excinfo.value, RuntimeError)
        assert str(excinfo.value) == message
    if "lawful" not in functions:
        # The arc itself ignores the Moon's position and the two cone rows.
        assert un.penumbral_lawful_azimuth_interval(row15)[2] == 1.0


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda: un.penumbral_lawful_azimuth_interval(BASE15[:14]), id="basis-row-14"),
        pytest.param(lambda: un.penumbral_lawful_azimuth_interval(BASE15 + [0.0]), id="basis-row-16"),
        pytest.param(lambda: un.penumbral_envelope_candidates(BASE15, BASE8[:7], BASE8), id="before-row-7"),
        pytest.param(lambda: un.penumbral_envelope_candidates(BASE15, BASE8, BASE15), id="after-row-15"),
        pytest.param(
            lambda: un.PenumbralClearanceScanner([1.0, 2.0, 3.0], [BASE8, BASE8, BASE15]), id="scanner-row-15"
        ),
        pytest.param(
            lambda: un.PenumbralClearanceScanner([1.0, 2.0, 3.0], [BASE8] * 3).scan([0.0, 0.0], 2.0, BASE8), id="site-2"
        ),
        pytest.param(
            lambda: un.PenumbralClearanceScanner([1.0, 2.0, 3.0], [BASE8] * 3).scan(ORIGIN, 2.0, BASE8 + [1.0]),
            id="witness-row-9",
        ),
    ],
)
def test_wrong_fixed_lengths_are_type_errors(call):
    with pytest.raises(TypeError):
        call()


def test_records_have_no_python_constructor_and_read_only_fields():
    with pytest.raises(TypeError):
        un.PenumbralEnvelopeCandidate()
    with pytest.raises(TypeError):
        un.PenumbralClearanceScan()
    row15, before8, after8 = symmetric_cone(0.7)
    candidate = un.penumbral_envelope_candidates(row15, before8, after8)[0]
    for name in ("azimuth_rad", "xyz_itrf_km", "latitude_deg", "longitude_deg", "signed_half_chord_sq_km2"):
        with pytest.raises(AttributeError):
            setattr(candidate, name, 0.0)
    scan = un.PenumbralClearanceScanner([1.0, 2.0, 3.0], [BASE8] * 3).scan(ORIGIN, 2.0, BASE8)
    for name in ("sampled_maximum", "local_maximum_brackets"):
        with pytest.raises(AttributeError):
            setattr(scan, name, 0.0)
    with pytest.raises(AttributeError):
        un.PenumbralClearanceScanner([1.0, 2.0, 3.0], [BASE8] * 3).size = 4
