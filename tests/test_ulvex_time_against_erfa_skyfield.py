"""ulvex.Time: UTC, TAI, TT, TDB and UT1 against ERFA and Skyfield; Delta T against Skyfield's."""

import datetime as dt
import math
import warnings
from zoneinfo import ZoneInfo

import erfa
import numpy as np
import pytest

from ulvex import Time, as_time
from ulvex._delta_t import delta_t_model

from support.units import MICROSECOND, SECOND

J2000 = 2451545.0


def decimal_year_jd(year):
    return J2000 + (np.asarray(year, dtype=float) - 2000.0) * 365.25


def erfa_tt_from_utc(moment):
    """ERFA's TT two-part Julian date of an aware datetime (UTC with leap seconds)."""
    u = moment.astimezone(dt.UTC)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", erfa.ErfaWarning)  # "dubious year" past its leap-second table
        utc1, utc2 = erfa.dtf2d("UTC", u.year, u.month, u.day, u.hour, u.minute, u.second + u.microsecond / 1e6)
        return erfa.taitt(*erfa.utctai(utc1, utc2))


@pytest.mark.parametrize(
    "start, end, tolerance_s",
    [
        pytest.param(1700, 1972, 0.2, id="1700-1972-spline-vs-skyfield"),
        pytest.param(1972, 2017, 0.35, id="1972-2017-leap-seconds-vs-skyfield-iers-daily"),
        pytest.param(2017, 2020.5, 1.0, id="2017-2020-after-last-leap-vs-skyfield-iers-daily"),
    ],
)
def test_delta_t_matches_skyfield(skyfield_de421, start, end, tolerance_s):
    ts, _ = skyfield_de421
    jd_tt = np.linspace(decimal_year_jd(start), decimal_year_jd(end), 4000)
    ours = Time(jd_tt).delta_t
    assert np.max(np.abs(ours - ts.tt_jd(jd_tt).delta_t)) < tolerance_s


@pytest.mark.parametrize("year", [-1520.0, -720.0, 1962.0, 1972.0 + 0.0011 / 365.25, 2017.0 + 0.0008 / 365.25, 2800.0])
def test_delta_t_is_continuous_at_each_seam(year):
    model = delta_t_model()
    seams = [
        model.first_spline_year - 800.0,
        model.first_spline_year,
        model.era_start_year - 10.0,
        model.era_start_year,
        model.era_end_year,
        model.future_join_year,
    ]
    seam = min(seams, key=lambda s: abs(s - year))
    eps_years = 1e-6
    below, above = model(decimal_year_jd([seam - eps_years, seam + eps_years]))
    assert abs(above - below) < 1e-3


@pytest.mark.parametrize(
    "year, expected_s, tolerance_s",
    [
        pytest.param(-500.0, 16939.6, 0.1, id="-500-model"),
        pytest.param(1000.0, 1650.393, 0.001, id="1000-smh2016-spline"),
        pytest.param(1972.0 - (0.5 - 42.184 / 86400) / 365.25, 42.184, 1e-6, id="1972-01-01T00:00Z-leap-era-start"),
        pytest.param(2100.0, 103.4, 0.1, id="2100-bridge-to-parabola"),
        pytest.param(3000.0, -320.0 + 32.5 * 11.75**2, 1e-9, id="3000-smh2016-parabola"),
    ],
)
def test_delta_t_outside_the_leap_second_era_is_the_documented_model(year, expected_s, tolerance_s):
    assert Time(decimal_year_jd(year)).delta_t == pytest.approx(expected_s, abs=tolerance_s)


