"""ulvex next solar and lunar eclipses and those of an interval against the NASA catalogue
(F. Espenak), local circumstances against the Swiss Ephemeris, and the errors raised before any search."""

import datetime as dt

import pytest

import ulvex

from support.units import SECOND

MINUTE = 60 * SECOND
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")
SOLAR_KINDS = {"T": "total", "A": "annular", "H": "hybrid", "P": "partial"}
LUNAR_KINDS = {"N": "penumbral", "P": "partial", "T": "total"}
STARTS = ["1950-01-01T00:00Z", "1999-08-12T00:00Z", "2017-06-01T00:00Z", "2024-01-01T00:00Z", "2045-03-01T00:00Z"]


@pytest.fixture(scope="module")
def eph():
    with ulvex.open_ephemeris("de421") as ephemeris:
        yield ephemeris


def catalogue(shared_data, name):
    rows = []
    for line in (shared_data / "eclipse" / name).read_text(encoding="utf-8").splitlines():
        if line.strip() and not line.startswith("#"):
            rows.append(line.split())
    return rows


def instant(year, month, day, clock):
    parts = [int(p) for p in clock.split(":")] + [0]
    return dt.datetime(int(year), MONTHS.index(month) + 1, int(day), parts[0], parts[1], parts[2], tzinfo=dt.UTC)


@pytest.mark.parametrize("start", STARTS)
def test_next_solar_eclipse_is_the_catalogues_next(eph, shared_data, start):
    ours = eph.next_solar_eclipse(start)
    begin = ulvex.as_time(start)
    row = next(
        r
        for r in catalogue(shared_data, "solar_eclipse_espenak_1701_2200.txt")
        if ulvex.Time.from_jd(ulvex.Time.from_datetime(instant(*r[1:5])).utc, "tt") - begin > 0
    )
    greatest_td = ulvex.Time.from_jd(ulvex.Time.from_datetime(instant(*row[1:5])).utc, "tt")
    assert abs(ours.time - greatest_td) < 1 * MINUTE
    assert ours.kind == SOLAR_KINDS[row[8][0]]
    assert ours.gamma == pytest.approx(float(row[9]), abs=0.002)
    assert ours.magnitude == pytest.approx(float(row[10]), abs=0.002)
    assert float(ours.first_contact.tt) < float(ours.time.tt) < float(ours.last_contact.tt)


@pytest.mark.parametrize("start", STARTS)
def test_next_lunar_eclipse_is_the_catalogues_next(eph, shared_data, start):
    ours = eph.next_lunar_eclipse(start, "chauvenet")
    begin = ulvex.as_time(start)
    row = next(
        r
        for r in catalogue(shared_data, "lunar_eclipse_espenak_1701_2200.txt")
        if ulvex.Time.from_datetime(instant(*r[0:4])) - begin > 0
    )
    assert abs(ours.time - ulvex.Time.from_datetime(instant(*row[0:4]))) < 1.5 * MINUTE  # the catalogue's minute
    assert ours.kind == LUNAR_KINDS[row[4][0]]
    assert ours.umbral_magnitude == pytest.approx(float(row[8]), abs=0.01)
    assert ours.penumbral_magnitude == pytest.approx(float(row[7]), abs=0.01)
    assert (ours.totality_begins is None) == (ours.kind != "total")
    assert (ours.umbra_begins is None) == (ours.kind == "penumbral")
    danjon = eph.next_lunar_eclipse(start)
    assert danjon.time == ours.time or abs(danjon.time - ours.time) < 1 * SECOND
    assert danjon.penumbral_magnitude < ours.penumbral_magnitude


def catalogue_between(shared_data, name, start, end, scale):
    """The catalogue rows whose greatest eclipse lies between start and end (ISO strings), with their
    instant (the solar table gives TD, the lunar one UT)."""
    begin, finish = ulvex.as_time(start), ulvex.as_time(end)
    offset = 1 if name.startswith("solar") else 0
    found = []
    for row in catalogue(shared_data, name):
        when = ulvex.Time.from_datetime(instant(*row[offset : offset + 4]))
        if scale == "tt":
            when = ulvex.Time.from_jd(when.utc, "tt")
        if when - begin > 0 and finish - when > 0:
            found.append((when, row))
    return found


@pytest.mark.parametrize(
    "start, end", [("1990-01-01T00:00Z", "1994-01-01T00:00Z"), ("2024-01-01T00:00Z", "2027-01-01T00:00Z")]
)
def test_solar_eclipses_of_an_interval_are_the_catalogues(eph, shared_data, start, end):
    ours = eph.solar_eclipses(start, end)
    expected = catalogue_between(shared_data, "solar_eclipse_espenak_1701_2200.txt", start, end, "tt")
    assert len(ours) == len(expected) >= 6
    for mine, (greatest_td, row) in zip(ours, expected):
        assert abs(mine.time - greatest_td) < 1 * MINUTE
        assert mine.kind == SOLAR_KINDS[row[8][0]]
        assert mine.gamma == pytest.approx(float(row[9]), abs=0.002)
        assert mine.magnitude == pytest.approx(float(row[10]), abs=0.002)
        # The place of greatest eclipse, with Delta T of the eclipse's own date (within a second of the
        # catalogue's). A partial eclipse's lies on the limb, where the catalogue's own reduction of the
        # flattened Earth puts it up to 0.26 deg from the WGS-84 point; the printed tenth adds 0.05.
        place_deg = (0.3 if mine.kind == "partial" else 0.1) + 0.05
        latitude, longitude = (float(v[:-1]) * (-1 if v[-1] in "SW" else 1) for v in row[11:13])
        assert mine.latitude_deg == pytest.approx(latitude, abs=place_deg)
        assert (mine.longitude_deg - longitude + 180.0) % 360.0 - 180.0 == pytest.approx(0.0, abs=place_deg)
    first = eph.next_solar_eclipse(start)
    assert abs(first.time - ours[0].time) < 0.01 * SECOND and first.kind == ours[0].kind


