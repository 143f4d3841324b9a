"""NativePlanetaryEvaluator: apparent places on DE421 against an independent pipeline (jplephem states,
a light-time loop, ERFA's eraLd and eraAb, ERFA's IAU 2006/2000A rotation of date), the longitude speed
against a numerical derivative, degenerate geometry on kernels written by spiceypy, and the error table.
"""

import gc
import threading

import erfa
import numpy as np
import pytest
import spiceypy

import _ulvex_native as un

from support.planetary_routes import (
    BODIES,
    BODY_PAIRS,
    EARTH_PAIRS,
    JUPITER_SATURN_CONJUNCTION_EPOCH,
    PUBLIC_PAIRS,
    SOLAR_DISC_EPOCHS,
    SOLAR_LIMB_EPOCHS,
    route_specs,
)
from support.units import KM, MAS, UAS

C_KM_PER_DAY = 25902068371.199997
AU_KM = 149597870.7
SUN_PARAMETER_KM = 2.95325008
# (name, 2GM/c^2 in km, limiter of 1 + q.e as in SOFA's iauLdn notes)
DEFLECTORS = {"Sun": (2.95325008, 6e-6), "Jupiter": (0.00282, 3e-9), "Saturn": (0.000838, 3e-10)}
DEFLECTED_BY = {
    "Sun": (),
    "Moon": (),
    "Jupiter": ("Sun", "Saturn"),
    "Saturn": ("Sun", "Jupiter"),
}
ALL_DEFLECTORS = ("Sun", "Jupiter", "Saturn")
IDENTITY = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]

# DE421, 1900-2050: random epochs plus bodies grazing the solar limb, seen through the solar disc
# (where the deflection limiter acts) and Saturn beside Jupiter.
NAMED_EPOCHS = SOLAR_LIMB_EPOCHS + SOLAR_DISC_EPOCHS + (JUPITER_SATURN_CONJUNCTION_EPOCH,)
EPOCHS = np.concatenate([np.sort(np.random.default_rng(421).uniform(2415020.5, 2469807.5, 300)), NAMED_EPOCHS])


@pytest.fixture(scope="module")
def de421(de421_path, de421_jpl):
    handle = un.open_spk_kernel(de421_path)
    public, body_specs = route_specs(handle.catalog())
    yield un.NativePlanetaryEvaluator(handle), public, body_specs, de421_jpl
    handle.close()


def _position(spk, pairs, t, t2=0.0):
    return sum(spk[centre, target].compute(t, t2) for target, centre in pairs)


def _state(spk, pairs, t):
    parts = [spk[centre, target].compute_and_differentiate(t) for target, centre in pairs]
    return sum(p for p, _ in parts), sum(v for _, v in parts)


def _ecliptic(v, eps_rad):
    c, s = np.cos(eps_rad), np.sin(eps_rad)
    return np.array([v[0], c * v[1] + s * v[2], c * v[2] - s * v[1]])


def _aberrate(p, velocity_km_per_day, library_form):
    beta = velocity_km_per_day / C_KM_PER_DAY
    inverse_gamma = np.sqrt(1.0 - beta @ beta)
    # An infinite Sun distance drops eraAb's gravitational term. eraAb with beta / gamma and
    # bm1 = 1 / gamma is exactly the special-relativistic form u + beta (1 + u.beta / (gamma + 1))
    # the library uses; eraAb's own form differs from it by (1 - 1/gamma) beta, about 0.1 uas.
    if library_form:
        return erfa.ab(p, beta * inverse_gamma, 1e30, inverse_gamma)
    return erfa.ab(p, beta, 1e30, inverse_gamma)


