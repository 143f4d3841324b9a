"""Heliacal-rising searches: a shared NutationEpochCache, and one against two threads.

One search over a year against the same rule on Skyfield; then
100 searches for the heliacal rising of Sirius at Cairo on DE421, each over a
365-day window. The starts lie 2 days apart from 1 January 2001, after the star's
morning disappearance, so every search scans to the rising of early August (15 to
213 days) and the windows overlap (their grid days repeat). Each search is timed four ways: without and with one shared
NutationEpochCache, from 1 thread and from 2 threads sharing the evaluators (and
the cache). The peer of each configuration is the plain single-thread run of the
same searches. Prints seconds per batch and the throughput ratios (the 2-thread
target is at least 1.7x).

    PYTHONPATH=build/dev python benchmarks/bench_heliacal.py [shared/data]
"""

import pathlib
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import _ulvex_native as un

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from bench_support import Comparison, de421_path, shared_data_dir  # noqa: E402

from support.nutation_tables import load_iers_2000a_rows  # noqa: E402

SEARCHES = 100
WINDOW_DAYS = 365
CAIRO = (30.0444, 31.2357)
SIRIUS = (101.28715533, -16.71611586, -546.01, -1223.07, 379.21, -5.50)
ARCUS_VISIONIS = 10.5
DELTA_T = 64.0


def de421_sun_and_earth():
    kernel = un.open_spk_kernel(de421_path())
    segments = {(s["descriptor"][3], s["descriptor"][2]): s["descriptor"] for s in kernel.catalog()["summaries"]}

    def segment(center, target):
        d = segments[(center, target)]
        return kernel.load_segment_evaluator(d[6], d[7], d[5])

    earth = un.SumEvaluator(segment(0, 3), segment(3, 399))
    return un.RelativeEvaluator(segment(0, 10), earth), earth


def timed(fn):
    t0 = time.perf_counter()
    fn()
    return time.perf_counter() - t0


def run_batch(starts, sun, earth, star, threads, cache):
    def one(jd_start):
        return un.search_heliacal_rising(
            star, sun, jd_start, *CAIRO, ARCUS_VISIONIS, WINDOW_DAYS, DELTA_T, earth, 0.0, cache
        ).jd_ut

    t0 = time.perf_counter()
    if threads == 1:
        results = [one(jd) for jd in starts]
    else:
        with ThreadPoolExecutor(max_workers=threads) as pool:
            results = list(pool.map(one, starts))
    return time.perf_counter() - t0, results


def skyfield_rising(jd_start, days):
    """The same rule on Skyfield, vectorised: the morning instants at which the Sun
    rises through -ARCUS_VISIONIS (find_discrete), and the first of them, on a day
    when the star is west of the Sun, that finds the star above the visibility
    altitude. Skyfield's apparent places include what the native search leaves
    out (light deflection, the observer's diurnal motion), so a day near the
    threshold may come out one day apart."""
    import warnings

    import numpy as np
    from skyfield.api import Star, load, load_file, wgs84
    from skyfield.searchlib import find_discrete

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        ts = load.timescale(builtin=True)
    eph = load_file(de421_path())
    site = eph["earth"] + wgs84.latlon(*CAIRO)
    ra, dec, pmra, pmdec, parallax, rv = SIRIUS
    star = Star(
        ra_hours=ra / 15.0,
        dec_degrees=dec,
        ra_mas_per_year=pmra,
        dec_mas_per_year=pmdec,
        parallax_mas=parallax,
        radial_km_per_s=rv,
    )

    def sun_above(t):
        return site.at(t).observe(eph["sun"]).apparent().altaz()[0].degrees > -ARCUS_VISIONIS

    sun_above.step_days = 0.04

    t, rising = find_discrete(ts.ut1_jd(jd_start), ts.ut1_jd(jd_start + days), sun_above)
    dawns = t[rising == 1]
    at_dawn = site.at(dawns)
    star_alt = at_dawn.observe(star).apparent().altaz()[0].degrees
    star_ra = at_dawn.observe(star).apparent().radec("date")[0].hours
    sun_ra = at_dawn.observe(eph["sun"]).apparent().radec("date")[0].hours
    west = ((star_ra - sun_ra) * 15.0 + 540.0) % 360.0 - 180.0 < 0.0
    found = np.nonzero(west & (star_alt > -0.5667))[0]
    eph.close()
    return dawns[found[0]].ut1 if len(found) else None


