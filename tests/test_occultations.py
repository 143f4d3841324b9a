"""Occultations and the search pool: straight-line movers with contacts solved
independently in numpy, and a lunar occultation on DE421."""

import math

import numpy as np
import pytest
from scipy.optimize import brentq, minimize_scalar

import _ulvex_native as un

from support.ephemeris_helpers import geocentric_evaluator, zero_evaluator
from support.units import SECOND

A, B = 2451545.0, 2451555.0


def linear_mover(p0, v, a=A, b=B):
    """Position p0 + v (t - a) (km, km/day) as a one-record ChebyshevEvaluator over [a, b]."""
    half = 0.5 * (b - a)
    mid = np.asarray(p0, float) + np.asarray(v, float) * half
    slope = np.asarray(v, float) * half  # per unit of the normalised time s
    coeffs = [c for j in range(3) for c in (slope[j], mid[j])] + [c for j in range(3) for c in (0.0, v[j])]
    return un.ChebyshevEvaluator((a - 2451545.0) * 86400.0, (b - a) * 86400.0, 1, 6, 2, coeffs)


def numpy_geometry(p1, v1, p2, v2):
    def rel(p, v, t):
        return np.asarray(p, float) + np.asarray(v, float) * (t - A)

    def sep(t):
        r1, r2 = rel(p1, v1, t), rel(p2, v2, t)
        c = r1 @ r2 / (np.linalg.norm(r1) * np.linalg.norm(r2))
        return math.degrees(math.acos(min(1.0, max(-1.0, c))))

    def radius(r_km, p, v, t):
        return math.degrees(math.asin(min(1.0, r_km / np.linalg.norm(rel(p, v, t)))))

    return sep, radius


@pytest.mark.parametrize(
    "offset_km, r1, r2, total",
    [
        (0.0, 1737.4, 100.0, True),  # small disk passes centrally behind a large one
        (1800.0, 1737.4, 100.0, False),  # grazing pass
        (500.0, 100.0, 1737.4, True),  # the large disk is the farther one
    ],
    ids=["central", "grazing", "large-behind"],
)
def test_straight_line_pass_against_numpy(offset_km, r1, r2, total):
    # target1 at rest 384 400 km away; target2 crosses the line of sight 400 000 km
    # away at 20 000 km/day with the given miss distance.
    p1, v1 = (384400.0, 0.0, 0.0), (0.0, 0.0, 0.0)
    p2, v2 = (400000.0, -100000.0, offset_km), (0.0, 20000.0, 0.0)
    t1, t2 = linear_mover(p1, v1), linear_mover(p2, v2)
    (ev,) = un.find_occultations(t1, r1, t2, r2, zero_evaluator(), A, B, 0.5)
    sep, radius = numpy_geometry(p1, v1, p2, v2)
    # Closest approach when target2 crosses the x-z plane, at A + 5, by the miss angle.
    assert ev.t_mid == pytest.approx(A + 5.0, abs=1e-3 * SECOND)
    assert ev.separation_min == pytest.approx(math.degrees(math.atan2(offset_km, 400000.0)), abs=1e-9)
    s = radius(r1, p1, v1, ev.t_mid) + radius(r2, p2, v2, ev.t_mid)
    t_start = brentq(lambda t: sep(t) - s, ev.t_mid - 0.1, ev.t_mid, xtol=1e-13)
    t_end = brentq(lambda t: sep(t) - s, ev.t_mid, ev.t_mid + 0.1, xtol=1e-13)
    assert ev.t_start == pytest.approx(t_start, abs=1e-3 * SECOND)
    assert ev.t_end == pytest.approx(t_end, abs=1e-3 * SECOND)
    assert ev.is_total is total


def test_contacts_outside_the_window_stay_at_mid_and_misses_yield_nothing():
    p1, v1 = (384400.0, 0.0, 0.0), (0.0, 0.0, 0.0)
    slow = linear_mover((400000.0, -10000.0, 0.0), (0.0, 2000.0, 0.0))
    (ev,) = un.find_occultations(linear_mover(p1, v1), 1737.4, slow, 1737.4, zero_evaluator(), A, B, 0.5)
    # The contacts lie about 0.35 day from mid-event, beyond the 0.1-day window.
    assert ev.t_start == ev.t_mid == ev.t_end
    miss = linear_mover((400000.0, -100000.0, 20000.0), (0.0, 20000.0, 0.0))
    assert un.find_occultations(linear_mover(p1, v1), 1737.4, miss, 100.0, zero_evaluator(), A, B, 0.5) == []
    point = linear_mover((400000.0, -100000.0, 0.0), (0.0, 20000.0, 0.0))
    assert un.find_occultations(linear_mover(p1, v1), 0.0, point, 0.0, zero_evaluator(), A, B, 0.5) == []
    assert un.find_occultations(point, 1.0, point, 1.0, zero_evaluator(), A, A + 0.9, 0.5) == []


