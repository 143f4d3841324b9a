"""UTC -> TDB seconds against CSPICE (spiceypy.str2et / utc2et) with the same leap-second
kernel furnished, and TT -> TDB against ERFA's dtdb.

The leap-second record is process-wide: every test leaves naif0012.tls loaded.
"""

import datetime
import math

import erfa
import numpy as np
import pytest
import spiceypy

import _ulvex_native as native

from support.units import MICROSECOND, SECOND

IN_SECONDS = 1.0 / SECOND

J2000_UTC = datetime.datetime(2000, 1, 1, 12, 0, 0)
GRID_SECONDS = 1350  # 1/64 day: Julian dates on this grid and their UTC seconds are exact doubles


@pytest.fixture(autouse=True)
def leave_naif0012_loaded(shared_data):
    yield
    native.load_naif_lsk(str(shared_data / "lsk" / "naif0012.tls"))


@pytest.fixture
def cspice_kernel(cspice_furnish):
    return cspice_furnish


def jd_at_0h(year, month, day):
    return 2451545.0 + (datetime.datetime(year, month, day) - J2000_UTC).total_seconds() / 86400.0


def grid_epochs():
    """UTC Julian dates on the 1/64-day grid, 1972-2050, with the dates either side of every
    leap second of naif0012 (0h of the row's date, and one grid step and 1/1024 day before)."""
    first = (datetime.datetime(1972, 1, 1) - J2000_UTC).total_seconds() // GRID_SECONDS
    last = (datetime.datetime(2050, 1, 1) - J2000_UTC).total_seconds() // GRID_SECONDS
    steps = [int(k) for k in np.linspace(first, last, 1500)]
    epochs = [2451545.0 + k / 64.0 for k in steps]
    leap_days = [
        (1972, 7, 1),
        (1973, 1, 1),
        (1981, 7, 1),
        (1999, 1, 1),
        (2006, 1, 1),
        (2009, 1, 1),
        (2012, 7, 1),
        (2015, 7, 1),
        (2017, 1, 1),
    ]
    for y, m, d in leap_days:
        jd0 = jd_at_0h(y, m, d)
        epochs += [jd0, jd0 - 1.0 / 64.0, jd0 - 1.0 / 1024.0, jd0 + 1.0 / 1024.0]
    return epochs


def utc_calendar_string(jd_utc):
    # Exact: Julian dates here are multiples of 1/1024 day from J2000, i.e. of 84.375 s.
    seconds = (jd_utc - 2451545.0) * 86400.0
    stamp = J2000_UTC + datetime.timedelta(seconds=seconds)
    return stamp.strftime("%Y-%m-%dT%H:%M:%S.%f")


@pytest.mark.parametrize("kernel", ["naif0012.tls", "naif0010.tls"], ids=["naif0012-LF", "naif0010-CRLF"])
def test_utc_to_et_matches_cspice(shared_data, cspice_kernel, kernel):
    path = str(shared_data / "lsk" / kernel)
    native.load_naif_lsk(path)
    cspice_kernel(path)
    epochs = grid_epochs()
    ours = np.array([native.jd_utc_to_et_seconds_past_j2000(jd) for jd in epochs])
    by_str2et = np.array([spiceypy.str2et(utc_calendar_string(jd)) for jd in epochs])
    by_utc2et = np.array([spiceypy.utc2et(utc_calendar_string(jd)) for jd in epochs[::7]])
    assert np.max(np.abs(ours - by_str2et)) < 1 * MICROSECOND * IN_SECONDS
    assert np.max(np.abs(ours[::7] - by_utc2et)) < 1 * MICROSECOND * IN_SECONDS


def test_kernels_differ_only_after_naif0010_ends(shared_data):
    # naif0010 ends with 35 s at 2012-JUL-1; naif0012 adds 36 s and 37 s.
    jd = jd_at_0h(2020, 1, 1)
    native.load_naif_lsk(str(shared_data / "lsk" / "naif0010.tls"))
    old = native.jd_utc_to_et_seconds_past_j2000(jd)
    native.load_naif_lsk(str(shared_data / "lsk" / "naif0012.tls"))
    new = native.jd_utc_to_et_seconds_past_j2000(jd)
    assert new - old == pytest.approx(2.0, abs=1e-9)


# TT -> TDB: the NAIF model carries only the main annual term of TDB - TT; ERFA's
# Fairhead & Bretagnon series differs from it by up to 40 microseconds over
# 1900-2100 (53 over 1600-2500), geocentre. The result is one double, resolved to
# half a unit in the last place of the date.
@pytest.mark.parametrize(
    "first_jd, last_jd, model_difference",
    [
        (2415020.5, 2488070.5, 42 * MICROSECOND),
        (2305447.5, 2634166.5, 55 * MICROSECOND),
    ],
    ids=["1900-2100-erfa.dtdb", "1600-2500-erfa.dtdb"],
)
def test_tt_to_tdb_against_erfa_dtdb(first_jd, last_jd, model_difference):
    for jd_tt in np.linspace(first_jd, last_jd, 4001):
        jd_tt = float(jd_tt)
        tdb = native.TtToTdbEvaluator.convert(jd_tt)
        reference_seconds = erfa.dtdb(jd_tt, 0.0, 0.0, 0.0, 0.0, 0.0)
        allowed = model_difference * IN_SECONDS + math.ulp(jd_tt) * 86400.0 / 2
        assert abs((tdb - jd_tt) * 86400.0 - reference_seconds) <= allowed