def measure(quick=False, out=print, data_dir=None):
    repeats = 1 if quick else 3
    un.set_nutation_2000a_tables(*load_iers_2000a_rows(data_dir or shared_data_dir([])))
    sun, earth = de421_sun_and_earth()
    star = un.FixedStarEvaluator(*SIRIUS)
    first = un.julian_day(2001, 1, 1)
    starts = [first + 2.0 * k for k in range(SEARCHES)]

    _, reference = run_batch(starts, sun, earth, star, 1, None)  # warm-up, and the results to match
    timings = {}
    for threads in (1, 2):
        plain = min(run_batch(starts, sun, earth, star, threads, None)[0] for _ in range(repeats))
        cache = un.NutationEpochCache()
        cold, cold_results = run_batch(starts, sun, earth, star, threads, cache)
        warm_runs = [run_batch(starts, sun, earth, star, threads, cache) for _ in range(repeats)]
        warm = min(t for t, _ in warm_runs)
        assert cold_results == reference and all(r == reference for _, r in warm_runs)
        timings[threads] = (plain, cold, warm, cache.size)

    # One search over a year, the way a user asks for one rising.
    one_start = un.julian_day(2001, 1, 1)
    one = min(
        timed(
            lambda: un.search_heliacal_rising(
                star, sun, one_start, *CAIRO, ARCUS_VISIONIS, WINDOW_DAYS, DELTA_T, earth, 0.0, None
            )
        )
        for _ in range(5)
    )
    rising = un.search_heliacal_rising(
        star, sun, one_start, *CAIRO, ARCUS_VISIONIS, WINDOW_DAYS, DELTA_T, earth, 0.0, None
    )
    t0 = time.perf_counter()
    peer_rising = skyfield_rising(one_start, WINDOW_DAYS)
    peer = time.perf_counter() - t0
    out(
        f"one heliacal rising over {WINDOW_DAYS} days: native {one * 1e3:.2f} ms (target < 5 ms), "
        f"Skyfield {peer * 1e3:.0f} ms, ratio {peer / one:.0f}x; rising at JD(UT) {rising.jd_ut:.5f}, "
        f"Skyfield {peer_rising:.5f}"
    )

    base = timings[1][0]
    out(f"{SEARCHES} heliacal-rising searches of Sirius at Cairo, {WINDOW_DAYS}-day windows, DE421")
    out(f"{'threads':>7} {'no cache s':>11} {'cache cold s':>13} {'cache warm s':>13} {'cache size':>11}")
    for threads, (plain, cold, warm, size) in timings.items():
        out(f"{threads:>7} {plain:11.3f} {cold:13.3f} {warm:13.3f} {size:11d}")
    out(f"ratio cache (warm) vs none, 1 thread: {timings[1][0] / timings[1][2]:.2f}x")
    out(f"ratio cache (cold) vs none, 1 thread: {timings[1][0] / timings[1][1]:.2f}x")
    out(f"ratio 2 threads vs 1, no cache:       {base / timings[2][0]:.2f}x throughput (target >= 1.7x)")
    out(f"ratio 2 threads vs 1, warm cache:     {timings[1][2] / timings[2][2]:.2f}x throughput (target >= 1.7x)")
    batch = f"{SEARCHES} heliacal risings"
    return [
        Comparison(f"one heliacal rising, {WINDOW_DAYS}-day window", one, "Skyfield find_discrete, same rule", peer),
        Comparison(f"{batch}, warm NutationEpochCache", timings[1][2], "same, no cache", timings[1][0]),
        Comparison(f"{batch}, cold NutationEpochCache", timings[1][1], "same, no cache", timings[1][0]),
        Comparison(f"{batch}, 2 threads vs 1", timings[2][0], "same, 1 thread", timings[1][0]),
        Comparison(f"{batch}, warm cache, 2 threads vs 1", timings[2][2], "same, 1 thread", timings[1][2]),
    ]


if __name__ == "__main__":
    measure(data_dir=shared_data_dir())