def reference_places(spk, t, rotation, eps_rad, library_aberration=True):
    """{body: (lon_deg, lat_deg, distance_km)} from jplephem, eraLd and eraAb."""
    earth, earth_velocity = _state(spk, EARTH_PAIRS, t)
    geometric = {b: _state(spk, BODY_PAIRS[b], t)[0] - earth for b in BODIES}
    tau = {b: np.linalg.norm(geometric[b]) / C_KM_PER_DAY for b in BODIES}
    for _ in range(3):
        retarded = {b: _position(spk, BODY_PAIRS[b], t, -tau[b]) - earth for b in BODIES}
        new_tau = {b: np.linalg.norm(retarded[b]) / C_KM_PER_DAY for b in BODIES}
        if all(abs(new_tau[b] - tau[b]) < 1e-14 for b in BODIES):
            break
        tau = new_tau
    places = {}
    for body in BODIES:
        g = retarded[body]
        length = np.linalg.norm(g)
        p = g / length
        for name in DEFLECTED_BY.get(body, ALL_DEFLECTORS):
            parameter_km, limiter = DEFLECTORS[name]
            d = geometric[name]
            distance = np.linalg.norm(d)
            if (d / distance) @ p < -0.9999999:
                continue
            q = (g - d) / np.linalg.norm(g - d)
            p = erfa.ld(parameter_km / SUN_PARAMETER_KM, p, q, -d / distance, distance / AU_KM, limiter)
            p = p / np.linalg.norm(p)
        p = _aberrate(p, earth_velocity, library_aberration)
        x, y, z = _ecliptic(np.asarray(rotation) @ (p * length), eps_rad)
        r = np.sqrt(x * x + y * y + z * z)
        places[body] = (np.degrees(np.arctan2(y, x)) % 360.0, np.degrees(np.arcsin(z / r)), r)
    return places


def _frame_of_date(t):
    eps = erfa.obl06(t, 0.0) + erfa.nut06a(t, 0.0)[1]
    return erfa.pnm06a(t, 0.0), eps


def _kernel_frame(t):
    return np.array(IDENTITY), 0.0


def _longitude_difference_deg(a, b):
    return (a - b + 180.0) % 360.0 - 180.0


@pytest.mark.parametrize(
    "frame, library_aberration, angle_tol, relative_distance_tol",
    [
        pytest.param(_frame_of_date, True, 0.01 * UAS, 1e-14, id="equator-ecliptic-of-date-erfa-pnm06a-obl06-ld-ab"),
        pytest.param(_kernel_frame, True, 0.01 * UAS, 1e-14, id="kernel-frame-ra-dec-erfa-ld-ab"),
        pytest.param(_frame_of_date, False, 0.2 * UAS, 1e-14, id="ecliptic-of-date-erfa-ab-own-relativistic-form"),
    ],
)
def test_apparent_places_match_independent_pipeline(de421, frame, library_aberration, angle_tol, relative_distance_tol):
    evaluator, public, body_specs, spk = de421
    worst = {b: [0.0, 0.0, 0.0] for b in BODIES}
    for t in EPOCHS:
        rotation, eps = frame(t)
        result = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
            list(BODIES), public, body_specs, t, np.degrees(eps), rotation.tolist()
        )
        expected = reference_places(spk, t, rotation, eps, library_aberration)
        assert [row[0] for row in result] == list(BODIES)
        for name, lon, lat, dist, speed, retrograde in result:
            ref_lon, ref_lat, ref_dist = expected[name]
            assert 0.0 <= lon < 360.0
            assert retrograde == (speed < 0.0)
            w = worst[name]
            w[0] = max(w[0], abs(_longitude_difference_deg(lon, ref_lon)) * np.cos(np.radians(lat)))
            w[1] = max(w[1], abs(lat - ref_lat))
            w[2] = max(w[2], abs(dist - ref_dist) / ref_dist)
    bad = {
        b: w
        for b, w in worst.items()
        if not (w[0] <= angle_tol and w[1] <= angle_tol and w[2] <= relative_distance_tol)
    }
    assert not bad, {b: (w[0] / UAS, w[1] / UAS, w[2]) for b, w in bad.items()}


def _geometric_ecliptic_longitude_deg(spk, pairs, t, dt, eps_rad):
    earth = _position(spk, EARTH_PAIRS, t, dt)
    x, y, _ = _ecliptic(_position(spk, pairs, t, dt) - earth, eps_rad)
    return np.degrees(np.arctan2(y, x))


def test_longitude_speed_is_derivative_of_geometric_ecliptic_longitude(de421):
    """Richardson-extrapolated central differences (h = 1e-3 and 2e-3 day, two-part epochs) of the
    geometric longitude in the ecliptic of the given obliquity in the kernel frame: neither light time
    nor the rotation of date enter it."""
    evaluator, public, body_specs, spk = de421

    def central(pairs, t, h, eps):
        return _longitude_difference_deg(
            _geometric_ecliptic_longitude_deg(spk, pairs, t, h, eps),
            _geometric_ecliptic_longitude_deg(spk, pairs, t, -h, eps),
        ) / (2 * h)

    for t in EPOCHS[::6]:
        rotation, eps = _frame_of_date(t)
        result = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
            list(BODIES), public, body_specs, t, np.degrees(eps), rotation.tolist()
        )
        unrotated = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
            list(BODIES), public, body_specs, t, np.degrees(eps), IDENTITY
        )
        for (name, _, _, _, speed, retrograde), other in zip(result, unrotated):
            pairs = BODY_PAIRS[name]
            numeric = (4.0 * central(pairs, t, 1e-3, eps) - central(pairs, t, 2e-3, eps)) / 3.0
            assert speed == pytest.approx(numeric, abs=1e-8), (name, t)
            assert other[4] == speed
            assert retrograde == (speed < 0.0)


