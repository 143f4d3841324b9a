"""Eclipse searches on DE421 against F. Espenak's NASA catalogue (1901-2049) and Skyfield."""

import math

import numpy as np
import pytest

import _ulvex_native as un

from support.ephemeris_helpers import geocentric_evaluator
from support.units import SECOND

MINUTE = 60.0 * SECOND
R_SUN, R_MOON, R_EARTH = 696000.0, 1737.4, 6378.137
START, END = 2415385.5, 2469807.5  # 1901-01-01 .. 2050-01-01
MONTHS = {m: i for i, m in enumerate("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split(), 1)}


def catalogue_rows(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    return [line.split() for line in lines if line.strip() and not line.startswith("#")]


@pytest.fixture(scope="module")
def sun_moon(de421_jpl):
    return geocentric_evaluator(de421_jpl, "sun"), geocentric_evaluator(de421_jpl, "moon")


# The two catalogues' columns: date fields, the time field and its scale (UT1 of
# greatest eclipse for the lunar list, TD for the solar one), and the fields kept.
CATALOGUES = {
    "lunar": ("lunar_eclipse_espenak_1701_2200.txt", 0, 3, "ut1", lambda f: {"type": f[4], "penmag": float(f[7])}),
    "solar": ("solar_eclipse_espenak_1701_2200.txt", 1, 4, "tt", lambda f: {"type": f[8]}),
}


@pytest.fixture(scope="module")
def catalogue(shared_data, skyfield_de421):
    """{"lunar": rows, "solar": rows}, each row {"tt": greatest eclipse (TT), ...} within START..END."""
    ts, _ = skyfield_de421
    out = {}
    for kind, (name, date_at, time_at, scale, fields) in CATALOGUES.items():
        rows = []
        for f in catalogue_rows(shared_data / "eclipse" / name):
            year, month, day = int(f[date_at]), MONTHS[f[date_at + 1]], int(f[date_at + 2])
            t = getattr(ts, scale)(year, month, day, *map(int, f[time_at].split(":")))
            if START <= t.tt <= END:
                rows.append({"tt": t.tt, **fields(f)})
        out[kind] = rows
    return out


@pytest.fixture(scope="module")
def lunar_events(sun_moon):
    sun, moon = sun_moon
    return un.find_lunar_eclipses(sun, moon, START, END, R_SUN, R_MOON, R_EARTH, 1.0)


@pytest.fixture(scope="module")
def solar_events(sun_moon):
    sun, moon = sun_moon
    return un.find_solar_eclipses(sun, moon, START, END, R_SUN, R_MOON, 1.0)


def nearest(rows, t):
    return min(rows, key=lambda r: abs(r["tt"] - t))


def test_lunar_eclipses_match_the_catalogue(lunar_events, catalogue):
    lunar_catalogue = catalogue["lunar"]
    found = [e.t_mid for e in lunar_events]
    assert all(e.type == "Lunar Eclipse" and e.description == "" for e in lunar_events)
    assert found == sorted(found)
    missed = [r for r in lunar_catalogue if min(abs(np.array(found) - r["tt"])) > 2 * MINUTE]
    spurious = [t for t in found if abs(nearest(lunar_catalogue, t)["tt"] - t) > 2 * MINUTE]
    # Marginal penumbral eclipses depend on the shadow-enlargement convention.
    assert all(r["type"].startswith("N") and r["penmag"] < 0.02 for r in missed), missed
    assert len(spurious) <= 3, spurious
    assert len(lunar_catalogue) > 300


def test_solar_events_are_catalogued_eclipses(solar_events, catalogue, sun_moon, skyfield_de421):
    solar_catalogue = catalogue["solar"]
    found = np.array([e.t_mid for e in solar_events])
    assert all(e.type == "Solar Eclipse" for e in solar_events)
    for t in found:
        assert abs(nearest(solar_catalogue, t)["tt"] - t) < 2 * MINUTE, t
    # Every catalogued eclipse whose geocentric disks overlap at greatest eclipse is found.
    ts, eph = skyfield_de421
    e, s, m = eph["earth"], eph["sun"], eph["moon"]
    for row in solar_catalogue:
        t = ts.tt_jd(row["tt"])
        ps, pm = (s - e).at(t), (m - e).at(t)
        sep = ps.separation_from(pm).degrees
        radii = math.degrees(math.asin(R_SUN / ps.distance().km) + math.asin(R_MOON / pm.distance().km))
        if sep < radii:
            assert min(abs(found - row["tt"])) < 2 * MINUTE, row


def test_greatest_eclipse_is_the_minimum_separation(lunar_events, de421_jpl):
    sun, moon = (geocentric_evaluator(de421_jpl, b) for b in ("sun", "moon"))
    for ev in lunar_events[::25]:

        def anti_sun_separation(t):
            s, m = np.array(sun.evaluate(t)[:3]), np.array(moon.evaluate(t)[:3])
            return math.degrees(math.acos(np.clip(-s @ m / np.linalg.norm(s) / np.linalg.norm(m), -1, 1)))

        grid = ev.t_mid + np.arange(-600, 601) * SECOND
        values = [anti_sun_separation(t) for t in grid]
        # The minimiser's tolerance is relative to the Julian date (1e-10 |t|, ~20 s).
        assert abs(grid[int(np.argmin(values))] - ev.t_mid) <= 30.0 * SECOND
        assert ev.value == pytest.approx(anti_sun_separation(ev.t_mid), abs=1e-10)  # acos near 1


def test_contacts_against_a_brute_force_scan(lunar_events, solar_events, sun_moon):
    sun, moon = sun_moon

    def radius(r, d):
        return math.degrees(math.asin(min(1.0, r / d)))

    def lunar_g(t):
        s, m = np.array(sun.evaluate(t)[:3]), np.array(moon.evaluate(t)[:3])
        ds, dm = np.linalg.norm(s), np.linalg.norm(m)
        a = math.degrees(math.acos(np.clip(-s @ m / ds / dm, -1, 1)))
        return a - (1.01 * radius(R_EARTH, dm) + radius(R_SUN, ds) + radius(R_EARTH, ds) + radius(R_MOON, dm))

    def solar_g(t):
        s, m = np.array(sun.evaluate(t)[:3]), np.array(moon.evaluate(t)[:3])
        ds, dm = np.linalg.norm(s), np.linalg.norm(m)
        a = math.degrees(math.acos(np.clip(s @ m / ds / dm, -1, 1)))
        return a - (radius(R_SUN, ds) + radius(R_MOON, dm))

    checked = 0
    for events, g, window in ((lunar_events[::40], lunar_g, 0.2), (solar_events[::40], solar_g, 0.1)):
        for ev in events:
            assert ev.t_mid - window < ev.t_start < ev.t_mid < ev.t_end < ev.t_mid + window
            for edge in (ev.t_start, ev.t_end):
                grid = edge + np.arange(-120, 121) * SECOND
                signs = np.sign([g(t) for t in grid])
                crossings = grid[1:][signs[1:] != signs[:-1]]
                assert len(crossings) == 1
                assert abs(crossings[0] - edge) <= 1.0 * SECOND
                checked += 1
    assert checked >= 6


def test_lunar_eclipses_agree_with_skyfield(lunar_events, skyfield_de421):
    from skyfield import eclipselib

    ts, eph = skyfield_de421
    t, kinds, _ = eclipselib.lunar_eclipses(ts.tt_jd(2451544.5), ts.tt_jd(2462502.5), eph)
    ours = np.array([e.t_mid for e in lunar_events if 2451544.5 <= e.t_mid <= 2462502.5])
    for tt in t.tt:
        assert min(abs(ours - tt)) < 2 * MINUTE


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"sun": None}, "eclipse syzygy candidates require Sun and Moon evaluators"),
        ({"jd_start_tt": math.nan}, "eclipse syzygy candidate bounds must be finite"),
        ({"max_separation_deg": 0.0}, "eclipse syzygy candidate separation must be in (0, 10] degrees"),
        ({"max_separation_deg": 10.5}, "eclipse syzygy candidate separation must be in (0, 10] degrees"),
        ({"step_days": 5.5}, "eclipse syzygy candidate step must be in (0, 5] days"),
        ({"step_days": 0.0}, "eclipse syzygy candidate step must be in (0, 5] days"),
    ],
)
@pytest.mark.parametrize("fn", ["find_solar_syzygy_candidates", "find_lunar_syzygy_candidates"])
def test_candidate_validation(fn, kwargs, message, sun_moon):
    sun, moon = sun_moon
    args = {"sun": sun, "moon": moon, "jd_start_tt": 2451545.0, "jd_end_tt": 2451645.0}
    args.update(kwargs)
    with pytest.raises(ValueError) as info:
        getattr(un, fn)(**args)
    assert str(info.value) == message


