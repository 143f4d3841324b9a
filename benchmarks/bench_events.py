"""Stations and sign ingresses of Mercury over 1900-2050, against Skyfield's
find_discrete on the same DE421 kernel. Each search takes the step the README
gives for Mercury (stations 8 days, ingresses 2 days), as a user would; Skyfield
samples every day. Prints both times and the ratio."""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))

from bench_support import Comparison, best_in_turns, de421_path  # noqa: E402

import _ulvex_native as un  # noqa: E402

from support.ephemeris_helpers import geocentric_evaluator, zero_evaluator  # noqa: E402

# The steps the README recommends for Mercury.
STATION_STEP_DAYS = 8.0
INGRESS_STEP_DAYS = 2.0


def measure(quick=False, out=print):
    """The native searches against Skyfield, each side's best of five rounds
    taken in turn (bench_support.best_in_turns)."""
    path = de421_path()
    from jplephem.spk import SPK
    from skyfield.api import load, load_file
    from skyfield.framelib import ecliptic_J2000_frame
    from skyfield.searchlib import find_discrete

    ts = load.timescale(builtin=True)
    eph = load_file(path)
    kernel = SPK.open(path)
    rotation = ecliptic_J2000_frame.rotation_at(ts.tt_jd(2451545.0))
    mercury = geocentric_evaluator(kernel, "mercury", rotation)
    zero = zero_evaluator()
    a, b = 2415020.5, 2469807.5  # 1900-01-01 .. 2050-01-01

    def ours():
        return un.find_stations(mercury, zero, a, b, STATION_STEP_DAYS), un.find_ingresses(
            mercury, zero, a, b, INGRESS_STEP_DAYS
        )

    stations, ingresses = ours()

    vec = eph["mercury"] - eph["earth"]

    def retrograde(t):
        p, v = vec.at(t).frame_xyz_and_velocity(ecliptic_J2000_frame)
        return ((p.km[0] * v.km_per_s[1] - p.km[1] * v.km_per_s[0]) < 0).astype(int)

    retrograde.step_days = 1.0

    def sign(t):
        return (vec.at(t).frame_latlon(ecliptic_J2000_frame)[1].degrees // 30.0).astype(int)

    sign.step_days = 1.0

    def peer():
        return find_discrete(ts.tdb_jd(a), ts.tdb_jd(b), retrograde), find_discrete(ts.tdb_jd(a), ts.tdb_jd(b), sign)

    native, (skyfield,) = best_in_turns(ours, [peer], quick)
    (sky_st, _), (sky_in, _) = peer()

    same = len(stations) == len(sky_st) and len(ingresses) == len(sky_in)
    worst = max(np.max(np.abs(np.array(stations) - sky_st.tdb)), np.max(np.abs(np.array(ingresses) - sky_in.tdb)))
    out(
        f"Mercury 1900-2050: {len(stations)} stations, {len(ingresses)} ingresses "
        f"(Skyfield {len(sky_st)}, {len(sky_in)}; same lists: {same}, worst difference {worst * 86400:.3f} s)"
    )
    out(
        f"native {native * 1e3:.1f} ms, Skyfield find_discrete {skyfield * 1e3:.1f} ms, "
        f"ratio {skyfield / native:.1f}x (target >= 100x)"
    )
    eph.close()
    kernel.close()
    return [
        Comparison(
            "find_stations (8 d) + find_ingresses (2 d), Mercury 1900-2050", native, "Skyfield find_discrete", skyfield
        )
    ]


if __name__ == "__main__":
    measure()