@pytest.mark.parametrize(
    "start, end", [("1990-01-01T00:00Z", "1994-01-01T00:00Z"), ("2024-01-01T00:00Z", "2027-01-01T00:00Z")]
)
def test_lunar_eclipses_of_an_interval_are_the_catalogues(eph, shared_data, start, end):
    ours = eph.lunar_eclipses(start, end, "chauvenet")
    expected = catalogue_between(shared_data, "lunar_eclipse_espenak_1701_2200.txt", start, end, "utc")
    assert len(ours) == len(expected) >= 6
    for mine, (greatest_ut, row) in zip(ours, expected):
        assert abs(mine.time - greatest_ut) < 1.5 * MINUTE  # the catalogue's minute
        assert mine.kind == LUNAR_KINDS[row[4][0]]
        assert mine.umbral_magnitude == pytest.approx(float(row[8]), abs=0.01)
        assert mine.penumbral_magnitude == pytest.approx(float(row[7]), abs=0.01)
    assert [e.time for e in ours[:1]] == [eph.next_lunar_eclipse(start, "chauvenet").time]


@pytest.mark.parametrize(
    "when, latitude, longitude, zone",
    [
        ("2024-04-01T00:00Z", 32.7767, -96.7970, "America/Chicago"),
        ("2017-08-01T00:00Z", 36.9685, -86.4808, "America/Chicago"),
        ("2026-08-01T00:00Z", 40.4168, -3.7038, "Europe/Madrid"),
        ("2024-04-01T00:00Z", 40.7128, -74.0060, "America/New_York"),
    ],
)
def test_local_circumstances_match_swiss_ephemeris(eph, when, latitude, longitude, zone):
    swe = pytest.importorskip("swisseph", reason="pyswisseph is in the test extra")
    eclipse = eph.next_solar_eclipse(when)
    site = ulvex.Site(latitude, longitude, zone)
    local = eph.local_solar_eclipse(eclipse, site)
    start_ut = float(ulvex.as_time(when).ut1)
    _, contacts, attributes = swe.sol_eclipse_when_loc(start_ut, (longitude, latitude, 0.0), swe.FLG_MOSEPH)
    ours = [local.maximum, local.first_contact, local.second_contact, local.third_contact, local.fourth_contact]
    # Swiss Ephemeris runs here on its Moshier Moon (1-2" from DE421): contacts differ by seconds.
    for mine, theirs in zip(ours, contacts[:5]):
        if theirs == 0.0:
            assert mine is None
        else:
            assert abs(float(mine.time.ut1) - theirs) < 10 * SECOND
    assert local.magnitude == pytest.approx(attributes[0], abs=0.002)
    assert local.visibility != "not visible"


ERRORS = [
    pytest.param(
        lambda e: e.next_solar_eclipse(dt.datetime(2024, 1, 1)),
        ValueError,
        "t: the datetime 2024-01-01T00:00:00 has no time zone; give an aware datetime, for example "
        "datetime(..., tzinfo=ZoneInfo('Europe/Paris'))",
        id="naive",
    ),
    pytest.param(
        lambda e: e.next_lunar_eclipse("2053-06-01T00:00Z"),
        ValueError,
        "t: Time('2054-07-06T00:00:00+00:00') is outside the ephemeris DE421, which serves "
        "1899-07-29 12:14 to 2053-10-08 23:45 TDB",
        id="beyond-kernel",
    ),
    pytest.param(
        lambda e: e.next_lunar_eclipse("2024-01-01T00:00Z", "french"),
        ValueError,
        "shadow_rule: unknown rule 'french'; the rules are 'danjon', 'chauvenet'",
        id="shadow-rule",
    ),
    pytest.param(
        lambda e: e.solar_eclipses("2025-01-01T00:00Z", "2024-01-01T00:00Z"),
        ValueError,
        "end: Time('2024-01-01T00:00:00+00:00') is not later than start Time('2025-01-01T00:00:00+00:00')",
        id="solar-reversed",
    ),
    pytest.param(
        lambda e: e.lunar_eclipses("2024-01-01T00:00Z", "2025-01-01T00:00Z", "french"),
        ValueError,
        "shadow_rule: unknown rule 'french'; the rules are 'danjon', 'chauvenet'",
        id="lunar-shadow-rule",
    ),
    pytest.param(
        lambda e: e.lunar_eclipses("1850-01-01T00:00Z", "1900-01-01T00:00Z"),
        ValueError,
        "start: Time('1850-01-01T00:00:00+00:00') is outside the ephemeris DE421, which serves "
        "1899-07-29 12:14 to 2053-10-08 23:45 TDB",
        id="lunar-before-kernel",
    ),
    pytest.param(
        lambda e: e.local_solar_eclipse("2024-04-08", ulvex.Site(0, 0)),
        TypeError,
        "eclipse: expected a SolarEclipse from next_solar_eclipse, got str",
        id="eclipse-type",
    ),
]


@pytest.mark.parametrize("call, exception, message", ERRORS)
def test_bad_input_is_refused_before_any_search(eph, call, exception, message, monkeypatch):
    import _ulvex_native

    for name in ("find_global_solar_eclipses", "find_classified_lunar_eclipses", "solar_eclipse_local_circumstances"):
        monkeypatch.setattr(_ulvex_native, name, lambda *a, **k: pytest.fail("searched"))
    with pytest.raises(exception) as info:
        call(eph)
    assert str(info.value) == message