def test_candidates_near_catalogued_eclipses(sun_moon, catalogue):
    sun, moon = sun_moon
    a, b = 2451544.5, 2455197.5  # 2000-2010
    solar = un.find_solar_syzygy_candidates(sun, moon, a, b)
    lunar = un.find_lunar_syzygy_candidates(sun, moon, a, b, max_separation_deg=10.0, step_days=5.0)
    for cands, rows in ((solar, catalogue["solar"]), (lunar, catalogue["lunar"])):
        for row in rows:
            if a + 1 < row["tt"] < b - 1:
                assert min(abs(np.array(cands) - row["tt"])) < 0.1
    assert solar == sorted(solar) and all(y - x >= 2.0 for x, y in zip(solar, solar[1:]))
    assert un.find_solar_syzygy_candidates(sun, moon, a, a + 3.9) == []
    assert un.find_solar_syzygy_candidates(sun, moon, b, a) == []


def test_eclipse_search_argument_checks(sun_moon):
    sun, moon = sun_moon
    with pytest.raises(ValueError, match=r"^dt_days must be positive and finite$"):
        un.find_solar_eclipses(sun, moon, 2451545.0, 2451600.0, R_SUN, R_MOON, 0.0)
    with pytest.raises(ValueError, match=r"^dt_days must be positive and finite$"):
        un.find_lunar_eclipses(sun, moon, 2451545.0, 2451600.0, R_SUN, R_MOON, R_EARTH, math.nan)
    with pytest.raises(ValueError, match=r"^eclipse searches require Sun and Moon evaluators$"):
        un.find_lunar_eclipses(sun, None, 2451545.0, 2451600.0, R_SUN, R_MOON, R_EARTH, 1.0)
    # A new moon whose disks do not overlap yields no event, however close it is.
    assert un.find_solar_eclipses(sun, moon, 2451545.0, 2451560.0, R_SUN, R_MOON, 1.0) == []


