"""Python threads on the library's shared state: a kernel handle closed while other
threads use it, the leap-second record and the nutation series replaced while
other threads convert and search, one NutationEpochCache shared by heliacal
searches, and evaluators shared by searches of every kind.

The library releases the interpreter lock, so these threads really run at once.
Every thread compares its results with single-threaded references computed
beforehand, and every test joins its threads with a deadline: a thread still
running after it is reported as a deadlock instead of hanging the suite.
"""

import pathlib
import random
import threading
import time

import pytest

import _ulvex_native as un

from support import daf_files
from support.descriptors import open_descriptors
from support.lsk_files import shifted_lsk
from support.native_programs import native_check
from support.planetary_routes import BODIES, route_specs
from support.spk_segments import quadratic_type2_segment, quadratic_type13_segment

pytestmark = pytest.mark.threads

DEADLINE_S = 90.0
IDENTITY = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]
CLOSED = "native SPK kernel handle is closed"


def run_threads(targets, deadline_s=DEADLINE_S):
    """Runs each callable on its own daemon thread, all released at once, and waits
    for them until the deadline. Fails on a thread still running then; re-raises
    the first exception a thread raised (assertion failures included)."""
    barrier = threading.Barrier(len(targets))
    raised = []

    def wrap(fn):
        def body():
            try:
                barrier.wait(deadline_s)
                fn()
            except BaseException as exc:  # reported to the test below
                raised.append(exc)

        return body

    threads = [threading.Thread(target=wrap(fn), daemon=True) for fn in targets]
    for t in threads:
        t.start()
    end = time.monotonic() + deadline_s
    for t in threads:
        t.join(max(0.0, end - time.monotonic()))
    alive = sum(t.is_alive() for t in threads)
    assert alive == 0, f"{alive} of {len(threads)} threads still running after {deadline_s} s: deadlock"
    if raised:
        raise raised[0]


# ---------------------------------------------------------------- a kernel handle closed midway


def kernel_path(name, de421_path, shared_data):
    if name == "de421":
        return de421_path
    return str(shared_data / "spk" / {"mar022-big-endian": "mar022-1.bsp", "type13": "example1spk_seg13.bsp"}[name])


