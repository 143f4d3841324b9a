"""The worked example, and the two helpers in examples/ that the README's module-level examples use.

- Nutation rows built from Skyfield's IAU 2000A coefficients against the IERS
  Conventions 2010 tables 5.3a/5.3b and against ERFA's nut06a.
- The leap-second kernel written from the example's own table against NAIF's
  naif0012.tls, in the module and in CSPICE.
- The program itself, run as a subprocess: its places against Skyfield's apparent
  ecliptic of date, its ingresses and stations against Skyfield's longitudes, its
  eclipses against F. Espenak's NASA catalogue and its local circumstances against
  eclipsewise's tables, the plot, its refusals, and that it runs with nothing but
  ulvex, numpy and skyfield-data's kernel (no Skyfield, no pyerfa).
"""

import datetime as dt
import os
import pathlib
import re
import subprocess
import sys

import erfa
import numpy as np
import pytest

import _ulvex_native as un
import ulvex

EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"
sys.path.insert(0, str(EXAMPLES))

from leap_second_table import LEAP_SECONDS, write_naif_lsk  # noqa: E402
from skyfield_nutation import iau2000a_tables  # noqa: E402

from support.planetary_routes import SKYFIELD_NAMES  # noqa: E402

UAS_PER_DEG = 3600e6
UAS_PER_RAD = 206264.80624709636e6
NUTATION_EPOCHS = np.linspace(2415020.5, 2488069.5, 301)  # 1900-01-01 .. 2100-01-01, TT


# ---------------------------------------------------------------- nutation rows from Skyfield


@pytest.fixture(scope="module")
def nutation_rows(iers_nutation):
    """Nutation (psi, eps) in microarcseconds at NUTATION_EPOCHS from the Skyfield-derived rows
    with and without the out-of-phase T terms, and from the IERS rows (left registered)."""

    def evaluate(rows):
        un.set_nutation_2000a_tables(*rows)
        return np.array([un.nutation_2000a(jd) for jd in NUTATION_EPOCHS]) * UAS_PER_DEG

    try:
        full = evaluate(iau2000a_tables())
        skyfield_only = evaluate(iau2000a_tables(out_of_phase_t_terms=False))
    finally:
        iers = evaluate(iers_nutation)
    return {"full": full, "skyfield_only": skyfield_only, "iers": iers}


def test_skyfield_rows_match_the_iers_tables(nutation_rows):
    residual = np.abs(nutation_rows["full"] - nutation_rows["iers"]).max(axis=0)
    assert residual.max() < 1.0, residual  # microarcseconds, 1900-2100
    # The added terms matter: without them the difference reaches a few microarcseconds.
    assert np.abs(nutation_rows["skyfield_only"] - nutation_rows["iers"]).max() > 2.0


def test_skyfield_rows_without_the_added_terms_match_erfa_nut06a(nutation_rows):
    reference = np.array([erfa.nut06a(jd, 0.0) for jd in NUTATION_EPOCHS]) * UAS_PER_RAD
    assert np.abs(nutation_rows["skyfield_only"] - reference).max() < 0.15  # microarcseconds


# ---------------------------------------------------------------- leap-second kernel from the own table


def leap_second_epochs():
    """Daily UTC Julian dates 1972-2030 and both sides of every leap second (1 ms and 1 s away)."""
    days = list(np.arange(2441317.5, 2462502.5, 1.0) + 0.37)
    for year, month, day, _ in LEAP_SECONDS:
        jd = un.julian_day(year, month, day, 0.0)
        # UTC before the first row is refused by either kernel alike
        sides = (0.0, 1e-3, 1.0) if (year, month, day) == LEAP_SECONDS[0][:3] else (-1.0, -1e-3, 0.0, 1e-3, 1.0)
        days += [jd + s / 86400.0 for s in sides]
    return days


