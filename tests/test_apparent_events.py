"""Native searches on apparent ecliptic evaluators of date against Skyfield's find_discrete on the same
quantity (apparent ecliptic longitude of date, DE421, 1900-2050): stations, sign ingresses, the four lunar
phases; and the evaluators shared by threads while the nutation tables are registered again."""

import math
import threading

import numpy as np
import pytest

import _ulvex_native as un

from support.planetary_routes import BODIES, route_specs
from support.units import SECOND

A_TDB, B_TDB = 2415020.5, 2469807.5  # 1900-01-01 .. 2050-01-01
RATE_HALF_STEP = 0.01  # days, Skyfield's longitude rate by a central difference
CHUNK_DAYS = 3652.5  # the reference search's span per call


@pytest.fixture(scope="module")
def de421_apparent(de421_path):
    handle = un.open_spk_kernel(de421_path)
    public, bodies = route_specs(handle.catalog())
    evaluators = {body: un.ApparentEvaluator(handle, body, public, bodies) for body in BODIES}
    yield evaluators
    handle.close()


def skyfield_target(eph, body):
    names = {"Sun": "sun", "Moon": "moon", "Mercury": "mercury", "Venus": "venus"}
    return eph[names.get(body, body.lower() + " barycenter")]


def skyfield_longitude(eph, body):
    from skyfield.framelib import ecliptic_frame

    earth, target = eph["earth"], skyfield_target(eph, body)

    def longitude_deg(t):
        _, lon, _ = earth.at(t).observe(target).apparent().frame_latlon(ecliptic_frame)
        return lon.degrees

    return longitude_deg


def skyfield_events(ts, function, step_days):
    from skyfield.searchlib import EPSILON, _find_discrete

    # find_discrete's own grid (its sample count over the whole span), searched a decade of
    # samples at a time: one call over 150 years holds every sample's apparent-place arrays at
    # once (several GB for the Moon). Consecutive pieces share their end sample, so every grid
    # interval is searched exactly once, as in a single call.
    jd0, jd1 = ts.tdb_jd(A_TDB).tt, ts.tdb_jd(B_TDB).tt
    grid = np.linspace(jd0, jd1, int((jd1 - jd0) / step_days) + 2)
    per_piece = max(2, int(CHUNK_DAYS / step_days))
    times, values = [], []
    for start in range(0, len(grid) - 1, per_piece):
        t, v = _find_discrete(ts, grid[start : start + per_piece + 1], function, EPSILON, 12)
        times.append(t.tdb)
        values.append(v)
    return np.concatenate(times), np.concatenate(values)


def assert_same_events(ours, reference):
    ours, reference = np.asarray(ours), np.asarray(reference)
    assert len(ours) == len(reference), (len(ours), len(reference))
    assert np.abs(ours - reference).max() < 1 * SECOND, np.abs(ours - reference).max() / SECOND


@pytest.mark.parametrize("body", BODIES[2:])
def test_stations_against_skyfield(de421_apparent, skyfield_de421, iers_nutation, body):
    ts, eph = skyfield_de421
    longitude = skyfield_longitude(eph, body)

    def direct(t):
        before = longitude(ts.tdb_jd(t.tdb - RATE_HALF_STEP))
        after = longitude(ts.tdb_jd(t.tdb + RATE_HALF_STEP))
        return (np.remainder(after - before + 180.0, 360.0) - 180.0 > 0).astype(int)

    reference, _ = skyfield_events(ts, direct, 2.0)
    ours = un.find_stations(de421_apparent[body], un.EarthCentreEvaluator(), A_TDB, B_TDB, 2.0)
    assert_same_events(ours, reference)