def event_tuples(events):
    return [(e.type, e.t_mid, e.t_start, e.t_end, e.value) for e in events]


@pytest.mark.parametrize("velocities", [False, True])
def test_searches_through_shared_segments_match_operand_by_operand(de421_jpl, velocities):
    # Geocentric chains of segments walk the Sun's and the Moon's segments (the
    # Earth's once) in one pass; operands that are not series take the
    # evaluators one by one. Both must give the same events, bit for bit.
    sun, moon = (geocentric_evaluator(de421_jpl, b, velocities=velocities) for b in ("sun", "moon"))
    plain_sun, plain_moon = (un.NegateEvaluator(un.NegateEvaluator(ev)) for ev in (sun, moon))
    a, b = 2433282.5, 2440587.5  # 1950-1970
    for chained, plain in (((sun, moon), (plain_sun, plain_moon)), ((sun, moon), (sun, plain_moon))):
        lunar = un.find_lunar_eclipses(*chained, a, b, R_SUN, R_MOON, R_EARTH, 7.0)
        assert lunar and event_tuples(lunar) == event_tuples(
            un.find_lunar_eclipses(*plain, a, b, R_SUN, R_MOON, R_EARTH, 7.0)
        )
        solar = un.find_solar_eclipses(*chained, a, b, R_SUN, R_MOON, 7.0)
        assert solar and event_tuples(solar) == event_tuples(un.find_solar_eclipses(*plain, a, b, R_SUN, R_MOON, 7.0))
        assert un.find_lunar_syzygy_candidates(*chained, a, a + 400.0) == un.find_lunar_syzygy_candidates(
            *plain, a, a + 400.0
        )


@pytest.mark.parametrize("step_days", [7.0, 11.0, 12.0])
def test_coarse_grids_find_the_daily_grids_events(sun_moon, lunar_events, solar_events, step_days):
    # Each syzygy settles on the same pair of neighbouring doubles whatever bracket
    # the grid gives it, and greatest eclipse and the contacts follow from it: a
    # coarser step may only pass over fewer syzygies unrefined, never an eclipse.
    sun, moon = sun_moon
    lunar = un.find_lunar_eclipses(sun, moon, START, END, R_SUN, R_MOON, R_EARTH, step_days)
    assert event_tuples(lunar) == event_tuples(lunar_events)
    solar = un.find_solar_eclipses(sun, moon, START, END, R_SUN, R_MOON, step_days)
    assert event_tuples(solar) == event_tuples(solar_events)
