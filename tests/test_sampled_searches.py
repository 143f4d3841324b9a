"""Searches on chains of in-memory series (geocentric bodies built of DE421
segments) sample their grid several epochs at a time, walk several epochs side by
side in vector lanes, pass over segments of zero coefficients and decide most
ingress samples without the arctangent. None of it may move an event: the same
evaluators taken one epoch at a time (wrapped so that they are no chain, the
observer one that is not known to sit at the origin) must give the same lists,
bit for bit, over 1900-2050 at the README's steps and at finer and coarser ones."""

import numpy as np
import pytest

import _ulvex_native as un

from support.ephemeris_helpers import barycentric_evaluator, geocentric_evaluator, zero_evaluator

A, B = 2415020.5, 2469807.5  # 1900-01-01 .. 2050-01-01, TDB


@pytest.fixture(scope="module")
def ecliptic(skyfield_de421):
    from skyfield.framelib import ecliptic_J2000_frame

    ts, _ = skyfield_de421
    return ecliptic_J2000_frame.rotation_at(ts.tt_jd(2451545.0))


def one_by_one(evaluator):
    """The same values through a composite that is no chain: -(-x) is x bit for bit."""
    return un.NegateEvaluator(un.NegateEvaluator(evaluator))


def opaque_origin(kernel, ecliptic, velocities):
    """+0.0 everywhere, but not known to be the origin: x - x of an Earth chain."""
    earth = barycentric_evaluator(kernel, "earth", ecliptic, velocities)
    return un.RelativeEvaluator(one_by_one(earth), one_by_one(earth))


def same_bits(got, want):
    return np.array(got, dtype=float).view(np.uint64).tolist() == np.array(want, dtype=float).view(np.uint64).tolist()


CASES = [
    # body, search, step (days), positions only
    ("mercury", "stations", 8.0, False),
    ("mercury", "stations", 1.0, False),
    ("mercury", "ingresses", 2.0, False),
    ("mercury", "ingresses", 2.0, True),
    ("mercury", "ingresses", 0.5, True),
    ("venus", "ingresses", 4.0, True),
    ("mars", "stations", 8.0, False),
    ("sun", "ingresses", 8.0, True),
    ("moon", "ingresses", 0.5, True),
]


@pytest.mark.parametrize("body, search, step, positions_only", CASES, ids=[f"{c[0]}-{c[1]}-{c[2]}" for c in CASES])
def test_sampled_search_is_the_one_by_one_search(de421_jpl, ecliptic, body, search, step, positions_only):
    target = geocentric_evaluator(de421_jpl, body, ecliptic, velocities=not positions_only)
    find = un.find_stations if search == "stations" else un.find_ingresses
    want = find(one_by_one(target), opaque_origin(de421_jpl, ecliptic, not positions_only), A, B, step)
    assert want
    assert same_bits(find(target, zero_evaluator(), A, B, step), want)
    assert same_bits(find(target, un.EarthCentreEvaluator(), A, B, step), want)


def test_barycentric_target_less_a_chain_observer(de421_jpl, ecliptic):
    # Target and observer both chains: their difference is walked as one chain.
    mars = barycentric_evaluator(de421_jpl, "mars", ecliptic)
    earth = barycentric_evaluator(de421_jpl, "earth", ecliptic)
    for find, step in ((un.find_stations, 8.0), (un.find_ingresses, 4.0)):
        want = find(one_by_one(mars), one_by_one(earth), A, B, step)
        assert same_bits(find(mars, earth, A, B, step), want)


def test_coverage_failure_comes_as_the_one_by_one_search_gives_it(de421_jpl, ecliptic):
    # The kernel ends in 2053: a grid block reaching past it falls back to the
    # sample-by-sample scan, which refines every event before the failure.
    target = geocentric_evaluator(de421_jpl, "mercury", ecliptic, velocities=False)
    end = 2471184.5 + 400.0
    with pytest.raises(ValueError) as sampled:
        un.find_ingresses(target, zero_evaluator(), 2469807.5, end, 2.0)
    with pytest.raises(ValueError) as single:
        un.find_ingresses(one_by_one(target), opaque_origin(de421_jpl, ecliptic, False), 2469807.5, end, 2.0)
    assert str(sampled.value) == str(single.value)


