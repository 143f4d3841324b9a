"""Longitude events and per-epoch quantities: closed forms and Skyfield on DE421."""

import math
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from numpy.polynomial import chebyshev

import _ulvex_native as un

from support.ephemeris_helpers import geocentric_evaluator, zero_evaluator
from support.units import SECOND

# ---------------------------------------------------------------- synthetic movers


def circular_mover(lon_of_t, a, b, radius=1e8, lat_deg=0.0, degree=40):
    """A ChebyshevEvaluator over [a, b] (JD) moving along a small circle of given longitude law."""
    init = (a - 2451545.0) * 86400.0
    intlen = (b - a) * 86400.0

    def comp(fn):
        return chebyshev.chebinterpolate(lambda s: fn(a + (s + 1.0) * 0.5 * (b - a)), degree)

    lat = math.radians(lat_deg)
    funcs = [
        lambda t: radius * math.cos(lat) * np.cos(np.radians(lon_of_t(t))),
        lambda t: radius * math.cos(lat) * np.sin(np.radians(lon_of_t(t))),
        lambda t: radius * math.sin(lat) + 0.0 * t,
    ]
    coeffs = [comp(f)[::-1] for f in funcs]
    return un.ChebyshevEvaluator(init, intlen, 1, 3, degree + 1, np.concatenate(coeffs).tolist())


A, B = 2451545.0, 2451545.0 + 40.0


def test_uniform_mover_reports_only_the_true_ingress():
    # 10 to 50 degrees: the ingress offset crosses zero at 30 and jumps from +15 to
    # -15 at 45 (mid-sign); only the crossing is an event.
    mover = circular_mover(lambda t: 10.0 + (t - A), A, B)
    events = un.find_ingresses(mover, zero_evaluator(), A, B, 1.0)
    assert events == pytest.approx([A + 20.0], abs=1e-6)


def test_ingresses_over_a_full_turn_are_the_twelve_sign_entries():
    # Retrograde-free motion over one turn and a bit: 12 entries, no wrap epochs.
    law = lambda t: 3.0 + 370.0 * (t - A) / (B - A)  # noqa: E731
    mover = circular_mover(law, A, B, degree=80)
    events = un.find_ingresses(mover, zero_evaluator(), A, B, 0.25)
    expected = [A + (30.0 * k - 3.0) * (B - A) / 370.0 for k in range(1, 13)]
    assert events == pytest.approx(expected, abs=1e-6)


def test_station_of_a_turning_mover():
    # Longitude 20 + 5 sin(...) turns at the quarter periods; the rate is the
    # derivative, so the evaluator must carry velocities: build them explicitly.
    period = 20.0
    law = lambda t: 20.0 + 5.0 * np.sin(2 * np.pi * (t - A) / period)  # noqa: E731
    rate = lambda t: 5.0 * 2 * np.pi / period * np.cos(2 * np.pi * (t - A) / period)  # noqa: E731
    init, intlen = (A - 2451545.0) * 86400.0, (B - A) * 86400.0
    deg = 60

    def comp(fn):
        return chebyshev.chebinterpolate(lambda s: fn(A + (s + 1.0) * 0.5 * (B - A)), deg)[::-1]

    r = 1e8
    x = lambda t: r * np.cos(np.radians(law(t)))  # noqa: E731
    y = lambda t: r * np.sin(np.radians(law(t)))  # noqa: E731
    vx = lambda t: -r * np.sin(np.radians(law(t))) * np.radians(rate(t))  # noqa: E731
    vy = lambda t: r * np.cos(np.radians(law(t))) * np.radians(rate(t))  # noqa: E731
    zero = lambda t: 0.0 * t  # noqa: E731
    coeffs = np.concatenate([comp(f) for f in (x, y, zero, vx, vy, zero)])
    mover = un.ChebyshevEvaluator(init, intlen, 1, 6, deg + 1, coeffs.tolist())
    got = un.find_stations(mover, zero_evaluator(), A, B, 1.0)
    assert got == pytest.approx([A + 5.0, A + 15.0, A + 25.0, A + 35.0], abs=1e-8)


def test_conjunction_and_aspect_of_two_movers_skip_the_opposition_wrap():
    fast = circular_mover(lambda t: 0.0 + 9.0 * (t - A), A, B)
    slow = circular_mover(lambda t: 100.0 + 0.5 * (t - A), A, B)
    # fast - slow = -100 + 8.5 (t - A) runs to +240: one conjunction; the wrap where
    # the difference passes 180 is no event.
    conj = un.find_conjunctions(fast, slow, zero_evaluator(), A, B, 1.0)
    assert conj == pytest.approx([A + 100.0 / 8.5], abs=1e-6)
    square = un.find_aspects(fast, slow, zero_evaluator(), 90.0, A, B, 1.0)
    assert square == pytest.approx([A + 190.0 / 8.5], abs=1e-6)
    diff = un.longitude_difference_batch(fast, slow, zero_evaluator(), [A, A + 10.0])
    assert diff == pytest.approx([-100.0, -15.0], abs=1e-8)  # Chebyshev fit of the mover
    assert un.longitude_difference(fast, slow, zero_evaluator(), A + 10.0) == pytest.approx(-15.0, abs=1e-8)


