"""Lunar eclipses 1900-2050 on DE421: find_lunar_eclipses against Skyfield's
eclipselib.lunar_eclipses over the same span. Prints both times and the ratio."""

import os
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))

from bench_support import Comparison, de421_path  # noqa: E402

import _ulvex_native as un  # noqa: E402

from support.ephemeris_helpers import geocentric_evaluator  # noqa: E402


def measure(quick=False, out=print):
    """One search each way (no repeats: a single call already spans 150 years)."""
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

    t0 = time.perf_counter()
    ours = un.find_lunar_eclipses(sun, moon, a, b, 696000.0, 1737.4, 6378.137, 1.0)
    native = time.perf_counter() - t0

    t0 = time.perf_counter()
    times, _, _ = eclipselib.lunar_eclipses(ts.tt_jd(a), ts.tt_jd(b), eph)
    skyfield = time.perf_counter() - t0

    mids = np.array([e.t_mid for e in ours])
    matched = sum(1 for t in times.tt if np.min(np.abs(mids - t)) < 2.0 / 1440.0)
    out(f"1900-2050: {len(ours)} native eclipses, {len(times)} from Skyfield, {matched} of Skyfield's "
        f"matched within 2 min")
    out(f"native {native * 1e3:.1f} ms, Skyfield {skyfield * 1e3:.1f} ms, ratio {skyfield / native:.1f}x "
        f"(target >= 20x)")
    eph.close()
    kernel.close()
    return [Comparison("find_lunar_eclipses, 1900-2050", native,
                       "Skyfield eclipselib.lunar_eclipses", skyfield)]


if __name__ == "__main__":
    measure()