@pytest.mark.parametrize("cache_limit", ["0", "2"], ids=["uncached", "cache-of-2"])
@pytest.mark.parametrize("kernel", ["de421", "mar022-big-endian", "type13"])
def test_handle_closed_midway_gives_right_values_or_the_closed_error(
    de421_path, shared_data, monkeypatch, kernel, cache_limit
):
    # Uncached, every call reads the shared stream (type 13 opens a second one by
    # path) while close() may run; with a cache of two, loads and evictions go on.
    path = kernel_path(kernel, de421_path, shared_data)
    rng = random.Random(kernel + cache_limit)
    monkeypatch.setenv("ULVEX_NATIVE_SEGMENT_CACHE_MAX", "100")
    reference = un.open_spk_kernel(path)
    descriptors = [s["descriptor"] for s in reference.catalog()["summaries"]]
    specs = [(d[6], d[7], d[5]) for d in descriptors]
    coverage = {(d[6], d[7], d[5]): (2451545.0 + d[0] / 86400.0, 2451545.0 + d[1] / 86400.0) for d in descriptors}
    epochs = {spec: [lo, hi] + [rng.uniform(lo, hi) for _ in range(10)] for spec, (lo, hi) in coverage.items()}
    position = {(s, jd): reference.segment_position(*s, jd) for s in specs for jd in epochs[s]}
    # Every segment at every epoch its coverage holds, for the one-epoch batches.
    state = {
        (q, jd): reference.segment_position_and_velocity(*q, jd)
        for s in specs
        for jd in epochs[s]
        for q in specs
        if coverage[q][0] <= jd <= coverage[q][1]
    }
    # DE421 also serves the planetary pipeline, whose segments come from the handle.
    planets = None
    if kernel == "de421":
        public, body_specs = route_specs(reference.catalog())
        planet_epochs = [2451545.0 + 401.3 * k for k in range(-8, 8)]
        pipeline = un.NativePlanetaryEvaluator(reference)
        planets = {
            jd: pipeline.evaluate_all_planets_apparent_geocentric_ecliptic(
                list(BODIES), public, body_specs, jd, 23.4, IDENTITY
            )
            for jd in planet_epochs
        }
    reference.close()
    baseline = open_descriptors()

    monkeypatch.setenv("ULVEX_NATIVE_SEGMENT_CACHE_MAX", cache_limit)
    handle = un.open_spk_kernel(path)
    limit = handle.segment_cache_limit()
    held = {s: handle.load_segment_evaluator(*s) for s in specs}  # taken before the close
    pipeline = un.NativePlanetaryEvaluator(handle) if planets else None
    calls = [0]
    count_lock = threading.Lock()

    def pick(r):
        s = r.choice(specs)
        return s, r.choice(epochs[s])

    def one_call(r, closed):
        """A random handle call and the value it must return, if it returns."""
        kind = r.randrange(7 if planets else 6)
        s, jd = pick(r)
        if kind == 6:
            t = r.choice(sorted(planets))
            return pipeline.evaluate_all_planets_apparent_geocentric_ecliptic(
                list(BODIES), public, body_specs, t, 23.4, IDENTITY
            ), planets[t]
        if kind == 5:
            # Not a lookup: it answers 0 once the handle is closed.
            return handle.segment_cache_size() <= (0 if closed else limit), True
        if kind == 0:
            return handle.segment_position(*s, jd), position[s, jd]
        if kind == 1:
            return handle.segment_position_and_velocity(*s, jd), state[s, jd]
        if kind == 2:
            return handle.load_segment_evaluator(*s).position_and_velocity(jd), state[s, jd]
        if kind == 3:
            requests = [pick(r) for _ in range(6)]
            return (
                handle.batch_segment_position_requests([(*q, t) for q, t in requests]),
                [position[q, t] for q, t in requests],
            )
        # Every segment whose coverage holds jd, at that one epoch.
        shared = [q for q in specs if coverage[q][0] <= jd <= coverage[q][1]]
        return handle.batch_segment_position_and_velocity(shared, jd), [state[q, jd] for q in shared]

    def caller(seed):
        r = random.Random(seed)
        closed_seen = 0
        for _ in range(20000):
            try:
                got, expected = one_call(r, closed_seen > 0)
            except RuntimeError as exc:
                assert str(exc) == CLOSED
                closed_seen += 1
                if closed_seen == 25:
                    return
                continue
            assert got == expected
            with count_lock:
                calls[0] += 1
        raise AssertionError("the handle was never seen closed")

    def holder(seed):
        # Evaluators taken before the close keep working, during it and after it.
        r = random.Random(seed)
        for _ in range(3000):
            s, jd = pick(r)
            ev = held[s]
            if r.random() < 0.5:
                assert ev.evaluate(jd) == list(state[s, jd][0] + state[s, jd][1])
            else:
                assert ev.position(jd) == position[s, jd]

    def closer():
        while True:
            with count_lock:
                if calls[0] >= 150:
                    break
            time.sleep(0.001)
        handle.close()

    run_threads([lambda k=k: caller(k) for k in range(3)] + [lambda: holder(7), closer, closer])
    assert handle.segment_cache_size() == 0
    for s in specs:
        assert held[s].position(epochs[s][0]) == position[s, epochs[s][0]]
    # The closed handle keeps no file open.
    assert open_descriptors() == baseline


# ---------------------------------------------------------------- the leap-second record replaced


@pytest.fixture
def naif0012(shared_data):
    path = str(shared_data / "lsk" / "naif0012.tls")
    un.load_naif_lsk(path)
    yield path
    un.load_naif_lsk(path)


