"""Julian dates and sidereal time against ERFA and the closed forms of the algorithms."""

import math

import erfa
import numpy as np
import pytest

import _ulvex_native as un

from support.units import ARCSEC, MAS


@pytest.mark.parametrize(
    "args, jd",
    [
        ((2000, 1, 1, 12.0), 2451545.0),
        ((2000, 1, 1), 2451544.5),
        ((1582, 10, 4), 2299149.5),
        ((-4712, 1, 1, 12.0), 38.0),  # proleptic Gregorian, not the Julian calendar's JD 0
    ],
    ids=["J2000", "default-hour", "proleptic-1582", "year-minus-4712"],
)
def test_julian_day_closed_forms(args, jd):
    assert un.julian_day(*args) == jd


@pytest.mark.parametrize(
    "jd, expected",
    [
        (2451545.0, (2000, 1, 1, 12.0)),
        (2451544.5, (2000, 1, 1, 0.0)),
        (2451545.25, (2000, 1, 1, 18.0)),
        (2299160.0, (1582, 10, 14, 12.0)),
    ],
)
def test_calendar_from_jd_closed_forms(jd, expected):
    assert un.calendar_from_jd(jd) == expected


def test_calendar_round_trip_against_erfa_over_millennia():
    rng = np.random.default_rng(42)
    years = rng.integers(-3000, 5000, 500)
    months = rng.integers(1, 13, 500)
    days = rng.integers(1, 29, 500)
    hours = rng.uniform(0, 24, 500)
    for y, mo, d, h in zip(years, months, days, hours):
        y, mo, d = int(y), int(mo), int(d)
        jd = un.julian_day(y, mo, d, float(h))
        d1, d2 = erfa.cal2jd(y, mo, d)  # Gregorian calendar at any year for ERFA too
        assert jd == pytest.approx(d1 + d2 + h / 24.0, abs=1e-8)
        cy, cm, cd, ch = un.calendar_from_jd(jd)
        ey, em, ed, ef = erfa.jd2cal(jd, 0.0)
        assert (cy, cm, cd) == (y, mo, d) == (ey, em, ed)
        assert ch == pytest.approx(h, abs=1e-6)
    assert un.calendar_from_jd(un.julian_day(2024, 2, 29, 6.0)) == pytest.approx((2024, 2, 29, 6.0))


def test_calendar_types_and_bad_input():
    y, m, d, h = un.calendar_from_jd(2451545.0)
    assert all(isinstance(v, int) for v in (y, m, d)) and isinstance(h, float)
    with pytest.raises(TypeError):
        un.julian_day(2000.0, 1, 1)
    with pytest.raises(TypeError):
        un.julian_day("2000", 1, 1)
    # Month and day are not validated: they simply enter the formula.
    assert un.julian_day(2000, 1, 32) == un.julian_day(2000, 2, 1)
    # Non-finite input never crashes.
    assert math.isnan(un.calendar_from_jd(math.nan)[3])
    assert math.isnan(un.calendar_from_jd(math.inf)[3])
    # A finite date past 2^52 days has no calendar date: refused, not a month of -1.
    for jd in (1e300, -1e300, 1e19, 2.0**52 * 2):
        with pytest.raises(ValueError) as exc:
            un.calendar_from_jd(jd)
        assert str(exc.value) == "calendar_from_jd: jd must be within +/-4503599627370496 days (2^52)"


@pytest.mark.parametrize("jd", [2.0**52, -(2.0**52), 1e15, -1e15, 3.3e13])
def test_calendar_date_at_the_ends_of_the_range_is_a_valid_date(jd):
    y, m, d, h = un.calendar_from_jd(jd)
    assert 1 <= m <= 12 and 1 <= d <= 31 and 0.0 <= h < 24.0
    assert un.julian_day(y, m, d, 0.0) <= jd + 0.5 <= un.julian_day(y, m, d + 1, 0.0)


def test_earth_rotation_angle_against_erfa_era00():
    assert un.earth_rotation_angle(2451545.0) == pytest.approx(280.46061837504, abs=1e-12)
    for jd in np.linspace(2305447.5, 2597641.5, 400):  # 1600-2400
        d1, d2 = math.floor(jd), jd - math.floor(jd)
        ours = un.earth_rotation_angle(jd)
        theirs = math.degrees(erfa.era00(d1, d2))
        diff = (ours - theirs + 180.0) % 360.0 - 180.0
        # One double Julian date resolves ~40 us near J2000 (0.04 mas of rotation).
        assert abs(diff) < 0.1 * MAS
        assert 0.0 <= ours < 360.0


def test_gmst_against_erfa_gmst06():
    g = un.greenwich_mean_sidereal_time(2451545.0) - un.earth_rotation_angle(2451545.0)
    assert g == pytest.approx(0.014506 / 3600.0, abs=1e-13)
    for jd in np.linspace(2415020.5, 2488069.5, 300):  # 1900-2100, UT passed as UT and TT
        d1, d2 = math.floor(jd), jd - math.floor(jd)
        ours = un.greenwich_mean_sidereal_time(jd)
        theirs = math.degrees(erfa.gmst06(d1, d2, d1, d2))
        diff = (ours - theirs + 180.0) % 360.0 - 180.0
        assert abs(diff) < 0.1 * MAS


def test_apparent_sidereal_time_against_erfa_gst06a():
    for jd in np.linspace(2415020.5, 2488069.5, 120):
        d1, d2 = math.floor(jd), jd - math.floor(jd)
        dpsi, _ = erfa.nut06a(d1, d2)
        eps = erfa.obl06(d1, d2) + erfa.nut06a(d1, d2)[1]
        ours = un.apparent_sidereal_time(jd, math.degrees(dpsi), math.degrees(eps))
        # gst06a builds the same quantity from the CIO chain with the full series of
        # complementary terms; this form keeps the largest nine (0.2 mas over 800 years).
        theirs = math.degrees(erfa.gst06a(d1, d2, d1, d2))
        diff = (ours - theirs + 180.0) % 360.0 - 180.0
        assert abs(diff) < 0.3 * MAS
        # Without the nutation the difference to GMST is only the complementary terms.
        comp = un.apparent_sidereal_time(jd, 0.0, 23.4) - un.greenwich_mean_sidereal_time(jd)
        comp = (comp + 180.0) % 360.0 - 180.0
        assert abs(comp) <= 0.0030 * ARCSEC


def test_sidereal_results_wrap_into_range():
    rng = np.random.default_rng(8)
    for jd in rng.uniform(0, 5e6, 500):
        for value in (
            un.earth_rotation_angle(jd),
            un.greenwich_mean_sidereal_time(jd),
            un.apparent_sidereal_time(jd, -0.005, 23.44),
        ):
            assert 0.0 <= value < 360.0
    assert math.isnan(un.greenwich_mean_sidereal_time(math.nan))
    # Far outside any meaningful epoch the polynomial is huge, and still reduced
    # into range.
    for jd in (1e20, -1e20, 1e50, -1e50, 1e60, 5e13):
        for value in (
            un.greenwich_mean_sidereal_time(jd),
            un.apparent_sidereal_time(jd, 0.001, 23.4),
            un.earth_rotation_angle(jd),
        ):
            assert 0.0 <= value < 360.0, jd
    assert math.isnan(un.apparent_sidereal_time(math.inf, 0.0, 0.0))
