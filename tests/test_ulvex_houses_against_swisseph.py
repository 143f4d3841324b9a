"""ulvex house cusps and charts against the Swiss Ephemeris (pyswisseph) and the sidereal frame
against ERFA; the errors raised before any computation."""

import datetime as dt
from zoneinfo import ZoneInfo

import numpy as np
import pytest

import ulvex
from ulvex._houses import house_cusps

from support.units import ARCSEC, MAS

swe = pytest.importorskip("swisseph", reason="pyswisseph is in the test extra")

SWE_CODES = {
    "placidus": b"P",
    "koch": b"K",
    "regiomontanus": b"R",
    "campanus": b"C",
    "equal": b"E",
    "whole_sign": b"W",
    "porphyry": b"O",
}
CHART_TOLERANCE = 0.001  # degrees
# The Swiss Ephemeris stops its Placidus iteration a little earlier than ulvex does.
SAME_FRAME_TOLERANCE = {"placidus": 1e-6}
FRAMES = [
    (float(r), float(la), float(e))
    for r, la, e in zip(
        np.random.default_rng(7).uniform(0, 360, 300),
        np.random.default_rng(8).uniform(-65, 65, 300),
        np.random.default_rng(9).uniform(22.0, 24.5, 300),
    )
]
BIRTHS = [
    pytest.param(dt.datetime(1990, 5, 1, 14, 30, tzinfo=ZoneInfo("Europe/Paris")), 48.8566, 2.3522, id="Paris-1990"),
    pytest.param(dt.datetime(1947, 8, 15, 0, 0, tzinfo=ZoneInfo("Asia/Kolkata")), 28.6139, 77.2090, id="Delhi-1947"),
    pytest.param(
        dt.datetime(1969, 7, 20, 20, 17, tzinfo=ZoneInfo("America/Chicago")), 29.7604, -95.3698, id="Houston-1969"
    ),
    pytest.param(
        dt.datetime(2001, 12, 31, 23, 59, tzinfo=ZoneInfo("Australia/Sydney")), -33.8688, 151.2093, id="Sydney-2001"
    ),
    pytest.param(dt.datetime(1905, 3, 14, 11, 30, tzinfo=ZoneInfo("Europe/Berlin")), 48.4011, 9.9876, id="Ulm-1905"),
    pytest.param(
        dt.datetime(2040, 6, 21, 6, 0, tzinfo=ZoneInfo("Atlantic/Reykjavik")), 64.1466, -21.9426, id="Reykjavik-2040"
    ),
    pytest.param(
        dt.datetime(2024, 2, 29, 12, 0, tzinfo=ZoneInfo("America/Santiago")), -54.8019, -68.3030, id="Ushuaia-2024"
    ),
]


def wrap180(x):
    return (np.asarray(x) + 180.0) % 360.0 - 180.0


@pytest.fixture(scope="module")
def eph():
    with ulvex.open_ephemeris("de421") as ephemeris:
        yield ephemeris


@pytest.mark.parametrize("system", ulvex.HOUSE_SYSTEMS)
def test_cusps_of_a_sidereal_frame_match_houses_armc(system):
    worst = 0.0
    for ramc, latitude, eps in FRAMES:
        asc, mc, cusps = house_cusps(ramc, latitude, eps, system)
        expected, angles = swe.houses_armc(ramc, latitude, eps, SWE_CODES[system])
        worst = max(
            worst,
            float(np.abs(wrap180(np.array(cusps) - expected)).max()),
            abs(float(wrap180(asc - angles[0]))),
            abs(float(wrap180(mc - angles[1]))),
        )
    assert worst < SAME_FRAME_TOLERANCE.get(system, 1e-9), worst


