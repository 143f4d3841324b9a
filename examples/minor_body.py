"""Places of a minor body (Chiron, Ceres, Pallas, Juno, Vesta, Pholus, a comet ...) from an SPK
file written by JPL's Horizons, next to the planets of DE421.

    python examples/minor_body.py [FILE.bsp [NAIF_ID]] [--name NAME]

FILE.bsp is the SPK file Horizons writes for a small body (its ephemeris service, "SPK file"
output; SPK type 21, the body about the Sun, J2000); NAIF_ID may be left out when the file
holds one body. With no file the program first writes a stand-in (write_demo_kernel): Chiron's
orbit as a two-body conic, laid out as Horizons lays its files out. Its places are within
about a degree of the real Chiron's in the 2020s, but they are not its ephemeris.

It prints the body's apparent geocentric ecliptic longitude and latitude of date, distance and
daily motion at 0h UTC on the first of each month of the year after the file's start (2024 for
the stand-in), with Saturn's alongside, from ulvex (`Ephemeris.add_body`).
"""

from __future__ import annotations

import argparse
import datetime as dt
import os
import struct
import tempfile

import numpy as np

CHIRON_NAIF_ID = 20002060
GM_SUN_KM3_S2 = 1.32712440041279419e11  # DE440's
AU_KM = 149597870.7
J2000_JD = 2451545.0
DAY_S = 86400.0
OBLIQUITY_J2000_RAD = np.radians(23.4392911)  # the J2000 ecliptic to the J2000 equator
# Chiron's orbit (rounded published elements): perihelion distance (au), eccentricity, inclination,
# longitude of the node and argument of perihelion (deg, J2000 ecliptic), and the TDB Julian date
# of the perihelion of 1996 February 14.
CHIRON_ELEMENTS = (8.49, 0.379, 6.93, 209.2, 339.3, 2450128.0)


def _rotation(axis: int, angle: float) -> np.ndarray:
    c, s = np.cos(angle), np.sin(angle)
    i, j = [(1, 2), (2, 0), (0, 1)][axis]
    m = np.eye(3)
    m[i, i] = m[j, j] = c
    m[i, j], m[j, i] = -s, s
    return m


def conic_state(jd_tdb: float, elements: tuple[float, ...] = CHIRON_ELEMENTS) -> np.ndarray:
    """Heliocentric position and velocity (km, km/s; J2000 equator) on the elliptic conic."""
    q_au, e, inc, node, peri, perihelion_jd = elements
    a = q_au * AU_KM / (1.0 - e)
    n = np.sqrt(GM_SUN_KM3_S2 / a**3)
    mean = n * (jd_tdb - perihelion_jd) * DAY_S
    ecc_anomaly = mean
    for _ in range(30):
        ecc_anomaly -= (ecc_anomaly - e * np.sin(ecc_anomaly) - mean) / (1.0 - e * np.cos(ecc_anomaly))
    b = a * np.sqrt(1.0 - e * e)
    rate = n / (1.0 - e * np.cos(ecc_anomaly))
    r = np.array([a * (np.cos(ecc_anomaly) - e), b * np.sin(ecc_anomaly), 0.0])
    v = np.array([-a * np.sin(ecc_anomaly) * rate, b * np.cos(ecc_anomaly) * rate, 0.0])
    to_equator = (
        _rotation(0, OBLIQUITY_J2000_RAD)
        @ _rotation(2, np.radians(node))
        @ _rotation(0, np.radians(inc))
        @ _rotation(2, np.radians(peri))
    )
    return np.concatenate([to_equator @ r, to_equator @ v])