def test_own_kernel_converts_exactly_as_naif0012(tmp_path, shared_data):
    own = write_naif_lsk(str(tmp_path / "own.tls"))
    epochs = leap_second_epochs()
    try:
        un.load_naif_lsk(own)
        from_own = [un.jd_utc_to_et_seconds_past_j2000(jd) for jd in epochs]
    finally:
        un.load_naif_lsk(str(shared_data / "lsk" / "naif0012.tls"))
    assert from_own == [un.jd_utc_to_et_seconds_past_j2000(jd) for jd in epochs]


def test_own_kernel_reads_in_cspice_as_naif0012(tmp_path, shared_data, cspice_furnish):
    import spiceypy

    own = write_naif_lsk(str(tmp_path / "own.tls"))
    stamps = []
    for year, month, day, _ in LEAP_SECONDS[1:]:
        before = dt.date(year, month, day) - dt.timedelta(days=1)
        stamps += [f"{before}T23:59:59.5", f"{before}T23:59:60.5", f"{year}-{month:02d}-{day:02d}T00:00:00.5"]
    stamps += ["1972-01-01T00:00:00", "2030-06-30T12:00:00"]

    def conversions(path):
        cspice_furnish(path)
        ets = [spiceypy.str2et(s) for s in stamps]
        back = [spiceypy.et2utc(et, "ISOC", 3) for et in ets]
        spiceypy.unload(str(path))
        return ets, back

    assert conversions(own) == conversions(shared_data / "lsk" / "naif0012.tls")


# ---------------------------------------------------------------- the program

PLACE = re.compile(r"^  (\w+)\s+(\d+)°(\w{3})(\d\d\.\d\d)'\s+([\d.]+)\s+([+-][\d.]+)\s+([\d.]+)\s+([+-][\d.]+)(  R)?$")
STAMP = r"(\d{4}-\d\d-\d\d \d\d:\d\d)"
INGRESS = re.compile(rf"^  {STAMP}  (\w+)\s+(enters|re-enters) (\w+)( \(retrograde\))?$")
MOON_NEXT = re.compile(rf"{STAMP} (\w+)")
STATION = re.compile(rf"^  {STAMP}  (\w+)\s+stationary (retrograde|direct)\s+at\s+(\d+)°(\w{{3}})(\d\d\.\d\d)'$")
ECLIPSE = re.compile(rf"^  {STAMP}  (lunar|solar) (\w+)\s")
LOCAL = re.compile(r"(C1|C2|max|C3|C4) (\d\d:\d\d:\d\d) \(Sun ([+-][\d.]+)°\)")
SIGNS = ulvex.SIGNS
# Peers and references the program must not need at run time.
NOT_NEEDED = ("skyfield", "erfa", "jplephem", "spiceypy", "astropy")


def run_example(*args, blocked=()):
    """The program's run with args, in a fresh interpreter in which the modules named in blocked
    cannot be imported."""
    code = (
        f"import runpy, sys; sys.modules.update(dict.fromkeys({list(blocked)!r})); "
        f"sys.argv = [{str(EXAMPLES / 'worked_example.py')!r}] + sys.argv[1:]; "
        "runpy.run_path(sys.argv[0], run_name='__main__')"
    )
    return subprocess.run(
        [sys.executable, "-c", code, *args], capture_output=True, text=True, timeout=120, env=dict(os.environ)
    )


@pytest.fixture(scope="module")
def eclipse_day_output():
    done = run_example("2024-04-08T18:18")
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


@pytest.fixture(scope="module")
def year_2024_output():
    done = run_example("2024-01-01")
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def minute(stamp):
    return dt.datetime.strptime(stamp, "%Y-%m-%d %H:%M")


def apparent_longitudes(skyfield_de421, name, moments):
    """Skyfield's apparent geocentric ecliptic longitude of date (degrees) at UTC datetimes."""
    from skyfield.framelib import ecliptic_frame

    ts, eph = skyfield_de421
    t = ts.utc(
        [m.year for m in moments],
        [m.month for m in moments],
        [m.day for m in moments],
        [m.hour for m in moments],
        [m.minute for m in moments],
        [m.second for m in moments],
    )
    return eph["earth"].at(t).observe(eph[SKYFIELD_NAMES[name]]).apparent().frame_latlon(ecliptic_frame)[1].degrees


