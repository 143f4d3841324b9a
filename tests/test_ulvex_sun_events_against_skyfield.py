"""ulvex sunrise, sunset and twilights against Skyfield's find_risings, find_settings and
dark_twilight_day on DE421, polar days and nights, and the errors raised before any work."""

import datetime as dt

import pytest

import ulvex

from support.units import SECOND

SITES = {
    "Tokyo": ulvex.Site(35.6895, 139.6917, "Asia/Tokyo"),
    "New York": ulvex.Site(40.7128, -74.0060, "America/New_York"),
    "Sydney": ulvex.Site(-33.8688, 151.2093, "Australia/Sydney"),
    "Honolulu": ulvex.Site(21.3069, -157.8583, "Pacific/Honolulu"),
    "Tromso": ulvex.Site(69.6496, 18.9560, "Europe/Oslo"),
}
DATES = [
    dt.date(2024, 3, 20),
    dt.date(2024, 6, 21),
    dt.date(2024, 9, 22),
    dt.date(2024, 12, 21),
    dt.date(2024, 3, 10),
    dt.date(2024, 11, 3),
    dt.date(1950, 7, 4),
    dt.date(2040, 1, 31),
]
# Arctic dates where an event appears or vanishes: the midnight sun ends, nautical twilight
# returns, the polar night begins and ends.
ARCTIC_DATES = [
    dt.date(2024, 5, 15),
    dt.date(2024, 7, 24),
    dt.date(2024, 8, 20),
    dt.date(2024, 11, 27),
    dt.date(2025, 1, 15),
    dt.date(2024, 4, 10),
    dt.date(2024, 2, 1),
]
CASES = [pytest.param(name, day, id=f"{name}-{day}") for name in SITES for day in DATES] + [
    pytest.param("Tromso", day, id=f"Tromso-{day}") for day in ARCTIC_DATES
]
TOLERANCE = 2 * SECOND
# In UT1, the Earth's rotation, the two agree far better: the rest of the difference in TT is the
# difference of the Delta T models (up to 1.7 s in 2040, where both extrapolate).
SAME_ROTATION_TOLERANCE = 0.5 * SECOND
# (event, dark_twilight_day level reached or left, rising): level k is entered at dawn and left at dusk.
TWILIGHT_LEVELS = {
    "astronomical_dawn": (1, True),
    "astronomical_dusk": (1, False),
    "nautical_dawn": (2, True),
    "nautical_dusk": (2, False),
    "civil_dawn": (3, True),
    "civil_dusk": (3, False),
    "sunrise": (4, True),
    "sunset": (4, False),
}


@pytest.fixture(scope="module")
def eph():
    with ulvex.open_ephemeris("de421") as ephemeris:
        yield ephemeris


def local_day(ts, site, day):
    start = dt.datetime.combine(day, dt.time(0), tzinfo=site.timezone)
    return ts.from_datetime(start), ts.from_datetime(start + dt.timedelta(days=1))


def skyfield_topos(site):
    from skyfield.api import wgs84

    return wgs84.latlon(site.latitude_deg, site.longitude_deg)


def expected_event(found, level_before, level_after, level, rising):
    """The first crossing in the list, else the NoEvent that the levels at the ends imply."""
    if found:
        return found[0]
    if level_before >= level and level_after >= level:
        return ulvex.NoEvent.ALWAYS_ABOVE
    if level_before < level and level_after < level:
        return ulvex.NoEvent.ALWAYS_BELOW
    return ulvex.NoEvent.ON_ANOTHER_DATE


def assert_same_event(ours, theirs, name):
    if isinstance(theirs, ulvex.NoEvent):
        assert ours is theirs, name
    else:
        assert not isinstance(ours, ulvex.NoEvent), (name, ours)
        assert abs(float(ours.tt) - theirs.tt) < TOLERANCE, (name, (float(ours.tt) - theirs.tt) / SECOND)
        assert abs(float(ours.ut1) - theirs.ut1) < SAME_ROTATION_TOLERANCE, (name, (float(ours.ut1) - theirs.ut1))


@pytest.mark.parametrize("name, day", CASES)
def test_twilights_and_day_match_dark_twilight_day(eph, skyfield_de421, name, day):
    from skyfield import almanac

    ts, sky = skyfield_de421
    site = SITES[name]
    t0, t1 = local_day(ts, site, day)
    state = almanac.dark_twilight_day(sky, skyfield_topos(site))
    times, levels = almanac.find_discrete(t0, t1, state)
    first, last = int(state(t0)), int(state(t1))
    previous = [first] + list(levels[:-1])
    events = eph.sun_events(site, day)
    for event, (level, rising) in TWILIGHT_LEVELS.items():
        crossings = [
            t
            for t, before, after in zip(times, previous, levels)
            if (before < level <= after) == rising and (before >= level > after) != rising
        ]
        assert_same_event(getattr(events, event), expected_event(crossings, first, last, level, rising), event)