def test_degenerate_geometry_and_batches():
    zero = zero_evaluator()
    mover = circular_mover(lambda t: 45.0 + 0.0 * t, A, B, lat_deg=30.0)
    assert un.longitude_difference(zero, zero, zero, A) == 0.0
    assert un.longitude_difference(zero, mover, zero, A) == pytest.approx(-45.0)
    assert un.angular_separation(mover, zero, zero, A) == 0.0
    assert un.angular_separation(mover, un.NegateEvaluator(mover), zero, A) == pytest.approx(180.0)
    assert un.declination_batch(mover, zero, [A, A + 1.0]) == pytest.approx([30.0, 30.0], abs=1e-9)
    assert math.isnan(un.declination_batch(zero, zero, [A])[0])
    assert un.ecliptic_longitude_batch(mover, zero, []) == []
    assert un.find_conjunctions(mover, zero, zero, B, A, 1.0) == []


@pytest.mark.parametrize(
    "call",
    [
        lambda m, z: un.find_ingresses(m, z, A, B, 0.0),
        lambda m, z: un.find_stations(m, z, A, B, -1.0),
        lambda m, z: un.find_aspects(m, m, z, 90.0, A, B, math.nan),
        lambda m, z: un.find_conjunctions(m, m, z, A, B, math.inf),
        lambda m, z: un.find_aspects_to_longitude(m, z, 0.0, 0.0, A, B, 0.0),
    ],
    ids=["ingresses", "stations", "aspects", "conjunctions", "to-longitude"],
)
def test_bad_steps_are_rejected_before_the_scan(call):
    with pytest.raises(ValueError, match=r"^dt must be positive and finite$"):
        call(circular_mover(lambda t: 0.0 * t, A, B), zero_evaluator())


def test_none_evaluators_and_non_finite_epochs():
    m = circular_mover(lambda t: 0.0 * t, A, B)
    with pytest.raises(TypeError):
        un.find_ingresses(None, m, A, B, 1.0)
    with pytest.raises(TypeError):
        un.longitude_difference_batch(m, None, m, [A])
    with pytest.raises(ValueError, match=r"^native evaluator epoch must be finite$"):
        un.declination_batch(m, m, [A, math.nan])
    with pytest.raises(ValueError, match="outside payload coverage"):
        un.find_ingresses(m, zero_evaluator(), A, B + 1.0, 1.0)


