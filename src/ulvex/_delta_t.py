"""Delta T = TT - UT1 in seconds, from the leap seconds and a long-term model.

Pieces, by TT decimal year y = 2000 + (JD_TT - 2451545) / 365.25, each joined continuously to the next:

- before -720: the long-term parabola of Stephenson, Morrison & Hohenkerk (2016),
  -320 + 32.5 ((y - 1825) / 100)^2 s, reached through a cubic over the 800 years before -720
  that matches the spline's value and slope;
- -720 to 1972-01-01: their cubic spline (Table S15, 2020 update), its last ten years eased onto
  42.184 s, the value at which UTC with leap seconds begins (TAI - UTC = 10 s, UT1 = UTC);
- 1972-01-01 to the last leap second: straight lines through 32.184 s + TAI - UTC - 0.5 s at each
  leap second. The IERS inserts a leap second when UT1 - UTC nears -0.5 s to -0.9 s and it jumps
  by one second, so the midpoint of each step is UT1's own position to a few tenths of a second;
- after the last leap second: a cubic that starts level at that last value (the table announces
  no further step) and meets the parabola, value and slope, at the century 800 years on (rounded
  down: 2800 for a last leap second in 2017); the parabola beyond.

Against Skyfield's Delta T (the same spline before 1973, IERS daily values after) the difference
stays below 0.14 s over 1700-1972 and 0.32 s over 1972-2017, and below 0.7 s up to 2026. Outside
the leap-second era the values are the model's: 16940 s (4.7 h) at -500, 1650 s at 1000, 69.0 s in
2025, 103 s in 2100, 1160 s in 2500 and 4167 s in 3000; their uncertainty grows to hours in
antiquity and is unknown for the future.
"""

from __future__ import annotations

import datetime as _dt
import functools

import numpy as np
from numpy.typing import NDArray

from ._data import delta_t_spline, leap_seconds

J2000_JD = 2451545.0
DAYS_PER_JULIAN_YEAR = 365.25
SECONDS_PER_DAY = 86400.0
UNIX_EPOCH_JD = 2440587.5
ORDINAL_TO_JD = 1721424.5  # JD at 0h of proleptic Gregorian day ordinal 0
BRIDGE_YEARS = 800.0  # span of the cubics that join the tables to the long-term parabola
EASE_YEARS = 10.0  # the spline's last years, eased onto the value at 1972-01-01


def parabola(y: NDArray[np.float64]) -> NDArray[np.float64]:
    """Long-term Delta T of Stephenson, Morrison & Hohenkerk (2016), seconds."""
    u = (y - 1825.0) / 100.0
    result: NDArray[np.float64] = -320.0 + 32.5 * u * u
    return result


def parabola_slope(y: float) -> float:
    return 0.65 * (y - 1825.0) / 100.0


def _hermite(
    y: NDArray[np.float64], y0: float, v0: float, s0: float, y1: float, v1: float, s1: float
) -> NDArray[np.float64]:
    """The cubic through (y0, v0) and (y1, v1) with slopes s0 and s1 (seconds per year)."""
    h = y1 - y0
    x = (y - y0) / h
    result: NDArray[np.float64] = (
        (2 * x**3 - 3 * x**2 + 1) * v0
        + (x**3 - 2 * x**2 + x) * h * s0
        + (-2 * x**3 + 3 * x**2) * v1
        + (x**3 - x**2) * h * s1
    )
    return result


def jd_of_date(day: _dt.date) -> float:
    return day.toordinal() + ORDINAL_TO_JD


def year_of_tt(jd_tt: NDArray[np.float64]) -> NDArray[np.float64]:
    result: NDArray[np.float64] = 2000.0 + (jd_tt - J2000_JD) / DAYS_PER_JULIAN_YEAR
    return result


class _Spline:
    def __init__(self) -> None:
        table = np.array(delta_t_spline(), dtype=float)
        self.starts, self.ends, self.coefficients = table[:, 0], table[:, 1], table[:, 2:]

    def value_and_slope(self, y: NDArray[np.float64]) -> tuple[NDArray[np.float64], NDArray[np.float64]]:
        i = np.clip(np.searchsorted(self.starts, y, side="right") - 1, 0, len(self.starts) - 1)
        width = self.ends[i] - self.starts[i]
        t = (y - self.starts[i]) / width
        a0, a1, a2, a3 = self.coefficients[i].T
        return a0 + t * (a1 + t * (a2 + t * a3)), (a1 + t * (2 * a2 + t * 3 * a3)) / width


class DeltaTModel:
    """Delta T as a function of TT; see the module's description."""

    def __init__(self) -> None:
        table = leap_seconds()
        self.spline = _Spline()
        self.first_spline_year = float(self.spline.starts[0])
        utc_to_tt = [(step + table.tt_minus_tai_s) / SECONDS_PER_DAY for step in table.offsets_s]
        # Knots at the TT instants of the steps; the first is the start of the era itself.
        self.knot_tt = np.array([jd_of_date(d) + shift for d, shift in zip(table.dates, utc_to_tt)])
        self.knot_delta_t = np.array(
            [table.offsets_s[0] + table.tt_minus_tai_s]
            + [step + table.tt_minus_tai_s - 0.5 for step in table.offsets_s[1:]]
        )
        self.era_start_year = float(year_of_tt(self.knot_tt[:1])[0])
        self.era_end_year = float(year_of_tt(self.knot_tt[-1:])[0])
        start = np.array([self.era_start_year])
        self.spline_at_era_start = float(self.spline.value_and_slope(start)[0][0])
        self.future_join_year = (self.era_end_year + BRIDGE_YEARS) // 100.0 * 100.0

    def __call__(self, jd_tt: NDArray[np.float64]) -> NDArray[np.float64]:
        y = year_of_tt(jd_tt)
        result = np.empty_like(y)

        early = y < self.first_spline_year - BRIDGE_YEARS
        result[early] = parabola(y[early])

        bridge = (~early) & (y < self.first_spline_year)
        if bridge.any():
            y1 = self.first_spline_year
            v1, s1 = (float(a[0]) for a in self.spline.value_and_slope(np.array([y1])))
            y0 = y1 - BRIDGE_YEARS
            result[bridge] = _hermite(y[bridge], y0, float(parabola(np.array(y0))), parabola_slope(y0), y1, v1, s1)

        spline = (y >= self.first_spline_year) & (y < self.era_start_year)
        values, _ = self.spline.value_and_slope(y[spline])
        ease = np.clip((y[spline] - (self.era_start_year - EASE_YEARS)) / EASE_YEARS, 0.0, 1.0)
        result[spline] = values + ease * (self.knot_delta_t[0] - self.spline_at_era_start)

        era = (y >= self.era_start_year) & (y <= self.era_end_year)
        result[era] = np.interp(jd_tt[era], self.knot_tt, self.knot_delta_t)

        after = (y > self.era_end_year) & (y < self.future_join_year)
        y1 = self.future_join_year
        result[after] = _hermite(
            y[after],
            self.era_end_year,
            float(self.knot_delta_t[-1]),
            0.0,
            y1,
            float(parabola(np.array(y1))),
            parabola_slope(y1),
        )

        late = y >= self.future_join_year
        result[late] = parabola(y[late])
        return result


@functools.cache
def delta_t_model() -> DeltaTModel:
    return DeltaTModel()