@pytest.mark.parametrize("name, day", CASES)
def test_sunrise_and_sunset_match_find_risings_and_find_settings(eph, skyfield_de421, name, day):
    from skyfield import almanac

    ts, sky = skyfield_de421
    site = SITES[name]
    t0, t1 = local_day(ts, site, day)
    observer = sky["earth"] + skyfield_topos(site)
    events = eph.sun_events(site, day)
    for event, finder in (("sunrise", almanac.find_risings), ("sunset", almanac.find_settings)):
        times, real = finder(observer, sky["sun"], t0, t1)
        ours = getattr(events, event)
        crossed = [t for t, r in zip(times, real) if r]
        if crossed:
            assert_same_event(ours, crossed[0], event)
        else:
            assert isinstance(ours, ulvex.NoEvent), (event, ours)


def test_polar_day_and_night_are_reported_as_such(eph):
    tromso = SITES["Tromso"]
    summer, winter = eph.sun_events(tromso, "2024-06-21"), eph.sun_events(tromso, dt.date(2024, 12, 21))
    assert summer.sunrise is summer.sunset is ulvex.NoEvent.ALWAYS_ABOVE
    assert summer.astronomical_dawn is summer.civil_dusk is ulvex.NoEvent.ALWAYS_ABOVE
    assert winter.sunrise is winter.sunset is ulvex.NoEvent.ALWAYS_BELOW
    assert isinstance(winter.civil_dawn, ulvex.Time) and isinstance(winter.civil_dusk, ulvex.Time)
    assert winter.local_times()["sunrise"] is ulvex.NoEvent.ALWAYS_BELOW
    assert repr(ulvex.NoEvent.ALWAYS_ABOVE) == "NoEvent.ALWAYS_ABOVE"


def test_events_fall_on_the_local_date_in_order(eph):
    for site in SITES.values():
        for day in DATES:
            times = [v for v in eph.sun_events(site, day).local_times().values() if isinstance(v, dt.datetime)]
            assert all(moment.date() == day for moment in times)
            assert times == sorted(times)


def test_an_aware_datetime_gives_its_date_in_the_sites_zone(eph):
    tokyo = SITES["Tokyo"]
    evening_in_new_york = dt.datetime(2024, 6, 20, 20, 0, tzinfo=SITES["New York"].timezone)
    assert eph.sun_events(tokyo, evening_in_new_york) == eph.sun_events(tokyo, dt.date(2024, 6, 21))


ERRORS = [
    pytest.param(
        lambda e: e.sun_events(SITES["Tokyo"], dt.datetime(2024, 6, 21, 5)),
        ValueError,
        "day: the datetime 2024-06-21T05:00:00 has no time zone; give a datetime.date or an aware datetime",
        id="naive-datetime",
    ),
    pytest.param(
        lambda e: e.sun_events(SITES["Tokyo"], "21/06/2024"),
        ValueError,
        "day: cannot read '21/06/2024' as a date 'YYYY-MM-DD'",
        id="bad-date",
    ),
    pytest.param(
        lambda e: e.sun_events(SITES["Tokyo"], 2460482.5),
        TypeError,
        "day: expected a datetime.date or a 'YYYY-MM-DD' string, got float",
        id="julian-date",
    ),
    pytest.param(
        lambda e: e.sun_events((35.7, 139.7), "2024-06-21"),
        TypeError,
        "site: expected a ulvex.Site(latitude_deg, longitude_deg, timezone), got tuple",
        id="site",
    ),
    pytest.param(
        lambda e: e.sun_events(SITES["Tokyo"], "2060-01-01"),
        ValueError,
        "day: Time('2059-12-30T15:00:00+00:00') is outside the ephemeris DE421, which serves "
        "1899-07-29 12:14 to 2053-10-08 23:45 TDB",
        id="outside-kernel",
    ),
    pytest.param(
        lambda e: ulvex.Site(-90.01, 0.0, "UTC"),
        ValueError,
        "latitude_deg: latitude -90.01 is outside [-90, 90] degrees",
        id="latitude",
    ),
]


@pytest.mark.parametrize("call, exception, message", ERRORS)
def test_bad_input_is_refused_before_any_search(eph, call, exception, message, monkeypatch):
    import _ulvex_native

    def no_search(*args, **kwargs):
        raise AssertionError("the native search was called")

    monkeypatch.setattr(_ulvex_native, "find_sun_at_alt", no_search)
    with pytest.raises(exception) as info:
        call(eph)
    assert str(info.value) == message