def test_search_pool_runs_and_sorts_tasks():
    p1, v1 = (384400.0, 0.0, 0.0), (0.0, 0.0, 0.0)
    target1 = linear_mover(p1, v1)
    target2 = linear_mover((400000.0, -100000.0, 0.0), (0.0, 20000.0, 0.0))
    pool = un.SearchPool()
    assert pool.run(0.0, 10.0) == []
    pool.add_occultation_task(target1, 1737.4, target2, 100.0, zero_evaluator())
    pool.add_ingress_task(target2, zero_evaluator())
    first = pool.run(A, B, dt=0.25)
    again = pool.run(a=A, b=B, dt=0.25)
    assert [(r.type, r.jd, r.description, r.value) for r in first] == [
        (r.type, r.jd, r.description, r.value) for r in again
    ]
    assert [r.jd for r in first] == sorted(r.jd for r in first)
    kinds = {r.description: r for r in first}
    assert set(kinds) == {"INGRESS", "OCCULTATION"}
    assert kinds["OCCULTATION"].type == un.EventType.OCCULTATION == un.OCCULTATION
    assert kinds["OCCULTATION"].value == pytest.approx(
        un.find_occultations(target1, 1737.4, target2, 100.0, zero_evaluator(), A, B, 0.25)[0].separation_min
    )
    ingress = un.find_ingresses(target2, zero_evaluator(), A, B, 0.25)
    assert sorted(r.jd for r in first if r.type == un.INGRESS) == ingress
    assert all(r.value == 0.0 for r in first if r.type == un.EventType.INGRESS)


def test_pool_and_search_argument_checks():
    pool = un.SearchPool()
    ev = zero_evaluator()
    for call in (
        lambda: pool.add_station_task(None, ev),
        lambda: pool.add_ingress_task(ev, None),
        lambda: pool.add_occultation_task(ev, 1.0, None, 1.0, ev),
    ):
        with pytest.raises(TypeError):
            call()
    with pytest.raises(TypeError):
        un.find_occultations(None, 1.0, ev, 1.0, ev, A, B, 0.5)
    with pytest.raises(ValueError, match=r"^dt must be positive and finite$"):
        un.find_occultations(ev, 1.0, ev, 1.0, ev, A, B, 0.0)
    pool.add_station_task(ev, ev)
    with pytest.raises(ValueError, match=r"^dt must be positive and finite$"):
        pool.run(A, B, dt=-1.0)


def test_event_type_enumeration():
    assert [m.value for m in (un.STATION, un.INGRESS, un.OCCULTATION)] == [0, 1, 2]
    assert un.EventType(1) == un.INGRESS and int(un.INGRESS) == 1
    assert un.EventType.OCCULTATION.name == "OCCULTATION"
    assert str(un.EventType.STATION) == "EventType.STATION"
    assert set(un.EventType.__members__) == {"STATION", "INGRESS", "OCCULTATION"}
    assert len({un.STATION, un.EventType(0)}) == 1
    import pickle

    assert pickle.loads(pickle.dumps(un.INGRESS)) == un.INGRESS


def test_lunar_occultation_of_venus_on_de421(de421_jpl, skyfield_de421):
    # Geocentric occultations of Venus by the Moon happen a few times a year in
    # some years; search 2015-2020 and check each against Skyfield's separation.
    moon = geocentric_evaluator(de421_jpl, "moon")
    venus = geocentric_evaluator(de421_jpl, "venus")
    events = un.find_occultations(moon, 1737.4, venus, 6051.8, zero_evaluator(), 2457023.5, 2458849.5, 0.25)
    assert events, "no geocentric occultation of Venus found in 2015-2020"
    ts, eph = skyfield_de421
    e, m, v = eph["earth"], eph["moon"], eph["venus"]
    for ev in events:

        def sep(t):
            return (m - e).at(ts.tdb_jd(t)).separation_from((v - e).at(ts.tdb_jd(t))).degrees

        t_mid = (
            ev.t_mid
            + minimize_scalar(
                lambda u: sep(ev.t_mid + u), bounds=(-0.05, 0.05), method="bounded", options={"xatol": 1e-9}
            ).x
        )
        assert ev.t_mid == pytest.approx(t_mid, abs=1.0 * SECOND)
        assert ev.separation_min == pytest.approx(sep(ev.t_mid), abs=1e-8)
        moon_radius = math.degrees(math.asin(1737.4 / (m - e).at(ts.tdb_jd(ev.t_mid)).distance().km))
        assert ev.separation_min < moon_radius + 0.01
        assert ev.t_start < ev.t_mid < ev.t_end