def test_retrograde_flags_follow_the_stations_of_mars_2020(de421):
    """Mars was stationary on 2020-09-09 and 2020-11-14 (to the day): retrograde between."""
    evaluator, public, body_specs, _ = de421
    flags = {}
    for jd in (2459090.5, 2459110.5, 2459140.5, 2459160.5, 2459175.5):
        (row,) = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
            ["Mars"], public, body_specs, jd, 23.44, IDENTITY
        )
        flags[jd] = row[5]
    assert flags == {2459090.5: False, 2459110.5: True, 2459140.5: True, 2459160.5: True, 2459175.5: False}


def test_bodies_are_reported_in_request_order_with_repeats(de421):
    evaluator, public, body_specs, _ = de421
    t = 2451545.0
    full = {
        row[0]: row
        for row in evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
            list(BODIES), public, body_specs, t, 23.4, IDENTITY
        )
    }
    request = ["Saturn", "Moon", "Saturn", "Sun"]
    rows = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(request, public, body_specs, t, 23.4, IDENTITY)
    assert [r[0] for r in rows] == request
    for row in rows:
        reference = full[row[0]]
        assert row[1:5] == pytest.approx(reference[1:5], rel=1e-15, abs=1e-12) and row[5] == reference[5]


def test_spec_forms_and_empty_request(de421):
    """Lists and tuples are the same spec; an empty request still evaluates the public specs."""
    evaluator, public, body_specs, _ = de421
    t = 2455000.5
    as_tuples = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
        ["Venus"], [tuple(s) for s in public], {"Venus": [tuple(s) for s in body_specs["Venus"]]}, t, 23.4, IDENTITY
    )
    as_lists = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
        ["Venus"],
        iter([list(s) for s in public]),
        {"Venus": (list(s) for s in body_specs["Venus"])},
        t,
        23.4,
        (IDENTITY[0], tuple(IDENTITY[1]), np.array(IDENTITY[2])),
    )
    assert as_lists == as_tuples
    assert evaluator.evaluate_all_planets_apparent_geocentric_ecliptic([], public, {}, t, 23.4, IDENTITY) == []
    with pytest.raises(ValueError, match="^SPK evaluator epoch is outside descriptor coverage$"):
        evaluator.evaluate_all_planets_apparent_geocentric_ecliptic([], public, {}, 2400000.5, 23.4, IDENTITY)


@pytest.mark.threads
def test_evaluator_keeps_its_handle_and_serves_threads(de421_path):
    handle = un.open_spk_kernel(de421_path)
    public, body_specs = route_specs(handle.catalog())
    evaluator = un.NativePlanetaryEvaluator(handle)
    del handle
    gc.collect()
    epochs = EPOCHS[:40]
    serial = [
        evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(list(BODIES), public, body_specs, t, 23.4, IDENTITY)
        for t in epochs
    ]
    results = [None] * 4

    def work(k):
        results[k] = [
            evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
                list(BODIES), public, body_specs, t, 23.4, IDENTITY
            )
            for t in epochs
        ]

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    assert all(r == serial for r in results)


def _route_variants(catalog):
    """Route tables for one kernel that give different places: DE421's own, Mars routed as Jupiter,
    and the Sun routed as Mercury with the public specs in reverse order."""
    public, body_specs = route_specs(catalog)
    return [
        (public, body_specs),
        (public, dict(body_specs, Mars=body_specs["Jupiter"])),
        (public[::-1], dict(body_specs, Sun=body_specs["Mercury"])),
    ]