def test_lsk_replaced_while_threads_convert_gives_one_kernel_or_the_other(naif0012, shared_data, tmp_path):
    shifted = shifted_lsk(shared_data, tmp_path)
    broken = tmp_path / "broken.tls"
    broken.write_text(pathlib.Path(shifted).read_text().replace("@2018-JAN-1", "2018-JAN-1"))
    rng = random.Random(12)
    epochs = [rng.uniform(2441317.5, 2470000.0) for _ in range(200)] + [2458119.5, 2458119.4999999]
    answers = {}
    for path in (naif0012, shifted):
        un.load_naif_lsk(path)
        answers[path] = [un.jd_utc_to_et_seconds_past_j2000(jd) for jd in epochs]
    assert all(a != b for a, b in zip(answers[naif0012], answers[shifted]))
    allowed = [{a, b} for a, b in zip(answers[naif0012], answers[shifted])]
    done = threading.Event()
    conversions = [0, 0]

    def converter(k):
        r = random.Random(k)
        while not done.is_set():
            i = r.randrange(len(epochs))
            assert un.jd_utc_to_et_seconds_past_j2000(epochs[i]) in allowed[i]
            conversions[k] += 1

    def loader():
        # Good loads of either kernel, and failing ones that must change nothing.
        try:
            for k in range(60):
                un.load_naif_lsk(naif0012 if k % 2 else shifted)
                with pytest.raises(RuntimeError):
                    un.load_naif_lsk(str(broken))
                time.sleep(0.0005)  # lets the converters take the interpreter lock
        finally:
            done.set()

    run_threads([lambda: converter(0), lambda: converter(1), loader])
    assert min(conversions) > 0


# ---------------------------------------------------------------- shared DE421 evaluators


@pytest.fixture(scope="module")
def sky(de421_path):
    """Geocentric evaluators over one DE421 handle: segment evaluators from the
    handle composed into Sun, Moon, Mars and Venus, TT-to-TDB wrappers, a
    topocentric Moon, a fixed star (Regulus) and Sirius for the heliacal searches."""
    handle = un.open_spk_kernel(de421_path)
    by_pair = {(s["descriptor"][3], s["descriptor"][2]): s["descriptor"] for s in handle.catalog()["summaries"]}

    def segment(center, target):
        d = by_pair[center, target]
        return handle.load_segment_evaluator(d[6], d[7], d[5])

    e = {}
    e["handle"] = handle
    e["specs"] = [(d[6], d[7], d[5]) for d in by_pair.values()]
    e["earth"] = un.SumEvaluator(segment(0, 3), segment(3, 399))
    e["sun"] = un.RelativeEvaluator(segment(0, 10), e["earth"])
    e["moon"] = un.RelativeEvaluator(segment(3, 301), segment(3, 399))
    e["mars"] = un.RelativeEvaluator(segment(0, 4), e["earth"])
    e["venus"] = un.RelativeEvaluator(un.SumEvaluator(segment(0, 2), segment(2, 299)), e["earth"])
    e["sun_tt"] = un.TtToTdbEvaluator(e["sun"])
    e["moon_tt"] = un.TtToTdbEvaluator(e["moon"])
    e["moon_topo"] = un.TopocentricEvaluator(e["moon"], 40.0, 10.0, 100.0)
    e["regulus"] = un.RelativeEvaluator(
        un.FixedStarEvaluator(152.09296244, 11.96720878, -248.73, 5.59, 41.13, 5.90), e["earth"]
    )
    e["sirius"] = un.FixedStarEvaluator(101.28715533, -16.71611586, -546.01, -1223.07, 379.21, -5.50)
    e["origin"] = un.ChebyshevEvaluator(-1e12, 2e12, 1, 3, 1, [0.0, 0.0, 0.0])
    pool = un.SearchPool()
    pool.add_station_task(e["mars"], e["origin"])
    pool.add_ingress_task(e["sun_tt"], e["origin"])
    pool.add_occultation_task(e["moon_topo"], 1737.4, e["regulus"], 0.0, e["origin"])
    e["pool"] = pool
    yield e
    handle.close()


def heliacal_fields(ev):
    return (ev.event_kind, ev.jd_ut, ev.is_found, ev.arcus_visionis, ev.elongation, ev.star_altitude, ev.day_offset)


def event_fields(events):
    return [(ev.type, ev.t_mid, ev.t_start, ev.t_end, ev.value, ev.description) for ev in events]


def occultation_fields(events):
    return [(ev.t_mid, ev.separation_min, ev.t_start, ev.t_end, ev.is_total) for ev in events]


JAN_2017 = 2457754.5
CAIRO = (30.0444, 31.2357)


