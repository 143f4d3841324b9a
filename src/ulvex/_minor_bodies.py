"""Apparent places of bodies outside the ten (minor planets, centaurs such as Chiron, comets) from an
SPK file the user brings, typically one written by JPL's Horizons (types 21 and 1, the body about the
Sun). The places are reduced exactly as the planets' are: the core's apparent evaluator gives the
GCRS place (light time, deflection by the Sun, Jupiter and Saturn, aberration), then the rotation and
obliquity of date from `_frames` and the longitude rate by the same central difference."""

from __future__ import annotations

import os
from typing import TYPE_CHECKING, Any, cast

import numpy as np
from numpy.typing import NDArray

from ._apparent import SPEED_HALF_STEP_DAYS, _wrap180
from ._delta_t import J2000_JD, SECONDS_PER_DAY
from ._frames import frames_of_date
from ._time import Floats, TimeLike, as_time

if TYPE_CHECKING:
    from ._ephemeris import Ephemeris, Place


def _body_spans(handle: Any) -> dict[int, tuple[float, float]]:
    """{target: (first, last) TDB Julian date over its segments} of a kernel's catalogue."""
    spans: dict[int, tuple[float, float]] = {}
    for summary in cast(list[dict[str, Any]], handle.catalog()["summaries"]):
        start_et, end_et, target = summary["descriptor"][:3]
        first, last = start_et / SECONDS_PER_DAY + J2000_JD, end_et / SECONDS_PER_DAY + J2000_JD
        known = spans.get(int(target), (first, last))
        spans[int(target)] = (min(known[0], first), max(known[1], last))
    return spans


class MinorBody:
    """A body outside the ten from its own SPK file, placed with an `Ephemeris`; build one with
    `Ephemeris.add_body`. Safe to share between threads; `close()` releases the body's file."""

    def __init__(self, ephemeris: Ephemeris, path: str, naif_id: int | None = None, name: str | None = None) -> None:
        """Opens the body's SPK file at path; see `Ephemeris.add_body`."""
        import _ulvex_native as native

        if not os.path.isfile(path):
            raise FileNotFoundError(f"path: no SPK file at {path!r}")
        self.path = path
        self._ephemeris = ephemeris
        self._handle = native.open_spk_kernel(path)
        spans = _body_spans(self._handle)
        file_name = os.path.basename(path)
        if naif_id is None:
            if len(spans) != 1:
                self._handle.close()
                raise ValueError(f"naif_id: the file {file_name} holds the bodies {sorted(spans)}; name one")
            naif_id = next(iter(spans))
        if naif_id not in spans:
            self._handle.close()
            raise ValueError(
                f"naif_id: the file {file_name} has no segment of body {naif_id}; it holds {sorted(spans)}"
            )
        self.naif_id: int = naif_id
        """NAIF id of the body (JPL's small-body ids: 20000000 + the minor-planet number)."""
        self.name: str = name or str(naif_id)
        """The name its places carry."""
        self._evaluator = native.ApparentEvaluator.for_naif_id(
            ephemeris._handle, ephemeris._route.public_specs, self._handle, naif_id, "gcrs"
        )
        first, last = spans[naif_id]
        self.first_tdb: float = max(ephemeris.first_tdb, first + 0.5 + SPEED_HALF_STEP_DAYS)
        """First TDB Julian date at which places are available (the body's light takes under half a day)."""
        self.last_tdb: float = min(ephemeris.last_tdb, last - SPEED_HALF_STEP_DAYS)
        """Last TDB Julian date at which places are available."""

    def __enter__(self) -> MinorBody:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def close(self) -> None:
        """Closes the body's file (the evaluator keeps what it has read)."""
        self._handle.close()

    def __repr__(self) -> str:
        return f"<MinorBody {self.name} (NAIF {self.naif_id}) from {os.path.basename(self.path)}>"

    def place(self, t: TimeLike) -> Place:
        """Apparent geocentric place of the body at t (a `Time`, one instant or an array, or anything
        `as_time` accepts), reduced as `Ephemeris.places` reduces the planets'. Raises ValueError for
        an instant outside both the body's file and the ephemeris, naming the range served."""
        from ._ephemeris import Place, _date_text

        time = as_time(t)
        jd_tdb = np.atleast_1d(np.asarray(time.tdb, dtype=float))
        outside = (jd_tdb < self.first_tdb) | (jd_tdb > self.last_tdb)
        if outside.any():
            bad = time[int(np.flatnonzero(outside)[0])] if time.shape else time
            raise ValueError(
                f"t: {bad!r} is outside what {self.name} and the ephemeris serve, "
                f"{_date_text(self.first_tdb)} to {_date_text(self.last_tdb)} TDB"
            )
        jd_tt = np.atleast_1d(np.asarray(time.tt, dtype=float))
        h = SPEED_HALF_STEP_DAYS
        epochs = np.concatenate([jd_tdb, jd_tdb - h, jd_tdb + h])
        gcrs = np.array(self._evaluator.evaluate_batch(epochs.tolist()))[:, :3]
        rotations, obliquities = frames_of_date(epochs - np.tile(jd_tdb - jd_tt, 3))
        equator = np.einsum("nij,nj->ni", rotations, gcrs)
        eps = np.radians(obliquities)
        ecliptic = np.stack(
            [
                equator[:, 0],
                np.cos(eps) * equator[:, 1] + np.sin(eps) * equator[:, 2],
                -np.sin(eps) * equator[:, 1] + np.cos(eps) * equator[:, 2],
            ],
            -1,
        )
        lon = np.degrees(np.arctan2(ecliptic[:, 1], ecliptic[:, 0])) % 360.0
        lat = np.degrees(np.arctan2(ecliptic[:, 2], np.hypot(ecliptic[:, 0], ecliptic[:, 1])))
        n = len(jd_tdb)
        speed = _wrap180(lon[2 * n :] - lon[n : 2 * n]) / (2 * h)
        ra = np.degrees(np.arctan2(equator[:n, 1], equator[:n, 0])) % 360.0
        dec = np.degrees(np.arctan2(equator[:n, 2], np.hypot(equator[:n, 0], equator[:n, 1])))

        def shaped(values: NDArray[np.float64]) -> Floats:
            return float(values[0]) if not time.shape else values

        return Place(
            self.name,
            time,
            shaped(lon[:n]),
            shaped(lat[:n]),
            shaped(np.linalg.norm(gcrs[:n], axis=1)),
            shaped(speed),
            bool(speed[0] < 0) if not time.shape else speed < 0,
            shaped(ra),
            shaped(dec),
        )