def circular_orbit(rate_deg_per_day, start, days, k=16):
    """An in-memory series of one-day records: a circle of 1e8 km in the xy plane
    run at a constant rate (Chebyshev interpolation at k nodes, exact to rounding)."""
    from numpy.polynomial import chebyshev

    nodes = np.cos(np.pi * (np.arange(k) + 0.5) / k)
    records = []
    for r in range(int(days)):
        angle = np.radians(rate_deg_per_day * (r + (nodes + 1.0) / 2.0) + 1.0)
        rows = [1e8 * np.cos(angle), 1e8 * np.sin(angle), np.zeros(k)]
        records.append([chebyshev.chebfit(nodes, row, k - 1)[::-1] for row in rows])
    payload = np.array(records).ravel().tolist()
    return un.ChebyshevEvaluator((start - 2451545.0) * 86400.0, 86400.0, int(days), 3, k, payload)


@pytest.mark.parametrize("rate", [27.0, 33.0])
def test_aliased_step_refines_as_the_one_by_one_search(rate):
    # A one-day step makes 27 and 33 degrees a day look like -3 and +3: at 33
    # every bracket holds a real boundary crossing, at 27 none, and each refines
    # onto the wrap, which the check of the value at the crossing refuses.
    orbit = circular_orbit(rate, 2451544.0, 400)

    def outcome(target, observer):
        try:
            return un.find_ingresses(target, observer, 2451545.0, 2451845.0, 1.0)
        except ValueError as error:
            return str(error)

    want = outcome(one_by_one(orbit), un.RelativeEvaluator(one_by_one(orbit), one_by_one(orbit)))
    got = outcome(orbit, zero_evaluator())
    if rate == 27.0:
        assert want == got
        assert want.startswith("dt = 1 days is too coarse for this search")
    else:
        assert len(want) == 30
        assert same_bits(got, want)


PAIR_CASES = [
    # first, second, aspect (None: conjunctions), step (days)
    ("mercury", "venus", None, 2.0),
    ("venus", "mars", None, 8.0),
    ("moon", "sun", 90.0, 5.0),
    ("mars", "sun", 180.0, 30.0),
]


@pytest.mark.parametrize("first, second, aspect, step", PAIR_CASES, ids=[f"{c[0]}-{c[1]}-{c[2]}" for c in PAIR_CASES])
def test_sampled_pair_search_is_the_one_by_one_search(de421_jpl, ecliptic, first, second, aspect, step):
    one = geocentric_evaluator(de421_jpl, first, ecliptic, velocities=False)
    two = geocentric_evaluator(de421_jpl, second, ecliptic, velocities=False)

    def find(x, y, observer):
        if aspect is None:
            return un.find_conjunctions(x, y, observer, A, B, step)
        return un.find_aspects(x, y, observer, aspect, A, B, step)

    want = find(one_by_one(one), one_by_one(two), opaque_origin(de421_jpl, ecliptic, False))
    assert want
    assert same_bits(find(one, two, zero_evaluator()), want)
    assert same_bits(find(one, two, un.EarthCentreEvaluator()), want)


@pytest.mark.threads
def test_sampled_searches_on_shared_chains_from_several_threads(de421_jpl, ecliptic):
    # The chains are shared and immutable; every search keeps its own blocks.
    from concurrent.futures import ThreadPoolExecutor

    mercury = geocentric_evaluator(de421_jpl, "mercury", ecliptic)
    venus = geocentric_evaluator(de421_jpl, "venus", ecliptic)
    a, b = 2451544.5, 2455197.5  # 2000-2010
    jobs = {
        "stations": lambda: un.find_stations(mercury, zero_evaluator(), a, b, 8.0),
        "ingresses": lambda: un.find_ingresses(mercury, zero_evaluator(), a, b, 2.0),
        "conjunctions": lambda: un.find_conjunctions(mercury, venus, zero_evaluator(), a, b, 2.0),
    }
    want = {name: job() for name, job in jobs.items()}
    with ThreadPoolExecutor(max_workers=6) as pool:
        runs = [(name, pool.submit(job)) for _ in range(4) for name, job in jobs.items()]
        for name, run in runs:
            assert same_bits(run.result(), want[name]), name