def test_places_agree_with_skyfield_apparent_ecliptic_of_date(eclipse_day_output, skyfield_de421):
    from skyfield.framelib import ecliptic_frame

    ts, eph = skyfield_de421
    rows = [PLACE.match(line) for line in eclipse_day_output]
    rows = {m.group(1): m for m in rows if m}
    assert list(rows) == list(SKYFIELD_NAMES)
    t = ts.utc(2024, 4, 8, 18, 18)
    step = 1e-3  # days, for Skyfield's apparent daily motion
    for name, m in rows.items():
        lon, lat, dist, speed = (float(m.group(i)) for i in (5, 6, 7, 8))
        body = eph[SKYFIELD_NAMES[name]]
        ref_lat, ref_lon, ref_dist = eph["earth"].at(t).observe(body).apparent().frame_latlon(ecliptic_frame)
        ahead, behind = (
            eph["earth"].at(ts.tt_jd(t.tt + s)).observe(body).apparent().frame_latlon(ecliptic_frame)[1].degrees
            for s in (step, -step)
        )
        assert abs((lon - ref_lon.degrees + 180) % 360 - 180) < 1e-6, name  # 3.6 mas; printed to 0.36 mas
        assert abs(lat - ref_lat.degrees) < 1e-6, name
        assert abs(dist - ref_dist.km) < 1.0, name
        # The module's daily motion is geometric, Skyfield's difference apparent: they differ by the
        # change of light time and aberration, below 2e-4 deg/day for these bodies.
        assert abs(speed - ((ahead - behind + 180) % 360 - 180) / (2 * step)) < 5e-4, name
        assert (m.group(9) is not None) == (speed < 0)
        sign, degrees, minutes = (
            SIGNS.index(next(s for s in SIGNS if s.startswith(m.group(3)))),
            int(m.group(2)),
            float(m.group(4)),
        )
        assert abs(((30 * sign + degrees + minutes / 60) - lon + 180) % 360 - 180) <= 0.005 / 60 + 1e-9


def test_ingresses_cross_their_cusp_in_skyfield_within_the_printed_minute(eclipse_day_output, skyfield_de421):
    events = [
        (minute(m.group(1)), m.group(2), SIGNS.index(m.group(4)), m.group(3) == "enters")
        for m in map(INGRESS.match, eclipse_day_output)
        if m
    ]
    moon_line = next(line for line in eclipse_day_output if line.startswith("  Moon: "))
    count = int(re.search(r"Moon: (\d+) ingresses", moon_line).group(1))
    assert 155 <= count <= 165
    events += [(minute(s), "Moon", SIGNS.index(sign), True) for s, sign in MOON_NEXT.findall(moon_line)]
    assert len(events) > 40  # Saturn and Uranus stay in their signs this year
    assert {e[1] for e in events} == set(SKYFIELD_NAMES) - {"Saturn", "Uranus"}
    window = dt.timedelta(seconds=61)  # a minute printed is within 30 s of the event
    for when, name, entered, forward in events:
        cusp = 30.0 * (entered if forward else entered + 1)
        before, after = (
            (lon - cusp + 180) % 360 - 180
            for lon in apparent_longitudes(skyfield_de421, name, [when - window, when + window])
        )
        assert (before < 0 < after) if forward else (before > 0 > after), (when, name, SIGNS[entered])


def test_stations_are_turning_points_of_skyfield_longitude(eclipse_day_output, skyfield_de421):
    stations = [
        (minute(m.group(1)), m.group(2), m.group(3) == "retrograde")
        for m in map(STATION.match, eclipse_day_output)
        if m
    ]
    assert len(stations) > 10 and {s[1] for s in stations} >= {"Mercury", "Mars", "Jupiter", "Pluto"}
    for when, name, retrograde in stations:
        # The longitude's change over ten minutes changes sign within ten minutes of the printed time.
        window = dt.timedelta(minutes=10)
        lons = apparent_longitudes(
            skyfield_de421, name, [when - 2 * window, when - window, when + window, when + 2 * window]
        )
        early, late = lons[1] - lons[0], lons[3] - lons[2]
        assert (early > 0 > late) if retrograde else (early < 0 < late), (when, name)


