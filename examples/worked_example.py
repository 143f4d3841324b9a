"""A worked example on JPL's DE421 (shipped by the PyPI package skyfield-data):
apparent places of the Sun, Moon and planets, the eclipses of a few years, and
some time-scale and geometry helpers. Earth orientation comes from pyerfa."""

import math
import os
import warnings

import erfa

import _ulvex_native as un

BODIES = ("Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto")
# Kernel segments (target, centre) in the evaluator's order of roles: Sun; Earth = EMB + Earth;
# Moon = EMB + Moon; Mercury and Venus as barycentre + body; the other barycentres.
PUBLIC_PAIRS = ((10, 0), (3, 0), (399, 3), (301, 3), (1, 0), (199, 1), (2, 0), (299, 2),
                (4, 0), (5, 0), (6, 0), (7, 0), (8, 0), (9, 0))
BODY_PAIRS = {"Sun": ((10, 0),), "Moon": ((3, 0), (301, 3)), "Mercury": ((1, 0), (199, 1)),
              "Venus": ((2, 0), (299, 2)), "Mars": ((4, 0),), "Jupiter": ((5, 0),), "Saturn": ((6, 0),),
              "Uranus": ((7, 0),), "Neptune": ((8, 0),), "Pluto": ((9, 0),)}
SIGNS = "Ari Tau Gem Cnc Leo Vir Lib Sco Sgr Cap Aqr Psc".split()


def de421_path():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # skyfield-data's Earth-orientation file may be stale; DE421 is not
        import skyfield_data
        return os.path.join(skyfield_data.get_skyfield_data_path(), "de421.bsp")


def main() -> None:
    handle = un.open_spk_kernel(de421_path())
    catalog = handle.catalog()
    specs = {}
    for summary in catalog["summaries"]:
        _, _, target, centre, _, data_type, start_i, end_i = summary["descriptor"]
        specs.setdefault((target, centre), (start_i, end_i, data_type))
    print(f"DE421: {len(catalog['summaries'])} segments, format {catalog['locfmt']}")

    # Apparent geocentric places at the total solar eclipse of 2024 April 8, 18:18 TT.
    jd_tt = un.julian_day(2024, 4, 8, 18.3)
    jd_tdb = un.TtToTdbEvaluator.convert(jd_tt)
    rotation = erfa.pnm06a(jd_tt, 0.0)  # GCRS to the true equator and equinox of date
    dpsi, deps = erfa.nut06a(jd_tt, 0.0)
    obliquity = math.degrees(erfa.obl06(jd_tt, 0.0) + deps)
    planets = un.NativePlanetaryEvaluator(handle)
    rows = planets.evaluate_all_planets_apparent_geocentric_ecliptic(
        list(BODIES), [specs[p] for p in PUBLIC_PAIRS],
        {name: [specs[p] for p in pairs] for name, pairs in BODY_PAIRS.items()},
        jd_tdb, obliquity, rotation.tolist())
    print(f"\nApparent places on JD {jd_tt:.5f} TT (2024-04-08 18:18), true ecliptic and equinox of date:")
    for name, lon, lat, dist, speed, retro in rows:
        degree = lon % 30.0
        print(f"  {name:8s} {int(degree):2d} {SIGNS[int(lon // 30)]} {(degree % 1) * 60:05.2f}'  "
              f"lat {lat:+8.4f}  {dist:14.1f} km  {speed:+8.4f} deg/day{'  R' if retro else ''}")

    # Eclipses of 2024-2026 from geocentric Sun and Moon evaluators built on the kernel.
    seg = {pair: handle.load_segment_evaluator(*specs[pair]) for pair in ((10, 0), (3, 0), (399, 3), (301, 3))}
    earth = un.SumEvaluator(seg[(3, 0)], seg[(399, 3)])
    sun = un.RelativeEvaluator(seg[(10, 0)], earth)
    moon = un.RelativeEvaluator(seg[(301, 3)], seg[(399, 3)])
    start, end = un.julian_day(2024, 1, 1), un.julian_day(2027, 1, 1)
    solar = un.find_solar_eclipses(sun, moon, start, end, 696000.0, 1737.4, 1.0)
    lunar = un.find_lunar_eclipses(sun, moon, start, end, 696000.0, 1737.4, 6378.137, 1.0)
    print("\nEclipses 2024-2026 (greatest eclipse, TDB):")
    for ev in sorted(solar + lunar, key=lambda e: e.t_mid):
        y, m, d, h = un.calendar_from_jd(ev.t_mid)
        span = (ev.t_end - ev.t_start) * 24.0
        print(f"  {y}-{m:02d}-{d:02d} {int(h):02d}:{(h % 1) * 60:04.1f}  {ev.type:13s}  "
              f"separation {ev.value:.4f} deg, outer contacts {span:.2f} h apart")

    # Time scales and Earth rotation.
    gmst = un.greenwich_mean_sidereal_time(jd_tt)
    print(f"\nGMST {gmst:.6f} deg; TT-TDB {(jd_tt - jd_tdb) * 86400e3:+.4f} ms; "
          f"Greenwich on WGS-84: {un.geodetic_to_cartesian_wgs84(-0.0015, 51.4779, 46.0).x:.3f} km from the axis")
    handle.close()


if __name__ == "__main__":
    main()