@pytest.mark.threads
def test_one_evaluator_given_route_tables_in_turn(de421_path):
    """Calls alternating between route tables, from one thread and from several at once, answer as
    an evaluator seeing each table for the first time; a close after calls fails the next one."""
    handle = un.open_spk_kernel(de421_path)
    variants = _route_variants(handle.catalog())
    epochs = EPOCHS[:12]

    def places(evaluator, variant, t):
        public, body_specs = variants[variant]
        return evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
            list(BODIES), public, body_specs, t, 23.4, IDENTITY
        )

    fresh = {(v, t): places(un.NativePlanetaryEvaluator(handle), v, t) for v in range(3) for t in epochs}
    assert fresh[0, epochs[0]] != fresh[1, epochs[0]] != fresh[2, epochs[0]]
    shared = un.NativePlanetaryEvaluator(handle)
    order = [(v, t) for t in epochs for v in (0, 1, 1, 2, 0, 2)]
    assert [places(shared, v, t) for v, t in order] == [fresh[k] for k in order]

    results = [None] * 4

    def work(k):
        results[k] = [places(shared, (v + k) % 3, t) for v, t in order]

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    for k, got in enumerate(results):
        assert got == [fresh[(v + k) % 3, t] for v, t in order]

    handle.close()
    with pytest.raises(RuntimeError, match="^native SPK kernel handle is closed$"):
        places(shared, 0, epochs[0])


def test_segment_cache_smaller_than_the_route_table(de421, de421_path, monkeypatch):
    """With room for two segments the handle evicts during the lookups; the call keeps what it loaded."""
    evaluator, public, body_specs, _ = de421
    monkeypatch.setenv("ULVEX_NATIVE_SEGMENT_CACHE_MAX", "2")
    small = un.open_spk_kernel(de421_path)
    assert small.segment_cache_limit() == 2
    args = (list(BODIES), public, body_specs, 2440000.5, 23.44, IDENTITY)
    assert un.NativePlanetaryEvaluator(small).evaluate_all_planets_apparent_geocentric_ecliptic(
        *args
    ) == evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(*args)
    assert small.segment_cache_size() == 2


# ---- Degenerate geometry on kernels written by spiceypy: one constant type 2 segment per public pair.


def _write_static_kernel(path, positions):
    handle = spiceypy.spkopn(str(path), "static", 0)
    for target, centre in PUBLIC_PAIRS:
        x, y, z = positions.get((target, centre), (0.0, 0.0, 0.0))
        spiceypy.spkw02(handle, target, centre, "J2000", -1e8, 1e8, "static", 2e8, 1, 1, [x, 0.0, y, 0.0, z, 0.0], -1e8)
    spiceypy.spkcls(handle)
    kernel = un.open_spk_kernel(str(path))
    public, body_specs = route_specs(kernel.catalog())
    return un.NativePlanetaryEvaluator(kernel), public, body_specs


@pytest.mark.parametrize(
    "sun_position_km, expected_lon, expected_lat, tol",
    [
        pytest.param((0.0, 0.0, 1.0e8), 0.0, 90.0, 1e-9, id="pole-axis-closed-form"),
        pytest.param((1.0e8, -1.0e-9, 0.0), 0.0, 0.0, 1e-9, id="hair-below-zero-longitude-closed-form"),
        pytest.param((-1.0e8, 0.0, 0.0), 180.0, 0.0, 1e-9, id="negative-x-axis-closed-form"),
    ],
)
def test_static_geometry(tmp_path, sun_position_km, expected_lon, expected_lat, tol):
    evaluator, public, body_specs = _write_static_kernel(tmp_path / "static.bsp", {(10, 0): sun_position_km})
    ((name, lon, lat, dist, speed, retrograde),) = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
        ["Sun"], public, body_specs, 2451545.0, 0.0, IDENTITY
    )
    assert 0.0 <= lon < 360.0
    assert abs(_longitude_difference_deg(lon, expected_lon)) <= tol
    assert lat == pytest.approx(expected_lat, abs=tol)
    assert dist == pytest.approx(1.0e8, abs=1e-6 * KM)
    assert speed == 0.0 and retrograde is False


