"""Worked example: the sky of one date and the events of the year after it.

    python examples/worked_example.py [DATE] [--plot FILE.png] [--site LAT,LON]

DATE is UTC in ISO form (2024-04-08, 2024-04-08T18:18, 2024-04-08 18:18:30;
an explicit offset such as +02:00 is converted to UTC); the default is now.

A user's program on the package ulvex: ulvex.open_ephemeris("de421") opens
JPL's DE421 from the package skyfield-data and registers the package's own
IAU 2000A nutation tables (IERS Conventions 2010, tables 5.3a/5.3b) and leap
seconds; nothing else is needed at run time but numpy (and matplotlib for
--plot).

Time scales: ulvex.Time takes the UTC date to TT and TDB (the ephemeris'
scale) and back. From 1972 UTC follows the leap seconds; before 1972 the civil
time of a date is read as UT1. Delta T (TT - UT1) comes from the leap seconds
and, outside their era, from the model of Stephenson, Morrison and Hohenkerk
(2016). Events are searched in TDB and reported in UTC.

Places are apparent and geocentric (light time, gravitational deflection,
annual aberration) in the true ecliptic and equinox of date, with the rate of
the apparent longitude. Events of the year: sign ingresses (the apparent
longitude crossing a multiple of 30 degrees), stations (its turning points)
and the lunar phases, from the core's native searches on apparent evaluators
in the true ecliptic of date; the Moon's ~160 ingresses a year are counted and
only the first few listed (all of them are drawn by --plot). Eclipses come
from the complete searches: every solar eclipse seen from anywhere on the
Earth and every lunar eclipse, each with its kind and magnitude; with --site
LAT,LON the local circumstances of each solar eclipse there.
"""

from __future__ import annotations

import argparse
import datetime as dt
import math
from collections.abc import Sequence

import ulvex

BODIES = ulvex.BODIES
PLANETS = BODIES[2:]
SIGNS = ulvex.SIGNS
GRID_DAYS = 0.25  # grid of the plotted longitudes
COVERAGE_MARGIN = 2.0  # days kept inside the kernel for light time and the searches
UNDER_WAY_DAYS = 0.5  # an eclipse whose greatest phase is this far before the start may still be in progress
MOON_INGRESSES_LISTED = 3
EPHEMERIS = "JPL DE421"
COLORS = dict(
    zip(
        BODIES,
        ("#e8b000", "#808080", "#8c564b", "#e377c2", "#d62728", "#2ca02c", "#a0a000", "#17becf", "#1f5fb4", "#9467bd"),
    )
)
Eclipse = ulvex.SolarEclipse | ulvex.LunarEclipse


class DateError(Exception):
    """A date the example cannot serve, with the reason for the user."""


# ---------------------------------------------------------------- text


def clock_text(time: ulvex.Time, seconds: bool = False) -> str:
    """UTC date and time rounded to the minute (or the second)."""
    moment = time.to_datetime()
    if seconds:
        rounded = (moment + dt.timedelta(microseconds=500_000)).replace(microsecond=0)
        return f"{rounded:%Y-%m-%d %H:%M:%S}"
    rounded = (moment + dt.timedelta(seconds=30)).replace(second=0, microsecond=0)
    return f"{rounded:%Y-%m-%d %H:%M}"


def tdb_date_text(jd_tdb: float) -> str:
    """The calendar date of a TDB Julian date (the kernel's own scale, not converted to UTC)."""
    return f"{dt.datetime(2000, 1, 1, 12) + dt.timedelta(days=jd_tdb - 2451545.0):%Y-%m-%d}"


def sign_text(lon: float) -> str:
    """Degrees, sign and minutes to 0.01', rounded as a whole so that 59.999' becomes the next degree."""
    hundredths = round(lon * 6000.0) % (360 * 6000)
    sign, within = divmod(hundredths, 30 * 6000)
    degrees, minutes = divmod(within, 6000)
    return f"{degrees:2d}°{SIGNS[sign][:3]}{minutes / 100:05.2f}'"


