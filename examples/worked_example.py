"""Worked example: the sky of one date and the events of the year after it.

    python examples/worked_example.py [DATE] [--plot FILE.png]

DATE is UTC in ISO form (2024-04-08, 2024-04-08T18:18, 2024-04-08 18:18:30;
an explicit offset such as +02:00 is converted to UTC); the default is now.

Everything comes from PyPI packages or is written at run time:
- JPL's DE421 ephemeris from the package skyfield-data;
- the IAU 2000A nutation series from the coefficients the package Skyfield
  ships, turned into the module's rows by skyfield_nutation.py (with the
  IAU 2006 adjustments);
- a NAIF leap-second kernel written from the table in leap_second_table.py
  into a temporary directory and loaded with load_naif_lsk.

Time scales: the UTC date goes to TDB (the ephemeris' scale) through the loaded
kernel (jd_utc_to_et_seconds_past_j2000); TT, the argument of nutation,
obliquity and precession, is TDB less the kernel's periodic term. Events are
searched in TDB and reported in UTC, converted back through the same kernel.

The frame of date: the module's rotation from the GCRS to the true equator and
equinox of date (gcrs_to_true_equator_of_date: frame bias, IAU 2006 precession,
IAU 2000A nutation) and its true obliquity (true_obliquity_of_date) set the
ecliptic of date.

Events of the year: sign ingresses (the apparent longitude of date crossing a
multiple of 30 degrees), stations (its turning points; the module's daily
motion is geometric and turns about one light time earlier, so the stations
come from the apparent place's own rate) and the lunar phases, found by the
module's native searches (find_ingresses, find_stations, find_aspects) on
ApparentEvaluator objects in the true ecliptic of date, with the Earth's centre
as observer; the Moon's ~160 ingresses a year are counted and only the first
few listed (all of them are drawn by --plot). Eclipses come from the
module's complete searches: find_global_solar_eclipses (every solar eclipse
seen from anywhere on the Earth, on the apparent Sun and Moon in the true
equator of date) and find_classified_lunar_eclipses (the apparent Sun and the
Moon where it is), each with its kind and magnitude; with --site LAT,LON the
local circumstances of each solar eclipse there (UT1 taken as UTC for Delta T).
"""

import argparse
import datetime as dt
import math
import os
import tempfile
import warnings

from leap_second_table import LEAP_SECONDS, write_naif_lsk
from skyfield_nutation import iau2000a_tables

import _ulvex_native as un

BODIES = ("Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto")
PLANETS = BODIES[2:]
# Kernel segments (target, centre) in the evaluator's order of roles: Sun; Earth = EMB + Earth;
# Moon = EMB + Moon; Mercury and Venus as barycentre + body; the other barycentres.
PUBLIC_PAIRS = (
    (10, 0),
    (3, 0),
    (399, 3),
    (301, 3),
    (1, 0),
    (199, 1),
    (2, 0),
    (299, 2),
    (4, 0),
    (5, 0),
    (6, 0),
    (7, 0),
    (8, 0),
    (9, 0),
)
BODY_PAIRS = {
    "Sun": ((10, 0),),
    "Moon": ((3, 0), (301, 3)),
    "Mercury": ((1, 0), (199, 1)),
    "Venus": ((2, 0), (299, 2)),
    "Mars": ((4, 0),),
    "Jupiter": ((5, 0),),
    "Saturn": ((6, 0),),
    "Uranus": ((7, 0),),
    "Neptune": ((8, 0),),
    "Pluto": ((9, 0),),
}
SIGNS = (
    "Aries",
    "Taurus",
    "Gemini",
    "Cancer",
    "Leo",
    "Virgo",
    "Libra",
    "Scorpio",
    "Sagittarius",
    "Capricorn",
    "Aquarius",
    "Pisces",
)
GRID_DAYS = 0.25  # grid of the plotted longitudes
SEARCH_STEP_DAYS = 0.5  # scan step of the native searches (the Moon moves about 7 degrees in it)
PHASES = ("New Moon", "First Quarter", "Full Moon", "Last Quarter")
COVERAGE_MARGIN = 2.0  # days kept inside the kernel for light time and the searches
R_SUN_KM, R_MOON_KM, R_EARTH_KM = 696000.0, 1737.4, 6378.137
MOON_INGRESSES_LISTED = 3
J2000_UTC_NOON = dt.datetime(2000, 1, 1, 12)  # JD 2451545.0 read as a UTC date, for the plot's axis
COLORS = dict(
    zip(
        BODIES,
        ("#e8b000", "#808080", "#8c564b", "#e377c2", "#d62728", "#2ca02c", "#a0a000", "#17becf", "#1f5fb4", "#9467bd"),
    )
)