def test_zero_vector_and_coincident_deflector(tmp_path):
    """The Moon at the geocentre has no direction; Mars placed at Jupiter is not deflected by it (the
    finite-distance form has no deflector-to-body direction there) and stays finite."""
    evaluator, public, body_specs = _write_static_kernel(
        tmp_path / "static.bsp", {(4, 0): (3.0e8, 4.0e8, 0.0), (5, 0): (3.0e8, 4.0e8, 0.0), (10, 0): (1.0e8, 0, 0)}
    )
    ((_, lon, lat, dist, speed, _),) = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
        ["Mars"], public, body_specs, 2451545.0, 0.0, IDENTITY
    )
    sun_only = reference_sun_deflection_deg(np.array([3.0e8, 4.0e8, 0.0]), np.array([1.0e8, 0.0, 0.0]))
    assert lon == pytest.approx(sun_only, abs=0.001 * MAS)
    assert lat == 0.0 and dist == pytest.approx(5.0e8, abs=1e-6 * KM) and speed == 0.0
    with pytest.raises(RuntimeError, match="^native planetary evaluator received a zero-magnitude equatorial vector$"):
        evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
            ["Moon"], public, body_specs, 2451545.0, 0.0, IDENTITY
        )


def _write_moving_earth_kernel(path, data_type):
    """The Sun fixed at 1 au on +x, the Earth crossing the origin at 30 km/s along +y at J2000."""
    first, last = -1e8, 1e8
    speed_km_s, half_span = 30.0, (last - first) / 2
    handle = spiceypy.spkopn(str(path), "moving", 0)
    for target, centre in PUBLIC_PAIRS:
        x = 1.0 * AU_KM if (target, centre) == (10, 0) else 0.0
        y_slope = speed_km_s * half_span if (target, centre) == (3, 0) else 0.0
        if data_type == 2:
            spiceypy.spkw02(
                handle,
                target,
                centre,
                "J2000",
                first,
                last,
                "moving",
                last - first,
                1,
                1,
                [x, 0.0, 0.0, y_slope, 0.0, 0.0],
                first,
            )
        else:
            spiceypy.spkw03(
                handle,
                target,
                centre,
                "J2000",
                first,
                last,
                "moving",
                last - first,
                1,
                1,
                [x, 0.0, 0.0, y_slope, 0.0, 0.0, 0.0, 0.0, y_slope / half_span, 0.0, 0.0, 0.0],
                first,
            )
    spiceypy.spkcls(handle)
    kernel = un.open_spk_kernel(str(path))
    public, body_specs = route_specs(kernel.catalog())
    return un.NativePlanetaryEvaluator(kernel), public, body_specs


@pytest.mark.parametrize("data_type", [2, 3])
def test_velocity_units_of_type_2_and_type_3_segments(tmp_path, data_type):
    """The Sun seen from an Earth moving at beta = 30 / 299792.458 across the line of sight is displaced
    by atan(beta) towards the motion (the relativistic form at right angles); its geometric longitude
    moves at -v / r rad/day. Type 3 velocity columns (km/s) enter in km/day like type 2 derivatives."""
    evaluator, public, body_specs = _write_moving_earth_kernel(tmp_path / f"moving{data_type}.bsp", data_type)
    ((_, lon, lat, dist, speed, retrograde),) = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
        ["Sun"], public, body_specs, 2451545.0, 0.0, IDENTITY
    )
    assert lon == pytest.approx(np.degrees(np.arctan(30.0 / 299792.458)), abs=1 * UAS)
    assert lat == 0.0 and dist == pytest.approx(AU_KM, rel=1e-15)
    assert speed == pytest.approx(-np.degrees(30.0 * 86400.0 / AU_KM), rel=1e-12) and retrograde is True


def reference_sun_deflection_deg(g, sun):
    """Longitude (deg) of g deflected by the Sun alone (eraLd), observer at rest at the origin."""
    e = -sun / np.linalg.norm(sun)
    q = (g - sun) / np.linalg.norm(g - sun)
    p = erfa.ld(1.0, g / np.linalg.norm(g), q, e, np.linalg.norm(sun) / AU_KM, 6e-6)
    return np.degrees(np.arctan2(p[1], p[0])) % 360.0


# ---- Error table.


def _call(evaluator, public, body_specs, bodies=("Mars",), epoch=2451545.0, rotation=IDENTITY):
    return evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
        list(bodies), public, body_specs, epoch, 23.4, rotation
    )


