"""Lunar phases, sign ingresses, stations and transits to a natal longitude, from the core's searches on apparent
evaluators of date (light time, deflection and annual aberration included, the Earth's centre as
observer, true ecliptic and equinox of date)."""

from __future__ import annotations

from collections.abc import Callable, Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING

import numpy as np
from numpy.typing import NDArray

from ._time import Time

if TYPE_CHECKING:
    import _ulvex_native

PHASES: tuple[str, ...] = ("new moon", "first quarter", "full moon", "last quarter")
ASPECTS: dict[str, float] = {"conjunction": 0.0, "sextile": 60.0, "square": 90.0, "trine": 120.0, "opposition": 180.0}
SIGNS: tuple[str, ...] = (
    "Aries",
    "Taurus",
    "Gemini",
    "Cancer",
    "Leo",
    "Virgo",
    "Libra",
    "Scorpio",
    "Sagittarius",
    "Capricorn",
    "Aquarius",
    "Pisces",
)
# Grid steps of the scans, days: a phase recurs after 29.5 days; two crossings of one longitude by
# a planet near its station, or by the Moon, lie more than half a day apart.
PHASE_STEP_DAYS = 1.0
STATION_STEP_DAYS = 1.0
ASPECT_STEP_DAYS = 0.5
# The Moon moves about 7 degrees in half a day, well inside a sign; a planet that turns back
# across a boundary near its station stays beyond it for more than half a day.
INGRESS_STEP_DAYS = 0.5
# A root of a wrapped offset is kept only where the offset itself vanishes: where it jumps from
# +180 to -180 the scan brackets a sign change that is no event.
_ROOT_CHECK_DEG = 1e-3


@dataclass(frozen=True)
class Phase:
    """A lunar phase: the instant the Moon's apparent ecliptic longitude of date exceeds the Sun's
    by angle_deg (0 new, 90 first quarter, 180 full, 270 last quarter)."""

    time: Time
    name: str
    angle_deg: float


@dataclass(frozen=True)
class Station:
    """A station: the instant a planet's apparent ecliptic longitude of date stops changing.

    kind is 'retrograde' when the longitude turns to decrease, 'direct' when it turns to increase."""

    time: Time
    body: str
    kind: str
    longitude_deg: float
    """The apparent ecliptic longitude of date at the station, degrees in [0, 360)."""


@dataclass(frozen=True)
class Ingress:
    """A sign ingress: the instant a body's apparent ecliptic longitude of date crosses a boundary
    between two signs (a multiple of 30 degrees; the signs of `SIGNS` start at 0, 30, ... 330).

    retrograde is True when the body enters the sign moving backwards, from the sign after it."""

    time: Time
    body: str
    sign: str
    """The sign entered, a name of `SIGNS`."""
    retrograde: bool
    boundary_deg: float
    """The boundary crossed, degrees in [0, 360): the sign's start, or its end when retrograde."""


@dataclass(frozen=True)
class AspectHit:
    """The instant a transiting body's apparent ecliptic longitude of date stands angle_deg ahead of
    a natal longitude (angle_deg in [0, 360): 90 is the square ahead, 270 the square behind)."""

    time: Time
    body: str
    aspect: str
    """The aspect's name, a key of `ASPECTS`."""
    angle_deg: float
    natal_longitude_deg: float


def _wrap180(x: NDArray[np.float64]) -> NDArray[np.float64]:
    result: NDArray[np.float64] = (x + 180.0) % 360.0 - 180.0
    return result


def _true_roots(roots: list[float], offset: Callable[[list[float]], list[float]]) -> list[float]:
    if not roots:
        return []
    values = _wrap180(np.asarray(offset(roots), dtype=float))
    return [root for root, value in zip(roots, values) if abs(value) < _ROOT_CHECK_DEG]


def moon_phases(
    moon: _ulvex_native.IEvaluator, sun: _ulvex_native.IEvaluator, a_tdb: float, b_tdb: float
) -> list[Phase]:
    import _ulvex_native as native

    centre = native.EarthCentreEvaluator()
    found: list[tuple[float, int]] = []
    for index in range(len(PHASES)):
        angle = 90.0 * index
        roots = native.find_aspects(moon, sun, centre, angle, a_tdb, b_tdb, PHASE_STEP_DAYS)
        kept = _true_roots(
            roots, lambda jds: [d - angle for d in native.longitude_difference_batch(moon, sun, centre, jds)]
        )
        found += [(root, index) for root in kept]
    return [Phase(Time.from_jd(jd, "tdb"), PHASES[i], 90.0 * i) for jd, i in sorted(found)]


def stations(body: str, target: _ulvex_native.IEvaluator, a_tdb: float, b_tdb: float) -> list[Station]:
    import _ulvex_native as native

    centre = native.EarthCentreEvaluator()
    roots = native.find_stations(target, centre, a_tdb, b_tdb, STATION_STEP_DAYS)
    result = []
    for root in roots:
        x, y, _, vx_before, vy_before, _ = target.evaluate(root - STATION_STEP_DAYS / 4)
        x_root, y_root = target.evaluate(root)[:2]
        longitude = float(np.degrees(np.arctan2(y_root, x_root)) % 360.0)
        kind = "retrograde" if x * vy_before - y * vx_before > 0 else "direct"
        result.append(Station(Time.from_jd(root, "tdb"), body, kind, longitude))
    return result


def ingresses(body: str, target: _ulvex_native.IEvaluator, a_tdb: float, b_tdb: float) -> list[Ingress]:
    import _ulvex_native as native

    centre = native.EarthCentreEvaluator()
    result = []
    for root in native.find_ingresses(target, centre, a_tdb, b_tdb, INGRESS_STEP_DAYS):
        x, y, _, vx, vy, _ = target.evaluate(root)
        boundary = round(float(np.degrees(np.arctan2(y, x))) / 30.0) % 12
        retrograde = x * vy - y * vx < 0
        entered = (boundary - 1) % 12 if retrograde else boundary
        result.append(Ingress(Time.from_jd(root, "tdb"), body, SIGNS[entered], bool(retrograde), 30.0 * boundary))
    return result


def aspects_to_longitude(
    body: str,
    target_gcrs: _ulvex_native.IEvaluator,
    natal_deg: float,
    aspects: Sequence[str],
    a_tdb: float,
    b_tdb: float,
) -> list[AspectHit]:
    import _ulvex_native as native

    centre = native.EarthCentreEvaluator()
    found: list[tuple[float, str, float]] = []
    for name in aspects:
        for angle in sorted({ASPECTS[name], (360.0 - ASPECTS[name]) % 360.0}):
            roots = native.find_aspects_to_longitude(
                target_gcrs, centre, natal_deg, angle, a_tdb, b_tdb, ASPECT_STEP_DAYS
            )
            kept = _true_roots(
                roots,
                lambda jds: [
                    lon - natal_deg - angle for lon in native.ecliptic_longitude_batch(target_gcrs, centre, jds)
                ],
            )
            found += [(root, name, angle) for root in kept]
    return [AspectHit(Time.from_jd(jd, "tdb"), body, name, angle, natal_deg) for jd, name, angle in sorted(found)]
