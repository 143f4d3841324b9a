"""ulvex lunar phases, sign ingresses, stations and transits to a natal longitude against Skyfield's find_discrete
on the apparent ecliptic longitude of date (DE421), and the errors raised before any search."""

import datetime as dt

import numpy as np
import pytest

import ulvex

from support.units import SECOND

START, END = "2024-01-01T00:00Z", "2026-01-01T00:00Z"
RATE_HALF_STEP = 0.01  # days, Skyfield's longitude rate by a central difference
TOLERANCE = 1 * SECOND
SKYFIELD_NAMES = {"Sun": "sun", "Moon": "moon", "Mercury": "mercury", "Venus": "venus"}


@pytest.fixture(scope="module")
def eph():
    with ulvex.open_ephemeris("de421") as ephemeris:
        yield ephemeris


def skyfield_longitude(sky, body):
    from skyfield.framelib import ecliptic_frame

    earth, target = sky["earth"], sky[SKYFIELD_NAMES.get(body, body.lower() + " barycenter")]

    def longitude_deg(t):
        return earth.at(t).observe(target).apparent().frame_latlon(ecliptic_frame)[1].degrees

    return longitude_deg


def skyfield_events(ts, function, step_days):
    from skyfield.searchlib import find_discrete

    function.step_days = step_days
    return find_discrete(
        ts.from_datetime(dt.datetime.fromisoformat(START)), ts.from_datetime(dt.datetime.fromisoformat(END)), function
    )


def assert_same_times(ours, reference_tt):
    ours_tt = np.array([float(event.time.tt) for event in ours])
    assert len(ours_tt) == len(reference_tt), (len(ours_tt), len(reference_tt))
    assert np.abs(ours_tt - reference_tt).max() < TOLERANCE, np.abs(ours_tt - reference_tt).max() / SECOND


def test_moon_phases_match_skyfield(eph, skyfield_de421):
    from skyfield import almanac

    ts, sky = skyfield_de421
    times, phases = skyfield_events(ts, almanac.moon_phases(sky), 1.0)
    ours = eph.moon_phases(START, END)
    assert_same_times(ours, times.tt)
    assert [p.name for p in ours] == [ulvex.PHASES[i] for i in phases]
    assert [p.angle_deg for p in ours] == [90.0 * i for i in phases]


@pytest.mark.parametrize("body", ulvex.BODIES[2:])
def test_stations_match_skyfield(eph, skyfield_de421, body):
    ts, sky = skyfield_de421
    longitude = skyfield_longitude(sky, body)

    def direct(t):
        rate = longitude(ts.tt_jd(t.tt + RATE_HALF_STEP)) - longitude(ts.tt_jd(t.tt - RATE_HALF_STEP))
        return (np.remainder(rate + 180.0, 360.0) - 180.0 > 0).astype(int)

    times, moving_direct = skyfield_events(ts, direct, 1.0)
    ours = eph.stations(body, START, END)
    assert_same_times(ours, times.tt)
    assert [s.kind for s in ours] == ["direct" if d else "retrograde" for d in moving_direct]
    assert all(s.body == body for s in ours)
    for station in ours:
        assert station.longitude_deg == pytest.approx(eph.place(body, station.time).longitude_deg, abs=1e-6)


@pytest.mark.parametrize("body", ulvex.BODIES)
def test_ingresses_match_skyfield(eph, skyfield_de421, body):
    ts, sky = skyfield_de421
    longitude = skyfield_longitude(sky, body)

    def sign(t):
        return (np.floor(np.remainder(longitude(t), 360.0) / 30.0) % 12).astype(int)

    times, entered = skyfield_events(ts, sign, 0.25 if body == "Moon" else 0.5)
    ours = eph.ingresses(body, START, END)
    assert_same_times(ours, times.tt)
    before = np.concatenate([sign(ts.from_datetime(dt.datetime.fromisoformat(START)))[None], entered[:-1]])
    assert [i.sign for i in ours] == [ulvex.SIGNS[k] for k in entered]
    assert [i.retrograde for i in ours] == [bool((k - b) % 12 == 11) for k, b in zip(entered, before)]
    assert all(i.body == body for i in ours)
    for ingress in ours:
        start_deg = 30.0 * ulvex.SIGNS.index(ingress.sign)
        assert ingress.boundary_deg == ((start_deg + 30.0) % 360.0 if ingress.retrograde else start_deg)
        offset = (eph.place(body, ingress.time).longitude_deg - ingress.boundary_deg + 180.0) % 360.0 - 180.0
        assert abs(offset) < 1e-5


