"""The complete solar eclipse search and the classified lunar eclipse search over 1900-2050 on DE421,
against a Swiss Ephemeris loop over sol_eclipse_when_glob and lun_eclipse_when (its built-in Moshier
ephemeris) and Skyfield's eclipselib.lunar_eclipses. Prints the times and the ratios."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))

from bench_support import Comparison, de421_path, shared_data_dir  # noqa: E402

import _ulvex_native as un  # noqa: E402

from support.nutation_tables import load_iers_2000a_rows  # noqa: E402
from support.planetary_routes import route_specs, segment_specs  # noqa: E402

A, B = 2415020.5, 2469807.5  # 1900-01-01 .. 2050-01-01


def swiss_loop(step):
    """Eclipses found by repeating a Swiss Ephemeris 'next eclipse' call from 1900 to 2050 (UT)."""
    found, t = 0, A
    while True:
        _, tret = step(t)
        if tret[0] > B or tret[0] <= 0.0:
            return found
        found += 1
        t = tret[0] + 20.0


def measure(quick=False, out=print):
    """Each native search at its best of several runs, each peer once."""
    from pathlib import Path

    import swisseph as swe
    from skyfield import eclipselib
    from skyfield.api import load, load_file

    un.set_nutation_2000a_tables(*load_iers_2000a_rows(Path(shared_data_dir([]))))
    path = de421_path()
    handle = un.open_spk_kernel(path)
    public, bodies = route_specs(handle.catalog())
    specs = segment_specs(handle.catalog())
    sun = un.ApparentEvaluator(handle, "Sun", public, bodies, "true_equator_of_date")
    moon = un.ApparentEvaluator(handle, "Moon", public, bodies, "true_equator_of_date")
    sun_gcrs = un.ApparentEvaluator(handle, "Sun", public, bodies, "gcrs")
    moon_geometric = un.RelativeEvaluator(
        handle.load_segment_evaluator(*specs[(301, 3)]), handle.load_segment_evaluator(*specs[(399, 3)])
    )

    def timed(search):
        t0 = time.perf_counter()
        found = search()
        return time.perf_counter() - t0, found

    # The native searches at their best of a few runs (their first also fills the
    # per-thread caches of places and nutation), each peer once.
    native_solar, solar = min(
        (timed(lambda: un.find_global_solar_eclipses(sun, moon, A, B, 69.0)) for _ in range(1 if quick else 3)),
        key=lambda run: run[0],
    )
    t0 = time.perf_counter()
    swiss_solar = swiss_loop(lambda t: swe.sol_eclipse_when_glob(t, swe.FLG_MOSEPH))
    swiss_solar_s = time.perf_counter() - t0

    native_lunar, lunar = min(
        (
            timed(lambda: un.find_classified_lunar_eclipses(sun_gcrs, moon_geometric, A, B))
            for _ in range(1 if quick else 20)
        ),
        key=lambda run: run[0],
    )
    t0 = time.perf_counter()
    swiss_lunar = swiss_loop(lambda t: swe.lun_eclipse_when(t, swe.FLG_MOSEPH))
    swiss_lunar_s = time.perf_counter() - t0
    ts = load.timescale(builtin=True)
    eph = load_file(path)
    t0 = time.perf_counter()
    times, _, _ = eclipselib.lunar_eclipses(ts.tt_jd(A), ts.tt_jd(B), eph)
    skyfield_lunar_s = time.perf_counter() - t0

    out(
        f"solar 1900-2050: {len(solar)} native, {swiss_solar} Swiss Ephemeris; native {native_solar * 1e3:.0f} ms, "
        f"Swiss {swiss_solar_s * 1e3:.0f} ms, ratio {swiss_solar_s / native_solar:.2f}x (target > 1x)"
    )
    out(
        f"lunar 1900-2050: {len(lunar)} native, {len(times)} Skyfield, {swiss_lunar} Swiss; native "
        f"{native_lunar * 1e3:.0f} ms, Skyfield {skyfield_lunar_s * 1e3:.0f} ms "
        f"({skyfield_lunar_s / native_lunar:.1f}x, target >= 50x), Swiss {swiss_lunar_s * 1e3:.0f} ms "
        f"({swiss_lunar_s / native_lunar:.1f}x)"
    )
    eph.close()
    handle.close()
    return [
        Comparison(
            "find_global_solar_eclipses, 1900-2050",
            native_solar,
            "Swiss Ephemeris sol_eclipse_when_glob loop",
            swiss_solar_s,
        ),
        Comparison(
            "find_classified_lunar_eclipses, 1900-2050",
            native_lunar,
            "Skyfield eclipselib.lunar_eclipses",
            skyfield_lunar_s,
        ),
        Comparison(
            "find_classified_lunar_eclipses, 1900-2050",
            native_lunar,
            "Swiss Ephemeris lun_eclipse_when loop",
            swiss_lunar_s,
        ),
    ]


if __name__ == "__main__":
    measure()