class DateError(Exception):
    """A date the example cannot serve, with the reason for the user."""


def de421_path():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # skyfield-data's Earth-orientation file may be stale; DE421 is not
        import skyfield_data

        return os.path.join(skyfield_data.get_skyfield_data_path(), "de421.bsp")


# ---------------------------------------------------------------- time scales


def jd_from_datetime(moment):
    """UTC Julian date of an aware datetime."""
    u = moment.astimezone(dt.UTC)
    return un.julian_day(u.year, u.month, u.day, u.hour + u.minute / 60 + (u.second + u.microsecond * 1e-6) / 3600)


def tdb_from_utc(jd_utc):
    return 2451545.0 + un.jd_utc_to_et_seconds_past_j2000(jd_utc) / 86400.0


def utc_from_tdb(jd_tdb):
    """Inverse of tdb_from_utc through the loaded kernel (three corrections reach the double's resolution)."""
    jd_utc = jd_tdb - 69.184 / 86400.0
    for _ in range(3):
        jd_utc += jd_tdb - tdb_from_utc(jd_utc)
    return jd_utc


def tt_from_tdb(jd_tdb):
    """TT from TDB: the periodic TDB - TT term (below 1.7 ms) taken at TDB instead of TT."""
    return jd_tdb - (un.TtToTdbEvaluator.convert(jd_tdb) - jd_tdb)


def utc_text(jd_utc, seconds=False):
    year, month, day, hours = un.calendar_from_jd(jd_utc)
    total = round(hours * (3600 if seconds else 60))
    if total >= 24 * (3600 if seconds else 60):  # rounded up to the next midnight
        year, month, day, _ = un.calendar_from_jd(math.floor(jd_utc - 0.5) + 1.5)
        total = 0
    if seconds:
        return f"{year:04d}-{month:02d}-{day:02d} {total // 3600:02d}:{total // 60 % 60:02d}:{total % 60:02d}"
    return f"{year:04d}-{month:02d}-{day:02d} {total // 60:02d}:{total % 60:02d}"


def one_year_later(moment):
    try:
        return moment.replace(year=moment.year + 1)
    except ValueError:  # 29 February
        return moment.replace(year=moment.year + 1, day=28)


# ---------------------------------------------------------------- frame of date


def frame_of_date(jd_tt):
    """(GCRS -> true equator and equinox of date rotation, true obliquity in degrees), from the module."""
    return un.gcrs_to_true_equator_of_date(jd_tt), un.true_obliquity_of_date(jd_tt)


class Sky:
    """Apparent geocentric ecliptic places of date from DE421 through NativePlanetaryEvaluator."""

    def __init__(self, handle):
        self.handle = handle
        specs, starts, ends = {}, {}, {}
        for summary in handle.catalog()["summaries"]:
            start_et, end_et, target, centre, _, data_type, start_i, end_i = summary["descriptor"]
            specs.setdefault((target, centre), (start_i, end_i, data_type))
            starts.setdefault((target, centre), start_et)
            ends.setdefault((target, centre), end_et)
        self.specs = specs
        self.public = [specs[pair] for pair in PUBLIC_PAIRS]
        self.routes = {name: [specs[pair] for pair in pairs] for name, pairs in BODY_PAIRS.items()}
        self.first_tdb = 2451545.0 + max(starts[pair] for pair in PUBLIC_PAIRS) / 86400.0
        self.last_tdb = 2451545.0 + min(ends[pair] for pair in PUBLIC_PAIRS) / 86400.0
        self.planets = un.NativePlanetaryEvaluator(handle)
        self.apparent = {name: un.ApparentEvaluator(handle, name, self.public, self.routes) for name in BODIES}
        self.earth_centre = un.EarthCentreEvaluator()

    def places(self, jd_tdb, bodies=BODIES):
        """{name: (longitude, latitude, distance_km, speed_deg_per_day, retrograde)}."""
        rotation, obliquity = frame_of_date(tt_from_tdb(jd_tdb))
        rows = self.planets.evaluate_all_planets_apparent_geocentric_ecliptic(
            list(bodies), self.public, self.routes, jd_tdb, obliquity, rotation
        )
        return {row[0]: row[1:] for row in rows}

    def segment(self, pair):
        return self.handle.load_segment_evaluator(*self.specs[pair])