@pytest.mark.parametrize(
    "body, natal, step",
    [("Moon", 203.5, 0.25), ("Sun", 10.0, 1.0), ("Mars", 120.0, 1.0), ("Mercury", 300.0, 0.5), ("Saturn", 345.0, 2.0)],
)
def test_transits_to_a_natal_longitude_match_skyfield(eph, skyfield_de421, body, natal, step):
    ts, sky = skyfield_de421
    longitude = skyfield_longitude(sky, body)
    angles = np.array(sorted({a % 360.0 for v in ulvex.ASPECTS.values() for a in (v, -v)}))

    def sector(t):
        ahead = np.remainder(longitude(t) - natal, 360.0)
        return np.searchsorted(angles, ahead, side="right")

    times, sectors = skyfield_events(ts, sector, step)
    ours = eph.aspects_to_longitude(body, natal, START, END)
    assert_same_times(ours, times.tt)
    names = {a: name for name, v in ulvex.ASPECTS.items() for a in (v, (360.0 - v) % 360.0)}
    assert [h.aspect for h in ours] == [names[h.angle_deg] for h in ours]
    for hit in ours:
        offset = (eph.place(body, hit.time).longitude_deg - natal - hit.angle_deg + 180.0) % 360.0 - 180.0
        assert abs(offset) < 1e-5


def test_only_the_chosen_aspects_are_searched(eph):
    squares = eph.aspects_to_longitude("Sun", 10.0, START, END, ["square"])
    assert [h.angle_deg for h in squares] == [90.0, 270.0, 90.0, 270.0]


NAIVE = dt.datetime(2024, 1, 1)
ERRORS = [
    pytest.param(
        lambda e: e.moon_phases(NAIVE, END),
        ValueError,
        "start: the datetime 2024-01-01T00:00:00 has no time zone; give an aware datetime, for example "
        "datetime(..., tzinfo=ZoneInfo('Europe/Paris'))",
        id="naive-start",
    ),
    pytest.param(
        lambda e: e.moon_phases(END, START),
        ValueError,
        "end: Time('2024-01-01T00:00:00+00:00') is not later than start Time('2026-01-01T00:00:00+00:00')",
        id="reversed",
    ),
    pytest.param(
        lambda e: e.stations("Moon", START, END),
        ValueError,
        "body: the Moon has no stations; the planets are Mercury, Venus, Mars, Jupiter, Saturn, Uranus, Neptune, Pluto",
        id="moon-station",
    ),
    pytest.param(
        lambda e: e.stations("Vulcan", START, END),
        ValueError,
        "body: unknown body 'Vulcan'; the bodies are Sun, Moon, Mercury, Venus, Mars, Jupiter, Saturn, "
        "Uranus, Neptune, Pluto",
        id="unknown-body",
    ),
    pytest.param(
        lambda e: e.ingresses("Ceres", START, END),
        ValueError,
        "body: unknown body 'Ceres'; the bodies are Sun, Moon, Mercury, Venus, Mars, Jupiter, Saturn, "
        "Uranus, Neptune, Pluto",
        id="ingress-unknown-body",
    ),
    pytest.param(
        lambda e: e.ingresses("Venus", END, START),
        ValueError,
        "end: Time('2024-01-01T00:00:00+00:00') is not later than start Time('2026-01-01T00:00:00+00:00')",
        id="ingress-reversed",
    ),
    pytest.param(
        lambda e: e.aspects_to_longitude("Mars", 10.0, START, END, ["quincunx"]),
        ValueError,
        "aspects: unknown aspect 'quincunx'; the aspects are 'conjunction', 'sextile', 'square', 'trine', 'opposition'",
        id="unknown-aspect",
    ),
    pytest.param(
        lambda e: e.aspects_to_longitude("Mars", float("nan"), START, END),
        ValueError,
        "natal_longitude_deg: expected a finite number of degrees, got nan",
        id="natal-nan",
    ),
    pytest.param(
        lambda e: e.moon_phases(START, "2060-01-01T00:00Z"),
        ValueError,
        "end: Time('2060-01-01T00:00:00+00:00') is outside the ephemeris DE421, which serves "
        "1899-07-29 12:14 to 2053-10-08 23:45 TDB",
        id="outside-kernel",
    ),
]


@pytest.mark.parametrize("call, exception, message", ERRORS)
def test_bad_input_is_refused_before_any_search(eph, call, exception, message, monkeypatch):
    import _ulvex_native

    for name in ("find_aspects", "find_stations", "find_ingresses", "find_aspects_to_longitude", "ApparentEvaluator"):
        monkeypatch.setattr(_ulvex_native, name, lambda *a, **k: pytest.fail("searched"))
    with pytest.raises(exception) as info:
        call(eph)
    assert str(info.value) == message