@pytest.mark.parametrize("body", BODIES)
def test_sign_ingresses_against_skyfield(de421_apparent, skyfield_de421, iers_nutation, body):
    ts, eph = skyfield_de421
    longitude = skyfield_longitude(eph, body)

    def sign(t):
        return (longitude(t) // 30.0).astype(int) % 12

    step = 0.5 if body == "Moon" else 1.0
    reference, _ = skyfield_events(ts, sign, step)
    ours = un.find_ingresses(de421_apparent[body], un.EarthCentreEvaluator(), A_TDB, B_TDB, step)
    assert_same_events(ours, reference)


def test_lunar_phases_against_skyfield_moon_phases(de421_apparent, skyfield_de421, iers_nutation):
    from skyfield import almanac

    ts, eph = skyfield_de421
    reference, phases = skyfield_events(ts, almanac.moon_phases(eph), almanac.moon_phases(eph).step_days)
    earth = un.EarthCentreEvaluator()
    ours = {}
    for phase in range(4):
        for jd in un.find_aspects(
            de421_apparent["Moon"], de421_apparent["Sun"], earth, 90.0 * phase, A_TDB, B_TDB, 1.0
        ):
            ours[jd] = phase
    ours_sorted = sorted(ours)
    assert [ours[jd] for jd in ours_sorted] == list(phases)
    assert_same_events(ours_sorted, reference)


@pytest.mark.threads
def test_threads_sharing_evaluators_give_the_serial_results_across_a_new_registration(de421_apparent, iers_nutation):
    earth = un.EarthCentreEvaluator()
    a, b = 2451545.0, 2451545.0 + 3 * 365.25
    tasks = [
        lambda: un.find_stations(de421_apparent["Mercury"], earth, a, b, 2.0),
        lambda: un.find_ingresses(de421_apparent["Moon"], earth, a, b, 0.5),
        lambda: un.find_aspects(de421_apparent["Moon"], de421_apparent["Sun"], earth, 90.0, a, b, 1.0),
        lambda: un.find_conjunctions(de421_apparent["Venus"], de421_apparent["Sun"], earth, a, b, 2.0),
    ]
    serial = [task() for task in tasks]
    pool = un.SearchPool()
    pool.add_station_task(de421_apparent["Mars"], earth)
    pool.add_ingress_task(de421_apparent["Sun"], earth)
    serial_pool = [(r.jd, r.description) for r in pool.run(a, b, 1.0)]

    results = [None] * (2 * len(tasks))
    pool_results = [None] * 2

    def run(i):
        results[i] = tasks[i % len(tasks)]()

    def run_pool(i):
        pool_results[i] = [(r.jd, r.description) for r in pool.run(a, b, 1.0)] if i == 0 else None

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(results))]
    threads.append(threading.Thread(target=run_pool, args=(0,)))
    for thread in threads:
        thread.start()
    for _ in range(3):  # the same tables registered again while the searches run
        un.set_nutation_2000a_tables(*iers_nutation)
    for thread in threads:
        thread.join()
    assert results == serial + serial
    assert pool_results[0] == serial_pool


def test_eclipses_and_occultations_run_on_apparent_evaluators(de421_apparent, iers_nutation):
    # 2024-04-08 total solar eclipse, greatest about 18:18 TT; 2025-03-14 total lunar eclipse, 06:59 TT.
    sun, moon, earth = de421_apparent["Sun"], de421_apparent["Moon"], un.EarthCentreEvaluator()
    solar = un.find_solar_eclipses(sun, moon, 2460400.5, 2460420.5, 696000.0, 1737.4, 1.0)
    assert len(solar) == 1 and abs(solar[0].t_mid - (2460408.5 + 18.3 / 24)) < 0.02
    lunar = un.find_lunar_eclipses(sun, moon, 2460740.5, 2460760.5, 696000.0, 1737.4, 6378.137, 1.0)
    assert len(lunar) == 1 and abs(lunar[0].t_mid - (2460748.5 + 6.98 / 24)) < 0.02
    events = un.find_occultations(moon, 1737.4, sun, 696000.0, earth, 2460400.5, 2460420.5, 0.5)
    assert len(events) == 1 and abs(events[0].t_mid - solar[0].t_mid) < 1e-3
    assert math.isfinite(un.longitude_difference(moon, sun, earth, 2460409.5))