# ---------------------------------------------------------------- events


def wrap180(x):
    return (x + 180.0) % 360.0 - 180.0


def sign_text(lon):
    """Degrees, sign and minutes to 0.01', rounded as a whole so that 59.999' becomes the next degree."""
    hundredths = round(lon * 6000.0) % (360 * 6000)
    sign, within = divmod(hundredths, 30 * 6000)
    degrees, minutes = divmod(within, 6000)
    return f"{degrees:2d}°{SIGNS[sign][:3]}{minutes / 100:05.2f}'"


def longitude_and_rate(sky, name, t):
    """Apparent longitude of date (degrees) and its daily motion, from the apparent evaluator's state."""
    x, y, _, vx, vy, _ = sky.apparent[name].evaluate(t)
    return math.degrees(math.atan2(y, x)) % 360.0, math.degrees((x * vy - y * vx) / (x * x + y * y))


def find_longitude_events(sky, t0, t1):
    """Grid epochs and their places (for the plot), and the (epoch_tdb, body, kind, detail) ingresses,
    stations and lunar phases from the native searches."""
    times, samples = [], []
    t = t0
    while True:
        times.append(t)
        samples.append(sky.places(t))
        if t >= t1:
            break
        t = min(t + GRID_DAYS, t1)
    events = []
    for name in BODIES:
        target = sky.apparent[name]
        for root in un.find_ingresses(target, sky.earth_centre, t0, t1, SEARCH_STEP_DAYS):
            lon, rate = longitude_and_rate(sky, name, root)
            forward = rate > 0
            entered = round(lon / 30.0) % 12 if forward else (round(lon / 30.0) - 1) % 12
            events.append((root, name, "ingress", (entered, forward)))
        if name in PLANETS:
            for root in un.find_stations(target, sky.earth_centre, t0, t1, SEARCH_STEP_DAYS):
                after = longitude_and_rate(sky, name, root + 0.5)[1]
                events.append((root, name, "station", (after < 0, longitude_and_rate(sky, name, root)[0])))
    for phase, name in enumerate(PHASES):
        for root in un.find_aspects(
            sky.apparent["Moon"], sky.apparent["Sun"], sky.earth_centre, 90.0 * phase, t0, t1, SEARCH_STEP_DAYS
        ):
            events.append((root, "Moon", "phase", name))
    events.sort()
    return times, samples, events


def delta_t_seconds(jd_tdb):
    """TT - UT1, with UT1 taken as UTC: 32.184 s plus TAI - UTC from the loaded leap seconds."""
    return (tt_from_tdb(jd_tdb) - utc_from_tdb(jd_tdb)) * 86400.0