LEAP_MOMENTS = [
    dt.datetime(1972, 1, 1, 0, 0, 0, tzinfo=dt.UTC),
    dt.datetime(1972, 6, 30, 23, 59, 59, 500000, tzinfo=dt.UTC),
    dt.datetime(1972, 7, 1, tzinfo=dt.UTC),
    dt.datetime(1999, 1, 1, 0, 0, 0, 1, tzinfo=dt.UTC),
    dt.datetime(2016, 12, 31, 23, 59, 59, 999999, tzinfo=dt.UTC),
    dt.datetime(2017, 1, 1, tzinfo=dt.UTC),
    dt.datetime(2024, 4, 8, 20, 18, tzinfo=ZoneInfo("Europe/Paris")),
    dt.datetime(2040, 3, 1, 9, 30, tzinfo=ZoneInfo("Asia/Tokyo")),
]


@pytest.mark.parametrize("moment", [pytest.param(m, id=m.isoformat() + "-erfa") for m in LEAP_MOMENTS])
def test_utc_to_tt_and_back_matches_erfa_across_leap_seconds(moment):
    t = Time.from_datetime(moment)
    tt1, tt2 = erfa_tt_from_utc(moment)
    ours1, ours2 = t.jd_two_part("tt")
    assert abs((ours1 - tt1) + (ours2 - tt2)) < MICROSECOND
    assert t.to_datetime(moment.tzinfo) == moment
    assert Time.from_jd(tt1, "tt", tt2).to_datetime() == moment


def test_tai_tt_tdb_against_erfa():
    jd = np.linspace(2415020.5, 2469807.5, 301) + 0.123456
    t = Time.from_jd(jd, "tt")
    tai1, tai2 = t.jd_two_part("tai")
    assert np.all(np.abs(((tai1 - jd) + tai2) * 86400 + 32.184) < 1e-6)
    tdb_minus_tt = (t.tdb - t.tt) * 86400.0
    # The leap-second kernel's one-term model against ERFA's full series (dtdb at the geocentre).
    erfa_term = np.array([erfa.dtdb(j, 0.0, 0.0, 0.0, 0.0, 0.0) for j in jd])
    assert np.max(np.abs(tdb_minus_tt - erfa_term)) < 5e-5
    tdb1, tdb2 = t.jd_two_part("tdb")
    back = Time.from_jd(tdb1, "tdb", tdb2)
    assert np.max(np.abs(back - t)) < 1e-6 * SECOND


def test_tdb_matches_the_core_conversion():
    import _ulvex_native as un

    for jd_tt in (2415020.5, 2451545.0, 2460409.2633, 2469807.5):
        expected = un.TtToTdbEvaluator.convert(jd_tt)
        assert Time.from_jd(jd_tt, "tt").tdb == pytest.approx(expected, abs=1e-3 * MICROSECOND)


@pytest.mark.parametrize("scale", ["utc", "tai", "tt", "tdb", "ut1"])
def test_every_scale_round_trips_to_the_microsecond(scale):
    jd1 = np.array([2378496.5, 2433282.5, 2441317.5, 2441317.5, 2457754.5, 2460409.5, 2488069.5])
    jd2 = np.array([0.25, 0.75, 0.0, -1e-6, 0.5, 0.2625, 0.9])
    t = Time.from_jd(jd1, scale, jd2)
    first, second = t.jd_two_part(scale)
    assert np.max(np.abs((first - jd1) + (second - jd2))) < 1e-3 * MICROSECOND


def test_ut1_is_tt_less_delta_t_and_utc_is_ut1_before_1972():
    t = Time.from_iso("1950-05-01T12:00+02:00")
    assert (t.tt - t.ut1) * 86400 == pytest.approx(t.delta_t, abs=1e-6)
    assert t.utc == t.ut1
    assert t.to_datetime() == dt.datetime(1950, 5, 1, 10, tzinfo=dt.UTC)
    # The UTC -> TT mapping does not jump where the leap-second era begins.
    edge = Time.from_jd([2441317.5 - 1e-8, 2441317.5], "utc")
    assert abs((edge.tt[1] - edge.tt[0]) * 86400 - 1e-8 * 86400) < 1e-4