def seconds_between(later: ulvex.Time, scale_later: str, scale_earlier: str) -> float:
    """(later in scale_later) - (the same instant in scale_earlier), seconds, from the two-part dates."""
    a1, a2 = later.jd_two_part(scale_later)
    b1, b2 = later.jd_two_part(scale_earlier)
    return ((float(a1) - float(b1)) + (float(a2) - float(b2))) * 86400.0


# ---------------------------------------------------------------- output


def print_places(places: dict[str, ulvex.Place]) -> None:
    print(
        f"  {'body':8s} {'longitude':>12s} {'lon (deg)':>13s} {'lat (deg)':>11s} "
        f"{'distance (km)':>16s} {'speed (deg/day)':>16s}"
    )
    for name in BODIES:
        p = places[name]
        lon, lat, dist, speed = (
            float(v) for v in (p.longitude_deg, p.latitude_deg, p.distance_km, p.speed_deg_per_day)
        )
        print(
            f"  {name:8s} {sign_text(lon):>12s} {lon:13.7f} {lat:+11.7f} {dist:16.1f} {speed:+16.6f}"
            f"{'  R' if p.retrograde else ''}"
        )


def print_section(title: str, lines: Sequence[str]) -> None:
    print(f"\n{title}")
    for line in lines or ["none"]:
        print(f"  {line}")


def eclipse_lines(eclipse: Eclipse, start: ulvex.Time) -> list[str]:
    under_way = "  (under way at the start)" if eclipse.time - start < 0 else ""
    if isinstance(eclipse, ulvex.LunarEclipse):
        text = (
            f"lunar {eclipse.kind:9s} umbral magnitude {eclipse.umbral_magnitude:+.3f}, "
            f"penumbral {eclipse.penumbral_magnitude:.3f}, gamma {eclipse.gamma:+.4f}"
        )
    else:
        text = (
            f"solar {eclipse.kind:9s} magnitude {eclipse.magnitude:.4f}, gamma {eclipse.gamma:+.4f}, greatest at "
            f"{eclipse.latitude_deg:+.1f}° {eclipse.longitude_deg:+.1f}°"
        )
    return [f"{clock_text(eclipse.time)}  {text}{under_way}"]


def local_text(local: ulvex.LocalSolarEclipse) -> str:
    if local.kind == "none":
        return "    at the site: no eclipse"
    if local.visibility == "not visible":
        return f"    at the site: {local.kind}, not visible (the Sun is below the horizon)"
    named = (
        ("C1", local.first_contact),
        ("C2", local.second_contact),
        ("max", local.maximum),
        ("C3", local.third_contact),
        ("C4", local.fourth_contact),
    )
    contacts = ", ".join(
        f"{name} {clock_text(c.time, seconds=True)[11:]} (Sun {c.sun_altitude_deg:+.1f}°)"
        for name, c in named
        if c is not None
    )
    return (
        f"    at the site: {local.kind}, {local.visibility}, magnitude {local.magnitude:.3f}, "
        f"obscuration {local.obscuration:.3f}; {contacts}"
    )


def print_events(
    ingresses: list[ulvex.Ingress],
    stations: list[ulvex.Station],
    phases: list[ulvex.Phase],
    eclipses: list[tuple[Eclipse, list[str]]],
) -> None:
    planets = [e for e in ingresses if e.body != "Moon"]
    moon = [e for e in ingresses if e.body == "Moon"]
    lines = [
        f"{clock_text(e.time)}  {e.body:8s} {'re-enters' if e.retrograde else 'enters'} {e.sign}"
        f"{' (retrograde)' if e.retrograde else ''}"
        for e in planets
    ]
    if moon:
        span = float(moon[-1].time - moon[0].time) / max(len(moon) - 1, 1)
        first = ", ".join(f"{clock_text(e.time)} {e.sign}" for e in moon[:MOON_INGRESSES_LISTED])
        lines.append(f"Moon: {len(moon)} ingresses, one every {span:.2f} days; the next: {first}")
    print_section("Sign ingresses of the Sun and the planets:", lines)
    print_section(
        "Stations (turning points of the apparent longitude):",
        [
            f"{clock_text(s.time)}  {s.body:8s} stationary {s.kind:10s} at {sign_text(s.longitude_deg)}"
            for s in stations
        ],
    )
    print_section(
        "Lunar phases (apparent elongation of the Moon from the Sun, 0/90/180/270°):",
        [f"{clock_text(p.time)}  {p.name.title()}" for p in phases],
    )
    print_section(
        "Eclipses (greatest eclipse; apparent Sun and Moon):", [text for _, lines in eclipses for text in lines]
    )