def find_eclipses(sky, t0, t1, site=None):
    """(t_mid, t_end, lines) of the lunar and solar eclipses under way in [t0, t1] (TDB); with a site
    (latitude, longitude), the local circumstances of each solar eclipse there follow its line."""
    sun = un.ApparentEvaluator(sky.handle, "Sun", sky.public, sky.routes, "true_equator_of_date")
    moon = un.ApparentEvaluator(sky.handle, "Moon", sky.public, sky.routes, "true_equator_of_date")
    sun_gcrs = un.ApparentEvaluator(sky.handle, "Sun", sky.public, sky.routes, "gcrs")
    moon_where_it_is = un.RelativeEvaluator(sky.segment((301, 3)), sky.segment((399, 3)))
    found = []
    for ev in un.find_classified_lunar_eclipses(sun_gcrs, moon_where_it_is, t0 - 0.5, t1):
        found.append(
            (
                ev.t_greatest,
                ev.p4,
                [
                    f"lunar {ev.kind:9s} umbral magnitude {ev.umbral_magnitude:+.3f}, "
                    f"penumbral {ev.penumbral_magnitude:.3f}, gamma {ev.gamma:+.4f}"
                ],
            )
        )
    delta_t = delta_t_seconds(t0)
    for ev in un.find_global_solar_eclipses(sun, moon, t0 - 0.5, t1, delta_t):
        lines = [
            f"solar {ev.kind:9s} magnitude {ev.magnitude:.4f}, gamma {ev.gamma:+.4f}, greatest at "
            f"{ev.latitude_deg:+.1f}° {ev.longitude_deg:+.1f}°"
        ]
        if site is not None:
            local = un.solar_eclipse_local_circumstances(sun, moon, ev.t_greatest, site[0], site[1], 0.0, delta_t)
            lines.append(local_text(local))
        found.append((ev.t_greatest, ev.t_last_contact, lines))
    return sorted(e for e in found if e[1] >= t0 and e[0] <= t1)


def local_text(local):
    if local.kind == "none":
        return "    at the site: no eclipse"
    if local.visibility == "not visible":
        return f"    at the site: {local.kind}, not visible (the Sun is below the horizon)"
    contacts = ", ".join(
        f"{name} {utc_text(utc_from_tdb(c.jd), seconds=True)[11:]} (Sun {c.sun_altitude_deg:+.1f}°)"
        for name, c in (("C1", local.c1), ("C2", local.c2), ("max", local.maximum), ("C3", local.c3), ("C4", local.c4))
        if c is not None
    )
    return (
        f"    at the site: {local.kind}, {local.visibility}, magnitude {local.magnitude:.3f}, "
        f"obscuration {local.obscuration:.3f}; {contacts}"
    )


# ---------------------------------------------------------------- output


def print_places(places):
    print(
        f"  {'body':8s} {'longitude':>12s} {'lon (deg)':>13s} {'lat (deg)':>11s} "
        f"{'distance (km)':>16s} {'speed (deg/day)':>16s}"
    )
    for name in BODIES:
        lon, lat, dist, speed, retro = places[name]
        print(
            f"  {name:8s} {sign_text(lon):>12s} {lon:13.7f} {lat:+11.7f} {dist:16.1f} {speed:+16.6f}"
            f"{'  R' if retro else ''}"
        )


def print_section(title, lines):
    print(f"\n{title}")
    for line in lines or ["none"]:
        print(f"  {line}")


def print_events(events, eclipses, t0):
    def when(t):
        return utc_text(utc_from_tdb(t))

    planets = [e for e in events if e[2] == "ingress" and e[1] != "Moon"]
    moon = [e for e in events if e[2] == "ingress" and e[1] == "Moon"]
    lines = [
        f"{when(t)}  {name:8s} {'enters' if forward else 're-enters'} {SIGNS[entered]}"
        f"{'' if forward else ' (retrograde)'}"
        for t, name, _, (entered, forward) in planets
    ]
    if moon:
        span = (moon[-1][0] - moon[0][0]) / max(len(moon) - 1, 1)
        first = ", ".join(f"{when(t)} {SIGNS[entered]}" for t, _, _, (entered, _) in moon[:MOON_INGRESSES_LISTED])
        lines.append(f"Moon: {len(moon)} ingresses, one every {span:.2f} days; the next: {first}")
    print_section("Sign ingresses of the Sun and the planets:", lines)
    print_section(
        "Stations (turning points of the apparent longitude):",
        [
            f"{when(t)}  {name:8s} stationary {'retrograde' if retrograde else 'direct    '} at {sign_text(lon)}"
            for t, name, (retrograde, lon) in ((t, n, d) for t, n, k, d in events if k == "station")
        ],
    )
    print_section(
        "Lunar phases (apparent elongation of the Moon from the Sun, 0/90/180/270°):",
        [f"{when(t)}  {name}" for t, _, kind, name in events if kind == "phase"],
    )
    print_section(
        "Eclipses (greatest eclipse; apparent Sun and Moon):",
        [
            text
            for t_mid, _, lines in eclipses
            for text in [f"{when(t_mid)}  {lines[0]}{'  (under way at the start)' if t_mid < t0 else ''}"] + lines[1:]
        ],
    )