def test_skyfield_agrees_on_utc_in_the_leap_second_era(skyfield_de421):
    ts, _ = skyfield_de421
    moments = [m for m in LEAP_MOMENTS if m.year >= 1972]
    ours = Time.from_datetime(moments)
    theirs = ts.from_datetimes(moments)
    assert np.max(np.abs((ours.tt - theirs.tt) * 86400)) < 1e-5


def test_inputs_iso_datetime_and_sequences_agree():
    a = Time.from_iso("2024-04-08T18:18:00Z")
    b = Time.from_iso("2024-04-09 03:18+09:00")
    c = Time.from_datetime(dt.datetime(2024, 4, 8, 14, 18, tzinfo=ZoneInfo("America/New_York")))
    assert a == b == c == as_time("2024-04-08T18:18Z") == as_time(a)
    many = as_time(["2024-04-08T18:18Z", "2025-01-01T00:00Z"])
    assert many.shape == (2,) and many[0] == a
    assert (a + 1.5) - a == pytest.approx(1.5, abs=1e-12)
    assert (a + dt.timedelta(hours=6)).to_datetime() == dt.datetime(2024, 4, 9, 0, 18, tzinfo=dt.UTC)
    assert [x.to_datetime() for x in many][1] == dt.datetime(2025, 1, 1, tzinfo=dt.UTC)
    assert many.to_datetime(ZoneInfo("Australia/Sydney"), as_list=True)[0].isoformat() == "2024-04-09T04:18:00+10:00"


@pytest.mark.parametrize(
    "call, exception, message",
    [
        pytest.param(
            lambda: Time.from_datetime(dt.datetime(2024, 4, 8, 18, 18)),
            ValueError,
            "moment: the datetime 2024-04-08T18:18:00 has no time zone; give an aware datetime, for example "
            "datetime(..., tzinfo=timezone.utc) or with a zoneinfo.ZoneInfo",
            id="naive-datetime",
        ),
        pytest.param(
            lambda: Time.from_iso("2024-04-08T18:18"),
            ValueError,
            "text: '2024-04-08T18:18' has no UTC offset; add one such as 'Z' or '+02:00'",
            id="naive-iso",
        ),
        pytest.param(
            lambda: Time.from_iso("8 April 2024"),
            ValueError,
            "text: cannot read '8 April 2024' as an ISO 8601 date and time, for example '2024-04-08T18:18Z' "
            "or '2024-04-08 20:18+02:00'",
            id="unreadable-iso",
        ),
        pytest.param(
            lambda: Time.from_jd(2451545.0, "et"),
            ValueError,
            "scale: unknown time scale 'et'; the scales are 'utc', 'tai', 'tt', 'tdb', 'ut1'",
            id="scale",
        ),
        pytest.param(
            lambda: Time.from_jd(math.nan, "tt"), ValueError, "jd: Julian dates must be finite, got nan", id="nan-jd"
        ),
        pytest.param(
            lambda: as_time(2451545.0),
            TypeError,
            "time: a Julian date needs its scale; use Time.from_jd(jd, 'utc' | 'tt' | 'tdb' | ...)",
            id="bare-julian-date",
        ),
        pytest.param(
            lambda: Time.from_iso(["2024-04-08T18:18Z", "2024-04-08"]),
            ValueError,
            "text[1]: '2024-04-08' has no UTC offset; add one such as 'Z' or '+02:00'",
            id="naive-in-sequence",
        ),
        pytest.param(
            lambda: Time.from_jd([2451545.0, 2451546.0], "tt").to_datetime(),
            ValueError,
            "as_list: this Time holds 2 instants; call to_datetime(..., as_list=True)",
            id="array-to-datetime",
        ),
        pytest.param(
            lambda: Time.from_jd(1000000.0, "utc").to_datetime(),
            ValueError,
            "time: UTC Julian date 1000000.000000 is outside the years 1-9999 of datetime (JD 1721425.5 to 5373484.5)",
            id="datetime-range",
        ),
    ],
)
def test_bad_input_names_the_argument(call, exception, message):
    with pytest.raises(exception) as info:
        call()
    assert str(info.value) == message