def catalogue_2024(shared_data):
    """(kind, UTC-ish datetime, reported scale) of the catalogue eclipses of 2024; lunar in UT, solar in TD."""
    months = {m: i for i, m in enumerate("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split(), 1)}
    lunar_kind = {"N": "penumbral", "P": "partial", "T": "total"}
    solar_kind = {"T": "total", "A": "annular", "P": "partial", "H": "hybrid"}
    found = []
    for name, kinds in (("lunar", lunar_kind), ("solar", solar_kind)):
        path = shared_data / "eclipse" / f"{name}_eclipse_espenak_1701_2200.txt"
        for line in path.read_text().splitlines():
            f = line.split()
            if not f or f[0].startswith("#"):
                continue
            if name == "lunar" and f[0] == "2024":
                when = dt.datetime(2024, months[f[1]], int(f[2]), *map(int, f[3].split(":")))
                found.append((when, "lunar", kinds[f[4]], "UT"))
            elif name == "solar" and f[1] == "2024":
                when = dt.datetime(2024, months[f[2]], int(f[3]), *map(int, f[4].split(":")))
                found.append((when, "solar", kinds[f[8]], "TD"))
    return sorted(found)


def test_eclipses_of_2024_are_the_catalogue_eclipses(year_2024_output, shared_data):
    printed = [(minute(m.group(1)), m.group(2), m.group(3)) for m in map(ECLIPSE.match, year_2024_output) if m]
    expected = catalogue_2024(shared_data)
    assert [(kind, how, when.date()) for when, kind, how, _ in expected] == [
        ("lunar", "penumbral", dt.date(2024, 3, 25)),
        ("solar", "total", dt.date(2024, 4, 8)),
        ("lunar", "partial", dt.date(2024, 9, 18)),
        ("solar", "annular", dt.date(2024, 10, 2)),
    ]
    assert [(kind, how) for _, kind, how in printed] == [(kind, how) for _, kind, how, _ in expected]
    tt_minus_utc = dt.timedelta(seconds=69.184)
    for (when, *_), (ref, _, _, scale) in zip(printed, expected):
        # Greatest eclipse from geometric positions: within two minutes of the catalogue's apparent one.
        assert abs((when + tt_minus_utc if scale == "TD" else when) - ref) <= dt.timedelta(minutes=2), ref


def test_eclipse_under_way_at_the_start_is_listed(eclipse_day_output):
    line = next(line for line in eclipse_day_output if ECLIPSE.match(line))
    # Greatest eclipse 18:18:29 TD in the catalogue, 18:17:20 UTC: a minute before the start.
    assert line.startswith("  2024-04-08 18:17  solar total") and line.endswith("(under way at the start)")


def test_output_states_its_time_scales(eclipse_day_output):
    text = "\n".join(eclipse_day_output)
    assert "Date 2024-04-08 18:18:00 UTC" in text
    assert "TT  = UTC + 69.184 s" in text
    assert "times in UTC converted back by ulvex.Time with the same leap seconds" in text


def test_dates_before_1972_are_read_as_ut1_with_skyfields_delta_t(skyfield_de421):
    done = run_example("1950-01-01")
    assert done.returncode == 0, done.stderr
    assert "     (before 1972 the civil time of a date is read as UT1)" in done.stdout
    tt_minus_ut1 = float(re.search(r"TT  = UTC \+ ([\d.]+) s", done.stdout).group(1))
    ts, _ = skyfield_de421
    assert abs(tt_minus_ut1 - float(ts.ut1(1950, 1, 1).delta_t)) < 1.0  # seconds


def test_runs_with_only_ulvex_numpy_and_the_kernel_file(eclipse_day_output):
    done = run_example("2024-04-08T18:18", blocked=NOT_NEEDED)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == eclipse_day_output


def eclipsewise_sites(shared_data):
    """{(lat, lon): [(contact name, UTC datetime, Sun altitude)]} of the 2024 rows of eclipsewise's tables."""
    sites = {}
    for line in (shared_data / "eclipse" / "local_solar_eclipse.txt").read_text().splitlines():
        f = line.split()
        if not f or f[0].startswith("#") or not f[3].startswith("2024"):
            continue
        contacts = [(name, f[i], f[i + 1]) for name, i in (("C1", 3), ("C2", 5), ("max", 7), ("C3", 9), ("C4", 11))]
        sites[(f[0], f[1])] = [
            (name, dt.datetime.fromisoformat(stamp).replace(tzinfo=None), float(alt))
            for name, stamp, alt in contacts
            if stamp != "-"
        ]
    return sites


def test_site_circumstances_match_eclipsewise(shared_data):
    sites = eclipsewise_sites(shared_data)
    assert len(sites) == 4
    for (lat, lon), expected in sites.items():
        done = run_example("2024-04-01", f"--site={lat},{lon}")
        assert done.returncode == 0, done.stderr
        lines = done.stdout.splitlines()
        day = expected[0][1].date()
        at = next(i for i, line in enumerate(lines) if line.startswith(f"  {day:%Y-%m-%d}") and " solar " in line)
        seen = lines[at + 1]
        assert seen.startswith("      at the site: "), seen
        printed = [
            (name, dt.datetime.combine(day, dt.time.fromisoformat(clock)), float(alt))
            for name, clock, alt in LOCAL.findall(seen)
        ]
        assert [p[0] for p in printed] == [e[0] for e in expected], seen
        for (name, when, alt), (_, ref_when, ref_alt) in zip(printed, expected):
            # The core's own tolerances (5 s a contact, 10 s the flat maximum), plus the printed second.
            limit = dt.timedelta(seconds=10.5 if name == "max" else 5.5)
            assert abs(when - ref_when) <= limit, (lat, lon, name, when, ref_when)
            assert abs(alt - ref_alt) <= 0.15, (lat, lon, name, alt, ref_alt)


def test_plot_is_written(tmp_path):
    pytest.importorskip("matplotlib")
    target = tmp_path / "year.png"
    done = run_example("2024-04-08T18:18", "--plot", str(target))
    assert done.returncode == 0, done.stderr
    assert done.stdout.rstrip().endswith(f"Plot written to {target}")
    data = target.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and len(data) > 50_000


def test_plot_without_matplotlib_says_what_is_missing(tmp_path):
    done = run_example("2024-04-08", "--plot", str(tmp_path / "x.png"), blocked=["matplotlib"])
    assert done.returncode == 2
    assert done.stderr == (
        "--plot needs matplotlib, which is not installed: "
        "pip install 'ulvex-native[plot]' (or pip install matplotlib)\n"
    )
    assert done.stdout == "" and not (tmp_path / "x.png").exists()


@pytest.mark.parametrize(
    "date, message",
    [
        ("1850-06-01", "1850-06-01 is outside the ephemeris: JPL DE421 covers 1899-07-29 .. 2053-10-09"),
        ("2060-01-01", "2060-01-01 is outside the ephemeris: JPL DE421 covers 1899-07-29 .. 2053-10-09"),
        ("yesterday", "cannot read the date 'yesterday'"),
    ],
)
def test_dates_the_example_cannot_serve_are_refused_clearly(date, message):
    done = run_example(date)
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr.startswith(f"worked_example.py: {message}")


def test_year_running_past_the_ephemeris_is_cut_at_its_end():
    done = run_example("2053-06-01")
    assert done.returncode == 0, done.stderr
    assert "Events from 2053-06-01 00:00 to 2053-10-06 23:59 UTC (the end of DE421's coverage)" in done.stdout