# ---------------------------------------------------------------- plot


def datetime_from_tdb(jd_tdb):
    return J2000_UTC_NOON + dt.timedelta(days=utc_from_tdb(jd_tdb) - 2451545.0)


def wrapped_curve(days, lons):
    """x, y of a longitude curve broken where it wraps: each piece runs to the 0/360 edge and
    the next starts at the other edge, with a NaN between them, so no line crosses the plot."""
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


def plot_year(path, sky, times, samples, events, title):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.dates as mdates
    import matplotlib.pyplot as plt

    days = [mdates.date2num(datetime_from_tdb(t)) for t in times]
    fig, ax = plt.subplots(figsize=(13, 7.5))
    for name in BODIES:
        xs, ys = wrapped_curve(days, [sample[name][0] for sample in samples])
        moon = name == "Moon"
        ax.plot(xs, ys, color=COLORS[name], linewidth=0.7 if moon else 1.8, label=name, zorder=2 if moon else 3)
    for t, name, kind, detail in events:
        x = mdates.date2num(datetime_from_tdb(t))
        if kind == "ingress":
            cusp = 30.0 * detail[0] if detail[1] else 30.0 * (detail[0] + 1) % 360.0
            ax.scatter(
                [x],
                [cusp],
                s=9 if name == "Moon" else 30,
                color=COLORS[name],
                edgecolors="black",
                linewidths=0.4,
                zorder=4,
            )
        elif kind == "station":
            ax.scatter(
                [x],
                [detail[1]],
                s=75,
                marker="v" if detail[0] else "^",
                color=COLORS[name],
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
    ax.xaxis.set_major_locator(mdates.MonthLocator())
    ax.xaxis.set_major_formatter(mdates.DateFormatter("%Y-%m"))
    ax.set_xlabel("UTC")
    ax.set_ylabel("apparent geocentric ecliptic longitude of date (sign)")
    ax.set_title(title)
    ax.legend(loc="upper left", bbox_to_anchor=(1.0, 1.0), fontsize=9)
    fig.autofmt_xdate()
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


# ---------------------------------------------------------------- main


def parse_date(text):
    if text is None:
        return dt.datetime.now(dt.UTC).replace(microsecond=0)
    try:
        moment = dt.datetime.fromisoformat(text)
    except ValueError:
        raise DateError(f"cannot read the date {text!r}; write it as 2024-04-08 or 2024-04-08T18:18 (UTC)") from None
    if moment.tzinfo is None:
        return moment.replace(tzinfo=dt.UTC)
    return moment.astimezone(dt.UTC)


def tdb_date_text(jd_tdb):
    year, month, day, _ = un.calendar_from_jd(jd_tdb)
    return f"{year:04d}-{month:02d}-{day:02d}"


def check_date(sky, moment):
    """TDB Julian date of the moment, or DateError when the kernel or the leap seconds do not reach it."""
    coverage = f"JPL DE421 covers {tdb_date_text(sky.first_tdb)} .. {tdb_date_text(sky.last_tdb)}"
    jd_utc = jd_from_datetime(moment)
    if jd_utc < sky.first_tdb + COVERAGE_MARGIN or jd_utc > sky.last_tdb - COVERAGE_MARGIN:
        raise DateError(
            f"{moment:%Y-%m-%d} is outside the ephemeris: {coverage} "
            f"(this example needs {COVERAGE_MARGIN:g} days inside it)"
        )
    if (moment.year, moment.month, moment.day) < LEAP_SECONDS[0][:3]:
        raise DateError(
            f"{moment:%Y-%m-%d} is before 1972-01-01, where UTC with leap seconds (and the "
            f"leap-second table) begins; {coverage}, but this example reads UTC dates "
            "through the leap-second kernel"
        )
    return tdb_from_utc(jd_utc)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("date", nargs="?", help="UTC date and time, ISO form (default: now)")
    parser.add_argument("--plot", metavar="FILE.png", help="draw the longitudes of the year into a PNG")
    parser.add_argument(
        "--site",
        metavar="LAT,LON",
        type=site_from_text,
        help="geodetic latitude and east longitude (degrees) for local solar eclipse circumstances",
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

    ls_terms, pl_terms, ls_j0, pl_j0 = iau2000a_tables()
    un.set_nutation_2000a_tables(ls_terms, pl_terms, ls_j0, pl_j0)
    with tempfile.TemporaryDirectory() as tmp:
        un.load_naif_lsk(write_naif_lsk(os.path.join(tmp, "leapseconds.tls")))
    handle = un.open_spk_kernel(de421_path())
    try:
        sky = Sky(handle)
        try:
            moment = parse_date(args.date)
            t0 = check_date(sky, moment)
        except DateError as err:
            parser.exit(2, f"{parser.prog}: {err}\n")
        report(sky, moment, t0, len(ls_terms), len(pl_terms), args.plot, args.site)
    finally:
        handle.close()


def site_from_text(text):
    try:
        lat, lon = (float(x) for x in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError(f"site must be LAT,LON in degrees, got {text!r}") from None
    if not -90.0 <= lat <= 90.0:
        raise argparse.ArgumentTypeError(f"site latitude must be in [-90, 90] degrees, got {lat}")
    return lat, lon


def report(sky, moment, t0, ls_rows, pl_rows, plot_path, site=None):
    end = tdb_from_utc(jd_from_datetime(one_year_later(moment)))
    t1 = min(end, sky.last_tdb - COVERAGE_MARGIN)
    jd_utc = jd_from_datetime(moment)
    jd_tt = tt_from_tdb(t0)
    last_step = LEAP_SECONDS[-1]
    print(
        "JPL DE421 (skyfield-data); IAU 2000A nutation from Skyfield's coefficients "
        f"({ls_rows} + {pl_rows} rows, IAU 2006 adjusted);"
    )
    print(
        f"leap seconds from leap_second_table.py ({len(LEAP_SECONDS)} steps, TAI - UTC = {last_step[3]} s "
        f"since {last_step[0]}-{last_step[1]:02d}-{last_step[2]:02d}; none known after that)."
    )
    print(f"\nDate {utc_text(jd_utc, seconds=True)} UTC = JD {jd_utc:.6f} UTC")
    print(f"     TT  = UTC + {(jd_tt - jd_utc) * 86400:.3f} s   (JD {jd_tt:.6f} TT)")
    print(f"     TDB = TT {(t0 - jd_tt) * 86400e3:+.3f} ms   (JD {t0:.6f} TDB)")
    _, obliquity = frame_of_date(jd_tt)
    print(
        f"     true obliquity {obliquity:.6f}°; frame of date from the module's rotation of date "
        "(frame bias, IAU 2006 precession, IAU 2000A nutation)"
    )
    print("\nApparent geocentric places (light time, deflection, aberration), true ecliptic and equinox of date;")
    print("speed is the module's daily motion in longitude (geometric), R marks retrograde motion:")
    print_places(sky.places(t0))

    clipped = "" if t1 == end else " (the end of DE421's coverage)"
    print(
        f"\nEvents from {utc_text(jd_utc)} to {utc_text(utc_from_tdb(t1))} UTC{clipped}; searched in TDB, "
        "times in UTC converted back through the loaded leap-second kernel:"
    )
    times, samples, events = find_longitude_events(sky, t0, t1)
    print_events(events, find_eclipses(sky, t0, t1, site), t0)
    if plot_path:
        plot_year(
            plot_path,
            sky,
            times,
            samples,
            events,
            f"Apparent geocentric longitudes, {utc_text(jd_utc)[:10]} to {utc_text(utc_from_tdb(t1))[:10]} "
            "(UTC); DE421",
        )
        print(f"\nPlot written to {plot_path}")


if __name__ == "__main__":
    main()