def _difference_line(final_jd: float, dimension: int = 15) -> list[float]:
    """One type 21 record: the conic's state at the step's final epoch and its acceleration as the
    single difference of each component (the parabola osculating the conic there)."""
    s = conic_state(final_jd)
    acceleration = -GM_SUN_KM3_S2 * s[:3] / np.linalg.norm(s[:3]) ** 3
    reference = [s[0], s[3], s[1], s[4], s[2], s[5]]  # x, vx, y, vy, z, vz
    differences = np.zeros((3, dimension))
    differences[:, 0] = acceleration
    final_et = (final_jd - J2000_JD) * DAY_S
    return [final_et, *[0.0] * dimension, *reference, *differences.ravel(), 2.0, 1.0, 1.0, 1.0]


def write_demo_kernel(
    path: str, first_jd: float = 2458849.5, days: float = 3660.0, step_days: float = 8.0, naif_id: int = CHIRON_NAIF_ID
) -> str:
    """A Horizons-style SPK file of one body about the Sun (type 21, dimension 15, J2000) from
    first_jd (TDB, default 2020-01-01) for `days`, in steps of step_days; returns path. The DAF
    layout is NAIF's: file record, one summary and one name record, then the segment's words."""
    final = first_jd + step_days * np.arange(1, int(np.ceil(days / step_days)) + 1)
    final_et = list((final - J2000_JD) * DAY_S)
    words = [w for jd in final for w in _difference_line(float(jd))] + final_et
    words += [final_et[100 * (k + 1) - 1] for k in range(len(final) // 100)] + [15.0, float(len(final))]
    first_word = 3 * 128 + 1
    record = bytearray(3 * 1024)
    struct.pack_into(
        "<8sii60siii8s",
        record,
        0,
        b"DAF/SPK ",
        2,
        6,
        b"ulvex stand-in Horizons file".ljust(60),
        2,
        2,
        first_word + len(words),
        b"LTL-IEEE",
    )
    start_et = (first_jd - J2000_JD) * DAY_S
    struct.pack_into(
        "<ddd2d6i",
        record,
        1024,
        0.0,
        0.0,
        1.0,
        start_et,
        final_et[-1],
        naif_id,
        10,
        1,
        21,
        first_word,
        first_word + len(words) - 1,
    )
    struct.pack_into("40s", record, 2048, f"{naif_id} about the Sun".encode().ljust(40))
    data = struct.pack(f"<{len(words)}d", *words)
    with open(path, "wb") as f:
        f.write(bytes(record) + data + bytes(-len(data) % 1024))
    return path


def main(argv: list[str] | None = None) -> None:
    import ulvex

    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("file", nargs="?", help="SPK file of the body (default: a stand-in for Chiron)")
    parser.add_argument("naif_id", nargs="?", type=int, help="NAIF id of the body in the file")
    parser.add_argument("--name", help="name to print (default: Chiron for the stand-in, else the id)")
    args = parser.parse_args(argv)
    with tempfile.TemporaryDirectory() as scratch, ulvex.open_ephemeris("de421") as eph:
        path = args.file or write_demo_kernel(os.path.join(scratch, "chiron.bsp"))
        name = args.name or (None if args.file else "Chiron")
        with eph.add_body(path, args.naif_id, name) as body:
            first_year = ulvex.Time.from_jd(body.first_tdb, "tdb").to_datetime().year + 1
            year = 2024 if args.file is None else first_year
            months = ulvex.Time.from_datetime([dt.datetime(year, m, 1, tzinfo=dt.UTC) for m in range(1, 13)])
            place, saturn = body.place(months), eph.place("Saturn", months)
            print(f"{body.name} (NAIF {body.naif_id}) from {os.path.basename(path)}")
            print("date        longitude  latitude   distance au  deg/day   Saturn")
            for k in range(12):
                day = months[k].to_datetime().date().isoformat()
                print(
                    f"{day}  {place.longitude_deg[k]:9.4f}  {place.latitude_deg[k]:+8.4f}  "
                    f"{place.distance_km[k] / AU_KM:11.5f}  {place.speed_deg_per_day[k]:+8.5f}  "
                    f"{saturn.longitude_deg[k]:9.4f}"
                )


if __name__ == "__main__":
    main()
