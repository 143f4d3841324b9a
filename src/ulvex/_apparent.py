"""Apparent geocentric places of date from the core's planetary evaluator.

This is the one place that knows how the core forms apparent places: light time, deflection
and aberration in the core's evaluator, the rotation of date from `_frames`, the rate of the
apparent longitude by a central difference. The public `Ephemeris` calls only
`apparent_ecliptic`.
"""

from __future__ import annotations

from collections.abc import Mapping, Sequence
from dataclasses import dataclass
from typing import TYPE_CHECKING

import numpy as np
from numpy.typing import NDArray

from ._frames import frames_of_date

if TYPE_CHECKING:
    import _ulvex_native

SPEED_HALF_STEP_DAYS = 0.01  # the Moon's longitude curves by under 1e-6 deg/day over +-0.01 day


@dataclass(frozen=True)
class Route:
    """What the core's evaluator needs for a kernel: its handle, the 14 public segment specs and
    the segment specs of each body's barycentric route."""

    evaluator: _ulvex_native.NativePlanetaryEvaluator
    public_specs: list[tuple[int, int, int]]
    body_specs: dict[str, list[tuple[int, int, int]]]


@dataclass(frozen=True)
class EclipticColumns:
    """Per body, arrays over the epochs: longitude, latitude (deg), distance (km), longitude rate (deg/day)."""

    longitude_deg: Mapping[str, NDArray[np.float64]]
    latitude_deg: Mapping[str, NDArray[np.float64]]
    distance_km: Mapping[str, NDArray[np.float64]]
    speed_deg_per_day: Mapping[str, NDArray[np.float64]]
    true_obliquity_deg: NDArray[np.float64]


def _wrap180(x: NDArray[np.float64]) -> NDArray[np.float64]:
    result: NDArray[np.float64] = (x + 180.0) % 360.0 - 180.0
    return result


def _evaluate(
    route: Route, bodies: Sequence[str], jd_tdb: NDArray[np.float64], jd_tt: NDArray[np.float64]
) -> tuple[NDArray[np.float64], NDArray[np.float64]]:
    """(rows (epoch, body, [lon, lat, dist]), true obliquity per epoch) at the epochs."""
    rotations, obliquities = frames_of_date(jd_tt)
    names = list(bodies)
    out = np.empty((len(jd_tdb), len(names), 3))
    for i, (t, eps, rotation) in enumerate(zip(jd_tdb, obliquities, rotations)):
        rows = route.evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
            names, route.public_specs, route.body_specs, float(t), float(eps), rotation.tolist()
        )
        out[i] = [row[1:4] for row in rows]
    return out, obliquities


def apparent_ecliptic(
    route: Route, bodies: Sequence[str], jd_tdb: NDArray[np.float64], tdb_minus_tt_days: NDArray[np.float64]
) -> EclipticColumns:
    """Apparent geocentric places in the true ecliptic and equinox of date at TDB Julian dates
    jd_tdb (shape (n,)); tdb_minus_tt_days gives TT for the rotation of date."""
    h = SPEED_HALF_STEP_DAYS
    epochs = np.concatenate([jd_tdb, jd_tdb - h, jd_tdb + h])
    rows, obliquities = _evaluate(route, bodies, epochs, epochs - np.tile(tdb_minus_tt_days, 3))
    n = len(jd_tdb)
    centre, behind, ahead = rows[:n], rows[n : 2 * n], rows[2 * n :]
    speed = _wrap180(ahead[:, :, 0] - behind[:, :, 0]) / (2 * h)
    return EclipticColumns(
        longitude_deg={b: centre[:, k, 0] for k, b in enumerate(bodies)},
        latitude_deg={b: centre[:, k, 1] for k, b in enumerate(bodies)},
        distance_km={b: centre[:, k, 2] for k, b in enumerate(bodies)},
        speed_deg_per_day={b: speed[:, k] for k, b in enumerate(bodies)},
        true_obliquity_deg=obliquities[:n],
    )


def ecliptic_to_equatorial(
    longitude_deg: NDArray[np.float64], latitude_deg: NDArray[np.float64], obliquity_deg: NDArray[np.float64]
) -> tuple[NDArray[np.float64], NDArray[np.float64]]:
    """(right ascension in [0, 360), declination), degrees, of ecliptic places for the obliquity."""
    lon, lat, eps = np.radians(longitude_deg), np.radians(latitude_deg), np.radians(obliquity_deg)
    x = np.cos(lat) * np.cos(lon)
    y = np.cos(lat) * np.sin(lon) * np.cos(eps) - np.sin(lat) * np.sin(eps)
    z = np.cos(lat) * np.sin(lon) * np.sin(eps) + np.sin(lat) * np.cos(eps)
    ra = np.degrees(np.arctan2(y, x)) % 360.0
    dec = np.degrees(np.arctan2(z, np.hypot(x, y)))
    return ra, dec