ERROR_CASES = [
    (
        "13-public-specs",
        lambda p, b: (p[:13], b, ("Earth",), IDENTITY),
        RuntimeError,
        "admitted planetary evaluator requires 14 public route specs",
    ),
    (
        "15-public-specs-bad-route",
        lambda p, b: (p + [p[0]], {"Mars": [(1, 2, 2)]}, ("Mars",), IDENTITY),
        RuntimeError,
        "admitted planetary evaluator requires 14 public route specs",
    ),
    (
        "2-item-public-spec",
        lambda p, b: ([p[0][:2]] + p[1:], b, ("Mars",), [[1, 0], [0, 1]]),
        RuntimeError,
        "public segment spec must be a 3-tuple",
    ),
    (
        "4-item-public-spec",
        lambda p, b: ([list(p[0]) + [0]] + p[1:], b, ("Mars",), IDENTITY),
        RuntimeError,
        "public segment spec must be a 3-tuple",
    ),
    (
        "2-item-body-spec",
        lambda p, b: (p, {**b, "Venus": [(1, 2)]}, ("Mars",), IDENTITY),
        RuntimeError,
        "body segment spec must be a 3-tuple",
    ),
    (
        "unsupported-Earth",
        lambda p, b: (p, b, ("Mars", "Earth"), IDENTITY),
        RuntimeError,
        "admitted evaluator received unsupported body: Earth",
    ),
    (
        "lower-case-sun",
        lambda p, b: (p, b, ("sun",), IDENTITY),
        RuntimeError,
        "admitted evaluator received unsupported body: sun",
    ),
    (
        "missing-Mars-route",
        lambda p, b: (p, {k: v for k, v in b.items() if k != "Mars"}, ("Venus", "Mars"), IDENTITY),
        RuntimeError,
        "missing admitted route specs for body: Mars",
    ),
    ("rotation-two-rows", lambda p, b: (p, b, ("Mars",), IDENTITY[:2]), RuntimeError, "mat3 must have exactly 3 rows"),
    (
        "rotation-row-of-two",
        lambda p, b: (p, b, ("Mars",), [[1, 0, 0], [0, 1], [0, 0, 1]]),
        RuntimeError,
        "mat3 rows must have exactly 3 columns",
    ),
    (
        "public-segment-absent",
        lambda p, b: ([(1, 2, 2)] + p[1:], b, ("Mars",), IDENTITY),
        ValueError,
        "SPK segment payload has no matching descriptor coverage",
    ),
    (
        "unrequested-route-segment-absent",
        lambda p, b: (p, {**b, "Pluto": [(1, 2, 2)]}, ("Mars",), IDENTITY),
        ValueError,
        "SPK segment payload has no matching descriptor coverage",
    ),
]


@pytest.mark.parametrize("case, exc, message", [pytest.param(c[1], c[2], c[3], id=c[0]) for c in ERROR_CASES])
def test_error_table(de421, case, exc, message):
    evaluator, public, body_specs, _ = de421
    p, b, bodies, rotation = case(list(public), dict(body_specs))
    with pytest.raises(exc, match="^" + message.replace("(", r"\(").replace(")", r"\)") + "$"):
        _call(evaluator, p, b, bodies, rotation=rotation)


def test_epoch_outside_coverage_in_the_light_time_passes(de421):
    """The public states at the last covered epoch exist; the retarded epoch of a body does not."""
    evaluator, public, body_specs, spk = de421
    start = spk[0, 10].start_jd
    with pytest.raises(ValueError, match="^SPK evaluator epoch is outside descriptor coverage$"):
        _call(evaluator, public, body_specs, ("Saturn",), epoch=start)
    assert _call(evaluator, public, body_specs, ("Saturn",), epoch=start + 1.0)


def test_constructor_and_closed_handle(de421_path):
    with pytest.raises(RuntimeError, match="^NativePlanetaryEvaluator requires a live NativeSpkKernelHandle$"):
        un.NativePlanetaryEvaluator(None)
    with pytest.raises(TypeError):
        un.NativePlanetaryEvaluator(de421_path)
    with pytest.raises(TypeError):
        un.NativePlanetaryEvaluator(handle=un.open_spk_kernel(de421_path))
    handle = un.open_spk_kernel(de421_path)
    public, body_specs = route_specs(handle.catalog())
    handle.close()
    evaluator = un.NativePlanetaryEvaluator(handle)
    with pytest.raises(RuntimeError, match="^native SPK kernel handle is closed$"):
        _call(evaluator, public, body_specs)


def test_cast_errors_of_spec_items(de421):
    evaluator, public, body_specs, _ = de421
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type"):
        _call(evaluator, [(1.5, 2, 2)] + list(public[1:]), body_specs)
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type"):
        _call(evaluator, public, body_specs, rotation=[[1, 0, 0], [0, "1", 0], [0, 0, 1]])
    with pytest.raises(TypeError):
        _call(evaluator, public, body_specs, bodies=(1,))
