"""Lunar eclipses 1900-2050 on DE421: find_lunar_eclipses, at the step the README
gives (7 days), against Skyfield's eclipselib.lunar_eclipses over the same span
and, when pyswisseph is installed, a loop of its lun_eclipse_when (Swiss
Ephemeris in C, on its built-in Moshier theory). Prints the times and ratios."""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))

from bench_support import Comparison, best_in_turns, de421_path  # noqa: E402

import _ulvex_native as un  # noqa: E402

from support.ephemeris_helpers import geocentric_evaluator  # noqa: E402

STEP_DAYS = 7.0  # the README's step for the eclipse searches


def swisseph_lunar_eclipses(a, b):
    """Maxima (UT) of every lunar eclipse from a to b by lun_eclipse_when, one call each."""
    import swisseph as swe

    maxima = []
    t = a
    while True:
        _, tret = swe.lun_eclipse_when(t, swe.FLG_MOSEPH)
        if tret[0] > b:
            return maxima
        maxima.append(tret[0])
        t = tret[0] + 20.0


def measure(quick=False, out=print):
    """The native search against Skyfield and the Swiss Ephemeris loop, each
    side's best of five rounds taken in turn (bench_support.best_in_turns)."""
    path = de421_path()
    from jplephem.spk import SPK
    from skyfield import eclipselib
    from skyfield.api import load, load_file

    ts = load.timescale(builtin=True)
    eph = load_file(path)
    kernel = SPK.open(path)
    # Eclipses need positions only: three-component evaluators.
    sun = geocentric_evaluator(kernel, "sun", velocities=False)
    moon = geocentric_evaluator(kernel, "moon", velocities=False)
    a, b = 2415020.5, 2469807.5

    def search():
        return un.find_lunar_eclipses(sun, moon, a, b, 696000.0, 1737.4, 6378.137, STEP_DAYS)

    def skyfield_search():
        return eclipselib.lunar_eclipses(ts.tt_jd(a), ts.tt_jd(b), eph)

    try:
        import swisseph  # noqa: F401
    except ImportError:
        swisseph = None
    peers = [skyfield_search] + ([lambda: swisseph_lunar_eclipses(a, b)] if swisseph else [])
    native, peer_times = best_in_turns(search, peers, quick)
    skyfield = peer_times[0]
    ours = search()
    times, _, _ = skyfield_search()

    mids = np.array([e.t_mid for e in ours])
    matched = sum(1 for t in times.tt if np.min(np.abs(mids - t)) < 2.0 / 1440.0)
    out(
        f"1900-2050: {len(ours)} native eclipses, {len(times)} from Skyfield, {matched} of Skyfield's "
        f"matched within 2 min"
    )
    out(
        f"native {native * 1e3:.1f} ms, Skyfield {skyfield * 1e3:.1f} ms, ratio {skyfield / native:.1f}x "
        f"(target >= 50x)"
    )
    eph.close()
    kernel.close()
    comparisons = [
        Comparison("find_lunar_eclipses (7 d), 1900-2050", native, "Skyfield eclipselib.lunar_eclipses", skyfield)
    ]
    if swisseph is None:
        out("pyswisseph is not installed: no Swiss Ephemeris comparison")
        return comparisons
    swiss = peer_times[1]
    swe = swisseph_lunar_eclipses(a, b)
    # Swiss Ephemeris reports UT, this search the evaluators' TDB: a minute and more apart.
    near = sum(1 for t in swe if np.min(np.abs(mids - t)) < 0.1)
    out(
        f"pyswisseph lun_eclipse_when loop: {len(swe)} eclipses ({near} within 2.4 h of a native one), "
        f"{swiss * 1e3:.1f} ms, ratio {swiss / native:.1f}x (target >= 10x)"
    )
    comparisons.append(
        Comparison("find_lunar_eclipses (7 d), 1900-2050", native, "pyswisseph lun_eclipse_when loop", swiss)
    )
    return comparisons


if __name__ == "__main__":
    measure()