def nutation_jobs(e, cache_factory=lambda: None):
    """Calls whose results depend on the registered nutation series, by name."""
    lat, lon = CAIRO
    return {
        "aspects-to-longitude": lambda: un.find_aspects_to_longitude(
            e["moon_tt"], e["origin"], 120.0, 90.0, JAN_2017, JAN_2017 + 60.0, 0.5
        ),
        "ecliptic-longitude-batch": lambda: un.ecliptic_longitude_batch(
            e["moon"], e["origin"], [JAN_2017 + 0.37 * k for k in range(150)]
        ),
        "sun-at-altitude": lambda: un.find_sun_at_alt(e["sun"], 2458001.5, 40.0, 10.0, -6.0, False, 69.0, e["earth"]),
        "heliacal-rising": lambda: heliacal_fields(
            un.search_heliacal_rising(
                e["sirius"],
                e["sun"],
                un.julian_day(2010, 7, 20),
                lat,
                lon,
                10.5,
                30,
                66.0,
                e["earth"],
                0.0,
                cache_factory(),
            )
        ),
        "topocentric-altitude": lambda: un.target_topocentric_altitude(
            e["moon"], JAN_2017 + 0.3, lat, lon, earth_eval=e["earth"]
        ),
        "nutation": lambda: un.nutation_2000a(JAN_2017),
    }


def truncated_series(rows):
    """The IERS series cut to its largest terms: a valid series with other values."""
    ls, pl, ls_j0, pl_j0 = rows
    return ls[:40] + ls[ls_j0 : ls_j0 + 3], pl[:30] + pl[pl_j0 : pl_j0 + 2], 40, 30


def test_nutation_replaced_while_searches_run_gives_one_series_or_the_other(sky, iers_nutation):
    full = iers_nutation
    small = truncated_series(full)
    jobs = nutation_jobs(sky, cache_factory=un.NutationEpochCache)
    references = {}
    try:
        for name, rows in (("full", full), ("small", small)):
            un.set_nutation_2000a_tables(*rows)
            references[name] = {job: fn() for job, fn in jobs.items()}
        for job in jobs:
            assert references["full"][job] != references["small"][job], job
        bad_row = small[0][:10] + [[1.0, 2.0]] + small[0][10:]
        done = threading.Event()

        def worker(seed):
            r = random.Random(seed)
            names = sorted(jobs)
            try:
                for _ in range(12):
                    r.shuffle(names)
                    for job in names:
                        got = jobs[job]()
                        assert got in (references["full"][job], references["small"][job]), job
            finally:
                done.set()

        def registrar():
            k = 0
            while not done.is_set():
                un.set_nutation_2000a_tables(*(full if k % 2 else small))
                # A failed registration leaves the series just registered in force.
                with pytest.raises(RuntimeError):
                    un.set_nutation_2000a_tables(bad_row, small[1], small[2], small[3])
                k += 1
                time.sleep(0.0005)

        run_threads([lambda: worker(1), lambda: worker(2), registrar])
    finally:
        un.set_nutation_2000a_tables(*full)


def test_one_nutation_cache_shared_by_concurrent_heliacal_searches(sky, iers_nutation):
    # Risings, settings and elongations of one star at one site over the same days,
    # so the threads keep missing the same epochs of the one cache at the same time.
    lat, lon = CAIRO
    e = sky
    start = un.julian_day(2000, 6, 20)
    searches = []
    for k in range(4):
        jd = start + 11.0 * k
        searches.append(("rising", jd, 60))
        searches.append(("setting", jd + 200.0, 120))

    def run(search, cache):
        kind, jd, days = search
        if kind == "rising":
            ev = un.search_heliacal_rising(
                e["sirius"], e["sun"], jd, lat, lon, 10.5, days, 66.0, e["earth"], 0.001, cache
            )
        else:
            ev = un.search_heliacal_setting(
                e["sirius"], e["sun"], jd, lat, lon, 10.5, days, 66.0, e["earth"], nutation_cache=cache
            )
        elongations = [
            un.heliacal_signed_elongation(e["sirius"], e["sun"], jd + d, 66.0, e["earth"], cache)
            for d in range(0, days, 7)
        ]
        return heliacal_fields(ev), elongations

    serial = [run(s, None) for s in searches]
    serial_cache = un.NutationEpochCache()
    assert [run(s, serial_cache) for s in searches] == serial
    for rounds in range(2):
        cache = un.NutationEpochCache()
        results = [[None] * len(searches) for _ in range(4)]

        def worker(t):
            order = list(range(len(searches)))
            random.Random(10 * rounds + t).shuffle(order)
            for i in order:
                results[t][i] = run(searches[i], cache)

        run_threads([lambda t=t: worker(t) for t in range(4)])
        assert all(r == serial for r in results)
        # Each distinct epoch is stored once, however many threads missed it together.
        assert cache.size == serial_cache.size