# ---------------------------------------------------------------- events


def year_events(
    eph: ulvex.Ephemeris, start: ulvex.Time, end: ulvex.Time
) -> tuple[list[ulvex.Ingress], list[ulvex.Station], list[ulvex.Phase]]:
    ingresses = sorted((e for body in BODIES for e in eph.ingresses(body, start, end)), key=lambda e: float(e.time.tt))
    stations = sorted((s for body in PLANETS for s in eph.stations(body, start, end)), key=lambda s: float(s.time.tt))
    return ingresses, stations, eph.moon_phases(start, end)


def year_eclipses(
    eph: ulvex.Ephemeris, start: ulvex.Time, end: ulvex.Time, site: ulvex.Site | None
) -> list[tuple[Eclipse, list[str]]]:
    """The eclipses under way in [start, end] with their lines; with a site, the local circumstances
    of each solar eclipse there follow its line."""
    early = start - UNDER_WAY_DAYS
    found: list[tuple[Eclipse, list[str]]] = []
    for lunar in eph.lunar_eclipses(early, end):
        if lunar.penumbra_ends - start >= 0:
            found.append((lunar, eclipse_lines(lunar, start)))
    for solar in eph.solar_eclipses(early, end):
        if solar.last_contact - start >= 0:
            lines = eclipse_lines(solar, start)
            if site is not None:
                lines.append(local_text(eph.local_solar_eclipse(solar, site)))
            found.append((solar, lines))
    return sorted(found, key=lambda item: float(item[0].time.tt))


# ---------------------------------------------------------------- plot


def wrapped_curve(days: Sequence[float], lons: Sequence[float]) -> tuple[list[float], list[float]]:
    """x, y of a longitude curve broken where it wraps: each piece runs to the 0/360 edge and
    the next starts at the other edge, with a NaN between them, so no line crosses the plot."""

    def wrap180(x: float) -> float:
        return (x + 180.0) % 360.0 - 180.0

    xs, ys = [days[0]], [lons[0]]
    for (d0, l0), (d1, l1) in zip(zip(days, lons), zip(days[1:], lons[1:])):
        if abs(l1 - l0) > 180.0:
            edge = 360.0 if l1 < l0 else 0.0
            cross = d0 + (d1 - d0) * wrap180(edge - l0) / wrap180(l1 - l0)
            xs += [cross, math.nan, cross]
            ys += [edge, math.nan, 360.0 - edge]
        xs.append(d1)
        ys.append(l1)
    return xs, ys