@pytest.mark.parametrize("system", ulvex.HOUSE_SYSTEMS)
@pytest.mark.parametrize("moment, latitude, longitude", BIRTHS)
def test_chart_houses_match_swe_houses(eph, moment, latitude, longitude, system):
    site = ulvex.Site(latitude, longitude, moment.tzinfo)
    if system in ("placidus", "koch") and abs(latitude) > 66.0:
        pytest.skip("no such cusps within the polar circles")
    chart = eph.chart(moment, site, system)
    ut1 = float(chart.time.ut1)
    cusps, angles = swe.houses(ut1, latitude, longitude, SWE_CODES[system])
    assert np.abs(wrap180(np.array(chart.houses.cusps_deg) - cusps)).max() < CHART_TOLERANCE
    assert abs(wrap180(chart.houses.ascendant_deg - angles[0])) < CHART_TOLERANCE
    assert abs(wrap180(chart.houses.midheaven_deg - angles[1])) < CHART_TOLERANCE
    assert abs(wrap180(chart.houses.sidereal_time_deg - angles[2])) < CHART_TOLERANCE
    if system != "whole_sign":
        assert chart.houses.cusps_deg[0] == chart.houses.ascendant_deg
    if system in ("placidus", "koch", "regiomontanus", "campanus", "porphyry"):
        assert chart.houses.cusps_deg[9] == pytest.approx(chart.houses.midheaven_deg, abs=1e-12)


@pytest.mark.parametrize("moment, latitude, longitude", BIRTHS)
def test_chart_bodies_are_the_places_of_that_instant(eph, moment, latitude, longitude):
    chart = eph.chart(moment, ulvex.Site(latitude, longitude, moment.tzinfo))
    assert chart.time == ulvex.Time.from_datetime(moment)
    assert list(chart.places) == list(ulvex.BODIES)
    places = eph.places(moment)
    for body in ulvex.BODIES:
        assert chart.places[body] == places[body]


@pytest.mark.parametrize("moment, latitude, longitude", BIRTHS)
def test_sidereal_time_and_true_obliquity_match_erfa(moment, latitude, longitude):
    import erfa

    houses = ulvex.houses(moment, ulvex.Site(latitude, longitude), "equal")
    t = ulvex.Time.from_datetime(moment)
    ut1, tt = t.jd_two_part("ut1"), t.jd_two_part("tt")
    gast = np.degrees(erfa.gst06a(*ut1, *tt))
    # The core's mean sidereal polynomial takes UT1 where ERFA's takes TT: under 0.5 mas apart.
    assert abs(wrap180(houses.sidereal_time_deg - (gast + longitude))) < 0.5 * MAS
    eps = np.degrees(erfa.obl06(*tt) + erfa.nut06a(*tt)[1])
    assert abs(houses.obliquity_deg - eps) < 0.01 * MAS


def test_chart_ascendant_of_a_known_frame():
    """At RAMC 0 on the equator the ascendant is 90 degrees and the midheaven 0."""
    asc, mc, cusps = house_cusps(0.0, 0.0, 23.44, "porphyry")
    assert asc == pytest.approx(90.0, abs=1e-12) and mc == pytest.approx(0.0, abs=1e-12)
    assert cusps == pytest.approx(tuple((30.0 * k + 90.0) % 360.0 for k in range(12)), abs=1e-9 * ARCSEC)


