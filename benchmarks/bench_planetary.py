"""Apparent places of all ten bodies at one epoch: one native call against Skyfield and CSPICE.

Per epoch, over the same 200 epochs (1900-2050, DE421):
  native    one evaluate_all_planets_apparent_geocentric_ecliptic call for the ten bodies (rotation of
            date and obliquity given, as the caller supplies them);
  skyfield  earth.at(t).observe(body).apparent().frame_latlon(ecliptic_frame) for the ten bodies, on a
            Time built per epoch ("cold": Skyfield also computes its precession-nutation matrix) and on
            Time objects whose matrix and nutation are already cached ("warm": the apparent-place work
            only);
  spiceypy  ten spkezr(body, et, "J2000", "LT+S", "EARTH") calls (light time and stellar aberration,
            no deflection, no rotation of date).
Prints microseconds per epoch and the ratios (above 1: the native call is faster).

    PYTHONPATH=build/dev python benchmarks/bench_planetary.py
"""

import os
import pathlib
import sys
import timeit
import warnings

import numpy as np

import _ulvex_native as un

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from bench_support import Comparison  # noqa: E402
from conftest import SHARED_DATA  # noqa: E402  (ULVEX_SHARED_DATA overrides the folder beside the checkout)

from support.planetary_routes import BODIES, route_specs  # noqa: E402

SKYFIELD_NAMES = (
    "sun",
    "moon",
    "mercury",
    "venus",
    "mars barycenter",
    "jupiter barycenter",
    "saturn barycenter",
    "uranus barycenter",
    "neptune barycenter",
    "pluto barycenter",
)
SPICE_NAMES = (
    "SUN",
    "MOON",
    "MERCURY",
    "VENUS",
    "MARS BARYCENTER",
    "JUPITER BARYCENTER",
    "SATURN BARYCENTER",
    "URANUS BARYCENTER",
    "NEPTUNE BARYCENTER",
    "PLUTO BARYCENTER",
)


def best_per_epoch(fn, epochs, repeat=5):
    return min(timeit.repeat(lambda: [fn(i, jd) for i, jd in enumerate(epochs)], number=1, repeat=repeat)) / len(epochs)


def measure(quick=False, out=print):
    repeat, skyfield_repeat = (2, 1) if quick else (5, 3)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # skyfield-data's bundled finals2000A.all has expired
        import skyfield_data
        from skyfield.api import load, load_file
        from skyfield.framelib import ecliptic_frame

        de421 = os.path.join(skyfield_data.get_skyfield_data_path(), "de421.bsp")
    import erfa
    import spiceypy

    epochs = np.linspace(2415020.5, 2469807.5, 200).tolist()

    handle = un.open_spk_kernel(de421)
    public, body_specs = route_specs(handle.catalog())
    evaluator = un.NativePlanetaryEvaluator(handle)
    bodies = list(BODIES)
    frames = [
        (erfa.pnm06a(jd, 0.0).tolist(), np.degrees(erfa.obl06(jd, 0.0) + erfa.nut06a(jd, 0.0)[1])) for jd in epochs
    ]

    def native(i, jd):
        rotation, obliquity = frames[i]
        return evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
            bodies, public, body_specs, jd, obliquity, rotation
        )

    eph = load_file(de421)
    ts = load.timescale(builtin=True)
    earth = eph["earth"]
    targets = [eph[name] for name in SKYFIELD_NAMES]

    def skyfield_places(t):
        observer = earth.at(t)
        return [observer.observe(target).apparent().frame_latlon(ecliptic_frame) for target in targets]

    warm_times = [ts.tdb_jd(jd) for jd in epochs]
    for t in warm_times:
        skyfield_places(t)  # caches M and the nutation angles on each Time

    spiceypy.furnsh(de421)
    spiceypy.furnsh(str(SHARED_DATA / "lsk" / "naif0012.tls"))

    def spice(i, jd):
        et = (jd - 2451545.0) * 86400.0
        return [spiceypy.spkezr(name, et, "J2000", "LT+S", "EARTH") for name in SPICE_NAMES]

    t_native = best_per_epoch(native, epochs, repeat)
    t_sky_cold = best_per_epoch(lambda i, jd: skyfield_places(ts.tdb_jd(jd)), epochs, skyfield_repeat)
    t_sky_warm = best_per_epoch(lambda i, jd: skyfield_places(warm_times[i]), epochs, skyfield_repeat)
    t_spice = best_per_epoch(spice, epochs, repeat)
    spiceypy.kclear()
    handle.close()
    eph.close()

    out(f"native, one call, ten bodies   {t_native * 1e6:10.1f} us/epoch")
    out(f"skyfield cold (Time per epoch) {t_sky_cold * 1e6:10.1f} us/epoch   ratio {t_sky_cold / t_native:8.1f}")
    out(f"skyfield warm (cached M)       {t_sky_warm * 1e6:10.1f} us/epoch   ratio {t_sky_warm / t_native:8.1f}")
    out(f"spiceypy, ten spkezr LT+S      {t_spice * 1e6:10.1f} us/epoch   ratio {t_spice / t_native:8.1f}")

    operation = "apparent places of ten bodies, per epoch (one call)"
    return [
        Comparison(operation, t_native, "Skyfield, Time built per epoch", t_sky_cold),
        Comparison(operation, t_native, "Skyfield, Time matrices cached", t_sky_warm),
        Comparison(operation, t_native, "spiceypy, ten spkezr LT+S", t_spice),
    ]


if __name__ == "__main__":
    measure()