def month_starts(first: dt.datetime, last: dt.datetime) -> list[dt.datetime]:
    """The first instants (UTC) of the months that begin between first and last."""
    month = first.replace(day=1, hour=0, minute=0, second=0, microsecond=0)
    found = []
    while month <= last:
        if month >= first:
            found.append(month)
        month = month.replace(year=month.year + month.month // 12, month=month.month % 12 + 1)
    return found


def plot_year(
    path: str,
    eph: ulvex.Ephemeris,
    start: ulvex.Time,
    end: ulvex.Time,
    ingresses: list[ulvex.Ingress],
    stations: list[ulvex.Station],
    title: str,
) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np

    # The axis counts days from the start; its ticks are the first days of the months (UTC).
    def day_number(time: ulvex.Time) -> float:
        return float(time - start)

    span = float(end - start)
    grid = start + np.append(np.arange(0.0, span, GRID_DAYS), span)
    places = eph.places(grid)
    days = [float(d) for d in np.atleast_1d(grid - start)]
    fig, ax = plt.subplots(figsize=(13, 7.5))
    for name in BODIES:
        xs, ys = wrapped_curve(days, [float(lon) for lon in np.atleast_1d(places[name].longitude_deg)])
        moon = name == "Moon"
        ax.plot(xs, ys, color=COLORS[name], linewidth=0.7 if moon else 1.8, label=name, zorder=2 if moon else 3)
    for ingress in ingresses:
        ax.scatter(
            [day_number(ingress.time)],
            [ingress.boundary_deg],
            s=9 if ingress.body == "Moon" else 30,
            color=COLORS[ingress.body],
            edgecolors="black",
            linewidths=0.4,
            zorder=4,
        )
    for station in stations:
        ax.scatter(
            [day_number(station.time)],
            [station.longitude_deg],
            s=75,
            marker="v" if station.kind == "retrograde" else "^",
            color=COLORS[station.body],
            edgecolors="black",
            linewidths=0.8,
            zorder=5,
        )
    ax.scatter([], [], s=30, color="white", edgecolors="black", label="ingress")
    ax.scatter([], [], s=75, marker="v", color="white", edgecolors="black", label="station retrograde")
    ax.scatter([], [], s=75, marker="^", color="white", edgecolors="black", label="station direct")
    ax.set_xlim(days[0], days[-1])
    ax.set_ylim(0, 360)
    ax.set_yticks([15 + 30 * k for k in range(12)], [sign[:3] for sign in SIGNS])
    ax.set_yticks(range(0, 361, 30), minor=True)
    ax.grid(True, which="minor", axis="y", color="#dddddd", linewidth=0.6)
    ax.tick_params(axis="y", which="minor", length=0)
    months = month_starts(start.to_datetime(), end.to_datetime())
    ax.set_xticks([day_number(ulvex.Time.from_datetime(m)) for m in months], [f"{m:%Y-%m}" for m in months])
    ax.set_xlabel("UTC")
    ax.set_ylabel("apparent geocentric ecliptic longitude of date (sign)")
    ax.set_title(title)
    ax.legend(loc="upper left", bbox_to_anchor=(1.0, 1.0), fontsize=9)
    fig.autofmt_xdate()
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


# ---------------------------------------------------------------- main


def parse_date(text: str | None) -> dt.datetime:
    if text is None:
        return dt.datetime.now(dt.UTC).replace(microsecond=0)
    try:
        moment = dt.datetime.fromisoformat(text)
    except ValueError:
        raise DateError(f"cannot read the date {text!r}; write it as 2024-04-08 or 2024-04-08T18:18 (UTC)") from None
    if moment.tzinfo is None:
        return moment.replace(tzinfo=dt.UTC)
    return moment.astimezone(dt.UTC)


def check_date(eph: ulvex.Ephemeris, moment: dt.datetime) -> ulvex.Time:
    """The moment as a Time, or DateError when the kernel does not reach it."""
    first, last = eph.coverage_tdb
    time = ulvex.Time.from_datetime(moment)
    if not first + COVERAGE_MARGIN <= float(time.tdb) <= last - COVERAGE_MARGIN:
        raise DateError(
            f"{moment:%Y-%m-%d} is outside the ephemeris: {EPHEMERIS} covers {tdb_date_text(first)} .. "
            f"{tdb_date_text(last)} (this example needs {COVERAGE_MARGIN:g} days inside it)"
        )
    return time


def one_year_later(moment: dt.datetime) -> dt.datetime:
    try:
        return moment.replace(year=moment.year + 1)
    except ValueError:  # 29 February
        return moment.replace(year=moment.year + 1, day=28)


def site_from_text(text: str) -> ulvex.Site:
    try:
        lat, lon = (float(x) for x in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError(f"site must be LAT,LON in degrees, got {text!r}") from None
    if not -90.0 <= lat <= 90.0:
        raise argparse.ArgumentTypeError(f"site latitude must be in [-90, 90] degrees, got {lat}")
    if not math.isfinite(lon):
        raise argparse.ArgumentTypeError(f"site longitude must be a finite number of degrees, got {lon}")
    return ulvex.Site(lat, (lon + 180.0) % 360.0 - 180.0)


def report(
    eph: ulvex.Ephemeris, moment: dt.datetime, start: ulvex.Time, plot_path: str | None, site: ulvex.Site | None
) -> None:
    last = eph.coverage_tdb[1] - COVERAGE_MARGIN
    wanted = ulvex.Time.from_datetime(one_year_later(moment))
    end = wanted if float(wanted.tdb) <= last else ulvex.Time.from_jd(last, "tdb")
    print(
        f"{EPHEMERIS} (skyfield-data) through ulvex; IAU 2000A nutation from the package's IERS 2010 tables "
        "5.3a/5.3b;\nleap seconds from the package's table (UTC from 1972); Delta T outside their era from "
        "Stephenson, Morrison & Hohenkerk (2016)."
    )
    print(f"\nDate {clock_text(start, seconds=True)} UTC = JD {float(start.utc):.6f} UTC")
    if moment.year < 1972:
        print("     (before 1972 the civil time of a date is read as UT1)")
    print(f"     TT  = UTC + {seconds_between(start, 'tt', 'utc'):.3f} s   (JD {float(start.tt):.6f} TT)")
    print(f"     TDB = TT {seconds_between(start, 'tdb', 'tt') * 1e3:+.3f} ms   (JD {float(start.tdb):.6f} TDB)")
    print(f"     UT1 = TT - {float(start.delta_t):.3f} s   (Delta T)")
    print(
        f"     true obliquity {float(ulvex.true_obliquity_deg(start)):.6f}°; frame of date: frame bias, "
        "IAU 2006 precession, IAU 2000A nutation"
    )
    print("\nApparent geocentric places (light time, deflection, aberration), true ecliptic and equinox of date;")
    print("speed is the rate of the apparent longitude, R marks retrograde motion:")
    print_places(eph.places(start))

    clipped = "" if end is wanted else " (the end of DE421's coverage)"
    print(
        f"\nEvents from {clock_text(start)} to {clock_text(end)} UTC{clipped}; searched in TDB, "
        "times in UTC converted back by ulvex.Time with the same leap seconds:"
    )
    ingresses, stations, phases = year_events(eph, start, end)
    print_events(ingresses, stations, phases, year_eclipses(eph, start, end, site))
    if plot_path:
        title = f"Apparent geocentric longitudes, {clock_text(start)[:10]} to {clock_text(end)[:10]} (UTC); DE421"
        plot_year(plot_path, eph, start, end, ingresses, stations, title)
        print(f"\nPlot written to {plot_path}")


def main(argv: Sequence[str] | None = None) -> None:
    parser = argparse.ArgumentParser(description=(__doc__ or "").split("\n\n")[0])
    parser.add_argument("date", nargs="?", help="UTC date and time, ISO form (default: now)")
    parser.add_argument("--plot", metavar="FILE.png", help="draw the longitudes of the year into a PNG")
    parser.add_argument(
        "--site",
        metavar="LAT,LON",
        type=site_from_text,
        help="geodetic latitude and east longitude (degrees) for local solar eclipse circumstances "
        "(--site=-33.9,18.4 for a southern latitude)",
    )
    args = parser.parse_args(argv)
    if args.plot:
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            parser.exit(
                2,
                "--plot needs matplotlib, which is not installed: "
                "pip install 'ulvex-native[plot]' (or pip install matplotlib)\n",
            )
    with ulvex.open_ephemeris("de421") as eph:
        try:
            moment = parse_date(args.date)
            start = check_date(eph, moment)
        except DateError as err:
            parser.exit(2, f"{parser.prog}: {err}\n")
        report(eph, moment, start, args.plot, args.site)


if __name__ == "__main__":
    main()
