"""Searches on apparent ecliptic evaluators of date against Skyfield, and the rotation of date against ERFA.

- Mercury's stations 1900-2050 in apparent ecliptic longitude of date: find_stations on an
  ApparentEvaluator against Skyfield's find_discrete on the sign of the same longitude's rate.
- The four lunar phases 1900-2050: find_aspects (0, 90, 180, 270 degrees) against Skyfield's
  almanac.moon_phases.
- gcrs_to_true_equator_of_date against erfa.pnm06a, one epoch per Python call, 2000 epochs a day apart.
The native searches start from an empty nutation interpolant each time (new tables registered
first), so their times include building it; the time to build it over the whole span is printed
on its own. Also reports the amortised cost of one apparent place
inside the station search (search time over the places computed). --quick searches 2000-2010 only.

    PYTHONPATH=build/dev python benchmarks/bench_apparent.py [shared/data]
"""

import pathlib
import sys
import time

import erfa
import numpy as np

import _ulvex_native as un

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from bench_support import Comparison, best_of, de421_path, shared_data_dir  # noqa: E402

from support.nutation_tables import load_iers_2000a_rows  # noqa: E402
from support.planetary_routes import route_specs  # noqa: E402

RATE_HALF_STEP = 0.01  # days


def skyfield_longitude(eph, name):
    from skyfield.framelib import ecliptic_frame

    earth, target = eph["earth"], eph[name]

    def longitude_deg(t):
        return earth.at(t).observe(target).apparent().frame_latlon(ecliptic_frame)[1].degrees

    return longitude_deg


def measure(quick=False, out=print, data_dir=None):
    from skyfield import almanac
    from skyfield.api import load, load_file
    from skyfield.searchlib import find_discrete

    rows = load_iers_2000a_rows(data_dir or shared_data_dir([]))
    a, b = (2451545.0, 2451545.0 + 3652.5) if quick else (2415020.5, 2469807.5)
    span = "2000-2010" if quick else "1900-2050"
    repeats = 1 if quick else 3

    handle = un.open_spk_kernel(de421_path())
    public, bodies = route_specs(handle.catalog())
    earth = un.EarthCentreEvaluator()

    def fresh(body):
        un.set_nutation_2000a_tables(*rows)  # a new series: the interpolant starts empty
        return un.ApparentEvaluator(handle, body, public, bodies)

    def native_stations():
        mercury = fresh("Mercury")
        start = time.perf_counter()
        found = un.find_stations(mercury, earth, a, b, 2.0)
        return found, mercury.computed_count, time.perf_counter() - start

    native_station_time, (stations, places, _) = best_of(native_stations, repeats)

    def native_phases():
        sun = fresh("Sun")
        moon = un.ApparentEvaluator(handle, "Moon", public, bodies)
        return sorted(jd for phase in range(4) for jd in un.find_aspects(moon, sun, earth, 90.0 * phase, a, b, 7.0))

    native_phase_time, phases = best_of(native_phases, repeats)

    ts = load.timescale(builtin=True)
    eph = load_file(de421_path())
    longitude = skyfield_longitude(eph, "mercury")

    def rate_sign(t):
        before = longitude(ts.tdb_jd(t.tdb - RATE_HALF_STEP))
        after = longitude(ts.tdb_jd(t.tdb + RATE_HALF_STEP))
        return (np.remainder(after - before + 180.0, 360.0) - 180.0 > 0).astype(int)

    rate_sign.step_days = 2.0
    sky_station_time, (sky_stations, _) = best_of(lambda: find_discrete(ts.tdb_jd(a), ts.tdb_jd(b), rate_sign), 1)
    sky_phase_time, (sky_phases, _) = best_of(
        lambda: find_discrete(ts.tdb_jd(a), ts.tdb_jd(b), almanac.moon_phases(eph)), 1
    )
    eph.close()

    # The interpolated nutation alone: every half-day node of the span built from an empty interpolant.
    def build_interpolant():
        un.set_nutation_2000a_tables(*rows)
        start = time.perf_counter()
        for jd in np.arange(a, b, 32.0):
            un._nutation_2000a_interpolated(jd)
        return un._interpolated_nutation_block_count(), time.perf_counter() - start

    builds = [build_interpolant() for _ in range(repeats)]
    blocks, nutation_time = builds[-1][0], min(elapsed for _, elapsed in builds)

    epochs = (2451545.0 + np.arange(2000.0) + 0.25).tolist()
    un.set_nutation_2000a_tables(*rows)
    rotation_time, _ = best_of(lambda: [un.gcrs_to_true_equator_of_date(jd) for jd in epochs], 7 if not quick else 2)
    pnm06a_time, _ = best_of(lambda: [erfa.pnm06a(jd, 0.0) for jd in epochs], 7 if not quick else 2)
    handle.close()

    out(f"Mercury stations {span}: {len(stations)} native, {len(sky_stations)} Skyfield")
    out(
        f"  find_stations      {native_station_time:9.4f} s  ({places} apparent places, "
        f"{native_station_time / places * 1e6:.2f} us each, amortised)"
    )
    out(f"  Skyfield           {sky_station_time:9.4f} s  ratio {sky_station_time / native_station_time:.0f}")
    out(f"  nutation interpolant over {span}: {blocks} blocks built in {nutation_time * 1e3:.1f} ms")
    out(f"Lunar phases {span}: {len(phases)} native, {len(sky_phases)} Skyfield")
    out(f"  find_aspects x4    {native_phase_time:9.4f} s")
    out(f"  Skyfield           {sky_phase_time:9.4f} s  ratio {sky_phase_time / native_phase_time:.0f}")
    out(
        f"gcrs_to_true_equator_of_date {rotation_time / len(epochs) * 1e6:.2f} us/call, "
        f"erfa.pnm06a {pnm06a_time / len(epochs) * 1e6:.2f} us/call, ratio {pnm06a_time / rotation_time:.1f}"
    )
    return [
        Comparison(
            f"Mercury stations {span}, apparent ecliptic of date",
            native_station_time,
            "Skyfield find_discrete",
            sky_station_time,
        ),
        Comparison(
            f"lunar phases {span}, apparent ecliptic of date", native_phase_time, "Skyfield moon_phases", sky_phase_time
        ),
        Comparison(
            "gcrs_to_true_equator_of_date, one epoch per call",
            rotation_time / len(epochs),
            "pyerfa pnm06a",
            pnm06a_time / len(epochs),
        ),
    ]


if __name__ == "__main__":
    quick = "--quick" in sys.argv
    measure(quick=quick, data_dir=shared_data_dir([a for a in sys.argv if a != "--quick"]))