def test_evaluators_shared_by_searches_of_every_kind(sky, iers_nutation):
    e = sky
    o = e["origin"]
    handle = e["handle"]
    epochs = [JAN_2017 + 1.7 * k for k in range(40)]
    jobs = {
        "stations": lambda: un.find_stations(e["mars"], o, 2458200.5, 2458500.5, 2.0),
        "ingresses": lambda: un.find_ingresses(e["sun_tt"], o, 2458000.5, 2458365.5, 1.0),
        "aspects": lambda: un.find_aspects(e["sun"], e["moon_tt"], o, 90.0, JAN_2017, JAN_2017 + 90.0, 0.5),
        "conjunctions": lambda: un.find_conjunctions(e["venus"], e["mars"], o, 2457000.5, 2458500.5, 2.0),
        "occultations": lambda: occultation_fields(
            un.find_occultations(e["moon_topo"], 1737.4, e["regulus"], 0.0, o, 2457700.5, 2458300.5, 0.25)
        ),
        "solar-eclipses": lambda: event_fields(
            un.find_solar_eclipses(e["sun"], e["moon"], 2457900.5, 2458700.5, 696000.0, 1737.4, 1.0)
        ),
        "lunar-eclipses": lambda: event_fields(
            un.find_lunar_eclipses(e["sun_tt"], e["moon_tt"], 2457900.5, 2458700.5, 696000.0, 1737.4, 6378.137, 1.0)
        ),
        "syzygies": lambda: un.find_lunar_syzygy_candidates(e["sun"], e["moon"], 2457900.5, 2458300.5),
        "sun-at-altitude": lambda: [
            un.find_sun_at_alt(e["sun"], 2458000.5 + k, 51.5, 0.0, -0.8333, True, 69.0, e["earth"]) for k in range(3)
        ],
        "search-pool": lambda: [
            (r.type, r.jd, r.description, r.value) for r in e["pool"].run(2457700.5, 2458300.5, 0.5)
        ],
        "batches": lambda: [ev.evaluate_batch(epochs) for ev in (e["moon_topo"], e["regulus"], e["sun_tt"])],
        "separations": lambda: [un.angular_separation(e["moon_topo"], e["regulus"], o, t) for t in epochs],
        "handle-batch": lambda: handle.batch_segment_position_requests(
            [(*s, t) for s in e["specs"] for t in epochs[:5]]
        ),
    }
    serial = {name: fn() for name, fn in jobs.items()}
    assert all(
        serial[k] for k in ("stations", "ingresses", "occultations", "solar-eclipses", "lunar-eclipses", "search-pool")
    )
    names = sorted(jobs)
    results = []

    def worker(seed):
        r = random.Random(seed)
        order = names * 2
        r.shuffle(order)
        results.append([(name, jobs[name]()) for name in order])

    run_threads([lambda k=k: worker(k) for k in range(4)])
    for run in results:
        for name, got in run:
            assert got == serial[name], name


# ---------------------------------------------------------------- the same state natively


def test_shared_state_under_thread_sanitizer(tmp_path, shared_data):
    # Library threads without the interpreter lock, under ThreadSanitizer: the
    # leap-second record replaced while others convert (from Python both calls
    # hold the lock), a handle closed while others load and evaluate, and the
    # nutation scope of a search against a registration made meanwhile.
    (tmp_path / "first.tls").write_text((shared_data / "lsk" / "naif0012.tls").read_text())
    pathlib.Path(shifted_lsk(shared_data, tmp_path)).rename(tmp_path / "second.tls")
    segments = [quadratic_type2_segment(0.0, (k + 1) * 86400.0, 0.0, 86400.0, k + 1, target=1001 + k) for k in range(6)]
    segments += [quadratic_type13_segment(1101 + k, count=5 + 40 * k) for k in range(2)]
    buf, _ = daf_files.spk_file(segments)
    (tmp_path / "handle.bsp").write_bytes(buf)
    run = native_check("shared_state_check", "thread", env={"ULVEX_CHECK_DIR": str(tmp_path)})
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.strip() == "all checks passed"