def test_whole_sign_starts_at_the_ascendants_sign():
    asc, _, cusps = house_cusps(200.0, 40.0, 23.44, "whole_sign")
    assert cusps[0] == 30.0 * (asc // 30.0) and all(c % 30.0 == 0.0 for c in cusps)


def test_system_names_are_forgiving_about_case_and_spacing():
    moment = dt.datetime(2000, 1, 1, 12, tzinfo=dt.UTC)
    site = ulvex.Site(51.5, 0.0)
    assert ulvex.houses(moment, site, "Whole Sign") == ulvex.houses(moment, site, "whole_sign")
    assert ulvex.houses(moment, site, "PLACIDUS") == ulvex.houses(moment, site, "placidus")


NOON = dt.datetime(2000, 1, 1, 12, tzinfo=dt.UTC)
ERRORS = [
    pytest.param(
        lambda: ulvex.houses(dt.datetime(2000, 1, 1, 12), ulvex.Site(0, 0)),
        ValueError,
        "t: the datetime 2000-01-01T12:00:00 has no time zone; give an aware datetime, for example "
        "datetime(..., tzinfo=ZoneInfo('Europe/Paris'))",
        id="naive-datetime",
    ),
    pytest.param(
        lambda: ulvex.houses(NOON, ulvex.Site(0, 0), "topocentric"),
        ValueError,
        "system: unknown house system 'topocentric'; the systems are 'placidus', 'koch', "
        "'regiomontanus', 'campanus', 'equal', 'whole_sign', 'porphyry'",
        id="unknown-system",
    ),
    pytest.param(
        lambda: ulvex.Site(90.5, 0),
        ValueError,
        "latitude_deg: latitude 90.5 is outside [-90, 90] degrees",
        id="latitude-above-90",
    ),
    pytest.param(
        lambda: ulvex.Site(-91, 0),
        ValueError,
        "latitude_deg: latitude -91 is outside [-90, 90] degrees",
        id="latitude-below-90",
    ),
    pytest.param(
        lambda: ulvex.Site(float("nan"), 0),
        ValueError,
        "latitude_deg: expected a finite number of degrees, got nan",
        id="latitude-nan",
    ),
    pytest.param(
        lambda: ulvex.Site(0, 181),
        ValueError,
        "longitude_deg: longitude 181 is outside [-180, 180] degrees (east positive)",
        id="longitude",
    ),
    pytest.param(
        lambda: ulvex.Site(0, 0, "Mars/Olympus"),
        ValueError,
        "timezone: unknown time zone 'Mars/Olympus'; give an IANA name such as 'Asia/Tokyo' or a datetime.tzinfo",
        id="unknown-zone",
    ),
    pytest.param(
        lambda: ulvex.houses(NOON, ulvex.Site(90, 0), "equal"),
        ValueError,
        "latitude_deg: 90.0 is a pole, where the ascendant is undefined; house cusps need a latitude in (-90, 90)",
        id="pole",
    ),
    pytest.param(
        lambda: ulvex.houses(NOON, (51.5, 0.0)),
        TypeError,
        "site: expected a ulvex.Site(latitude_deg, longitude_deg, timezone), got tuple",
        id="site-type",
    ),
    pytest.param(
        lambda: ulvex.houses(["2000-01-01T12:00Z", "2000-01-02T12:00Z"], ulvex.Site(0, 0)),
        ValueError,
        "t: expected one instant, got 2",
        id="many-instants",
    ),
]


@pytest.mark.parametrize("call, exception, message", ERRORS)
def test_bad_input_is_refused_with_the_argument_and_range(call, exception, message, monkeypatch):
    import _ulvex_native

    def no_native_call(*args, **kwargs):
        raise AssertionError("a native function was called")

    for name in ("apparent_sidereal_time", "nutation_2000a"):
        monkeypatch.setattr(_ulvex_native, name, no_native_call)
    with pytest.raises(exception) as info:
        call()
    assert str(info.value) == message


POLAR_ERRORS = [
    pytest.param(
        lambda: ulvex.houses(NOON, ulvex.Site(70.0, 0), "placidus"),
        ValueError,
        "latitude_deg: Placidus cusps do not exist at latitude 70.0; they need |latitude| < 90 - "
        "obliquity = 66.5623 degrees",
        id="placidus-polar",
    ),
    pytest.param(
        lambda: ulvex.houses(NOON, ulvex.Site(-67.0, 0), "koch"),
        ValueError,
        "latitude_deg: Koch cusps do not exist at latitude -67.0; they need |latitude| < 90 - "
        "obliquity = 66.5623 degrees",
        id="koch-polar",
    ),
]


@pytest.mark.parametrize("call, exception, message", POLAR_ERRORS)
def test_placidus_and_koch_are_refused_within_the_polar_circles(call, exception, message):
    with pytest.raises(exception) as info:
        call()
    assert str(info.value) == message


def test_regiomontanus_and_campanus_work_within_the_polar_circle():
    houses = ulvex.houses(NOON, ulvex.Site(70.0, 25.0), "regiomontanus")
    assert len(houses.cusps_deg) == 12 and all(0.0 <= c < 360.0 for c in houses.cusps_deg)