def test_true_longitude_needs_registered_tables():
    script = textwrap.dedent("""
        import _ulvex_native as un
        z = un.ChebyshevEvaluator(-1e12, 2e12, 1, 3, 1, [1.0, 0.0, 0.0])
        print(un.ecliptic_longitude_batch(z, z, []))
        try:
            un.ecliptic_longitude_batch(z, z, [2451545.0])
        except RuntimeError as e:
            print(e)
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout
    assert out.splitlines() == ["[]", "Native IERS 2000_R06 nutation tables are not registered"]


# ---------------------------------------------------------------- DE421 against Skyfield


@pytest.fixture(scope="module")
def sky(skyfield_de421):
    return skyfield_de421


@pytest.fixture(scope="module")
def ecliptic_j2000(sky):
    from skyfield.framelib import ecliptic_J2000_frame

    ts, _ = sky
    return ecliptic_J2000_frame.rotation_at(ts.tt_jd(2451545.0))


SKY_NAMES = {
    "sun": "sun",
    "mercury": "mercury",
    "venus": "venus",
    "mars": "mars barycenter",
    "jupiter": "jupiter barycenter",
}
START, END = 2451544.5, 2462502.5  # 2000-01-01 to 2030-01-01, TDB


def skyfield_lon(sky, body, frame):
    ts, eph = sky
    vec = eph[SKY_NAMES[body]] - eph["earth"]

    def lon(t):
        return vec.at(t).frame_latlon(frame)[1].degrees

    return lon


def sign_changes(sky, bodies, aspect):
    """Skyfield's zodiac sign of the body: changes at every ingress."""
    from skyfield.framelib import ecliptic_J2000_frame

    lon = skyfield_lon(sky, bodies[0], ecliptic_J2000_frame)
    return lambda t: (lon(t) // 30.0).astype(int), None


def retrograde_changes(sky, bodies, aspect):
    """Skyfield's sense of the body's motion in ecliptic longitude: changes at every station."""
    from skyfield.framelib import ecliptic_J2000_frame

    _, eph = sky
    vec = eph[SKY_NAMES[bodies[0]]] - eph["earth"]

    def retrograde(t):
        pos = vec.at(t).frame_xyz_and_velocity(ecliptic_J2000_frame)
        (x, y, _), (vx, vy, _) = pos[0].km, pos[1].km_per_s
        return ((x * vy - y * vx) < 0).astype(int)

    return retrograde, None


def half_changes(sky, bodies, aspect):
    """Which half of the circle the longitude difference less the aspect is in: changes
    at every exact aspect and where the offset passes 180, which the filter drops."""
    from skyfield.framelib import ecliptic_J2000_frame

    ts, _ = sky
    l1, l2 = (skyfield_lon(sky, b, ecliptic_J2000_frame) for b in bodies)

    def offset(t):
        return (l1(t) - l2(t) - aspect) % 360.0

    def true_crossing(t):
        return min(offset(ts.tdb_jd(t)), 360.0 - offset(ts.tdb_jd(t))) < 1.0

    return lambda t: (offset(t) < 180.0).astype(int), true_crossing


def our_ingresses(evaluators, aspect):
    return un.find_ingresses(evaluators[0], zero_evaluator(), START, END, 1.0)


def our_stations(evaluators, aspect):
    return un.find_stations(evaluators[0], zero_evaluator(), START, END, 1.0)


def our_aspects(evaluators, aspect):
    if aspect == 0.0:
        return un.find_conjunctions(*evaluators, zero_evaluator(), START, END, 1.0)
    return un.find_aspects(*evaluators, zero_evaluator(), aspect, START, END, 1.0)


# (our search, Skyfield's discrete function whose changes are the same events, bodies, aspect)
EVENTS = [
    pytest.param(our_ingresses, sign_changes, (body,), None, id=f"ingresses-{body}")
    for body in ("mercury", "venus", "mars")
]
EVENTS += [
    pytest.param(our_stations, retrograde_changes, (body,), None, id=f"stations-{body}")
    for body in ("mercury", "venus", "mars")
]
EVENTS += [
    pytest.param(our_aspects, half_changes, ("mercury", "venus"), 0.0, id="mercury-venus-conjunction"),
    pytest.param(our_aspects, half_changes, ("sun", "mars"), 90.0, id="sun-mars-square"),
    pytest.param(our_aspects, half_changes, ("jupiter", "sun"), 180.0, id="jupiter-opposition"),
]


@pytest.mark.parametrize("search, discrete, bodies, aspect", EVENTS)
def test_events_against_skyfield_find_discrete(search, discrete, bodies, aspect, sky, ecliptic_j2000, de421_jpl):
    from skyfield.searchlib import find_discrete

    ts, _ = sky
    ours = np.array(search([geocentric_evaluator(de421_jpl, b, ecliptic_j2000) for b in bodies], aspect))
    changes, keep = discrete(sky, bodies, aspect)
    changes.step_days = 1.0
    times, _ = find_discrete(ts.tdb_jd(START), ts.tdb_jd(END), changes)
    expected = np.array([t for t in times.tdb if keep is None or keep(t)])
    assert len(ours) == len(expected) > 0
    assert np.max(np.abs(ours - expected)) < 1.0 * SECOND


def test_true_longitude_of_date_against_skyfield(sky, de421_jpl, iers_nutation):
    from skyfield.framelib import ecliptic_frame

    ts, eph = sky
    k = de421_jpl
    mars = geocentric_evaluator(k, "mars")
    jds = np.linspace(2415020.5, 2469807.5, 60).tolist()
    ours = np.array(un.ecliptic_longitude_batch(mars, zero_evaluator(), jds))
    theirs = (eph["mars barycenter"] - eph["earth"]).at(ts.tt_jd(jds)).frame_latlon(ecliptic_frame)[1].degrees
    diff = (ours - theirs + 180.0) % 360.0 - 180.0
    # Same IAU 2006/2000A models; Skyfield truncates nothing that matters at this level.
    assert np.max(np.abs(diff)) * 3600e3 < 1.0  # mas
    # Aspects to a fixed longitude of date: every returned epoch has that longitude.
    hits = un.find_aspects_to_longitude(mars, zero_evaluator(), 100.0, 20.0, START, START + 3000.0, 2.0)
    assert hits
    lons = un.ecliptic_longitude_batch(mars, zero_evaluator(), hits)
    assert np.allclose(lons, 120.0, atol=1e-7)


def test_declination_batch_against_skyfield(sky, de421_jpl):
    ts, eph = sky
    venus = geocentric_evaluator(de421_jpl, "venus")
    jds = np.linspace(START, END, 40).tolist()
    ours = np.array(un.declination_batch(venus, zero_evaluator(), jds))
    theirs = (eph["venus"] - eph["earth"]).at(ts.tdb_jd(jds)).radec()[1].degrees
    assert np.max(np.abs(ours - theirs)) < 1e-9
