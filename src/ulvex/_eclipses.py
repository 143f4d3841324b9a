"""The next solar and lunar eclipses and the local circumstances of a solar eclipse at a site, from
the core's complete eclipse searches on apparent places of date."""

from __future__ import annotations

from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

from ._site import Site
from ._time import Time

if TYPE_CHECKING:
    import _ulvex_native

SHADOW_RULES = ("danjon", "chauvenet")
# Eclipse seasons recur within six months; a window this long holds at least one of each kind.
SEARCH_WINDOW_DAYS = 400.0


@dataclass(frozen=True)
class SolarEclipse:
    """A solar eclipse somewhere on the Earth. kind is 'total', 'annular', 'hybrid' or 'partial';
    time is the greatest eclipse (the shadow axis nearest the Earth's centre), where the Sun's
    altitude is sun_altitude_deg at latitude_deg, longitude_deg (east positive)."""

    time: Time
    kind: str
    magnitude: float
    """Fraction of the Sun's diameter covered at greatest eclipse."""
    gamma: float
    """Least distance of the shadow axis from the Earth's centre, equatorial radii (signed, north positive)."""
    latitude_deg: float
    longitude_deg: float
    sun_altitude_deg: float
    first_contact: Time
    """The penumbra first touches the Earth."""
    last_contact: Time
    """The penumbra leaves the Earth."""
    path_width_km: float | None
    """Width of the central path at greatest eclipse; None for a partial eclipse."""
    central_duration_s: float | None
    """Duration of totality or annularity on the axis at greatest eclipse; None for a partial eclipse."""


@dataclass(frozen=True)
class LunarEclipse:
    """A lunar eclipse. kind is 'penumbral', 'partial' or 'total'; magnitudes are the fractions of
    the Moon's diameter inside the penumbra and the umbra at greatest eclipse."""

    time: Time
    kind: str
    umbral_magnitude: float
    penumbral_magnitude: float
    gamma: float
    """Least distance of the Moon's centre from the shadow axis, equatorial radii (signed)."""
    penumbra_begins: Time
    penumbra_ends: Time
    umbra_begins: Time | None
    """None for a penumbral eclipse."""
    umbra_ends: Time | None
    totality_begins: Time | None
    """None unless the eclipse is total."""
    totality_ends: Time | None


@dataclass(frozen=True)
class LocalContact:
    """A contact seen from a site: the instant and the Sun's apparent place there, degrees."""

    time: Time
    sun_altitude_deg: float
    sun_azimuth_deg: float


@dataclass(frozen=True)
class LocalSolarEclipse:
    """A solar eclipse seen from a site. kind is 'total', 'annular', 'partial' or 'none';
    visibility says whether the Sun is up for it; the contacts C1-C4 are None where they do not
    occur (C2 and C3 only in a central eclipse, all of them when there is none)."""

    site: Site
    kind: str
    visibility: str
    magnitude: float
    obscuration: float
    """Fraction of the Sun's disc area covered at maximum."""
    first_contact: LocalContact | None
    second_contact: LocalContact | None
    maximum: LocalContact
    third_contact: LocalContact | None
    fourth_contact: LocalContact | None


def _tdb(jd: float) -> Time:
    return Time.from_jd(jd, "tdb")


def _optional(jd: float | None) -> Time | None:
    return None if jd is None else _tdb(jd)


def _contact(contact: Any) -> LocalContact | None:
    return (
        None if contact is None else LocalContact(_tdb(contact.jd), contact.sun_altitude_deg, contact.sun_azimuth_deg)
    )


def _solar_record(ev: Any) -> SolarEclipse:
    return SolarEclipse(
        _tdb(ev.t_greatest),
        ev.kind,
        ev.magnitude,
        ev.gamma,
        ev.latitude_deg,
        ev.longitude_deg,
        ev.sun_altitude_deg,
        _tdb(ev.t_first_contact),
        _tdb(ev.t_last_contact),
        ev.path_width_km,
        ev.central_duration_s,
    )


def _lunar_record(ev: Any) -> LunarEclipse:
    return LunarEclipse(
        _tdb(ev.t_greatest),
        ev.kind,
        ev.umbral_magnitude,
        ev.penumbral_magnitude,
        ev.gamma,
        _tdb(ev.p1),
        _tdb(ev.p4),
        _optional(ev.u1),
        _optional(ev.u4),
        _optional(ev.u2),
        _optional(ev.u3),
    )


def _greatest_within(found: Any, record: Any, a_tdb: float, b_tdb: float) -> list[Any]:
    return [record(ev) for ev in found if a_tdb <= ev.t_greatest <= b_tdb]


def solar_between(
    sun: _ulvex_native.IEvaluator,
    moon: _ulvex_native.IEvaluator,
    a_tdb: float,
    b_tdb: float,
    delta_t: float | list[list[float]],
) -> list[SolarEclipse]:
    """The solar eclipses whose greatest eclipse lies in [a_tdb, b_tdb]; delta_t in seconds, one value
    or (TDB Julian date, seconds) rows."""
    import _ulvex_native as native

    found = native.find_global_solar_eclipses(sun, moon, a_tdb, b_tdb, delta_t)
    return _greatest_within(found, _solar_record, a_tdb, b_tdb)


def lunar_between(
    sun_gcrs: _ulvex_native.IEvaluator,
    moon_geometric: _ulvex_native.IEvaluator,
    a_tdb: float,
    b_tdb: float,
    shadow_rule: str,
) -> list[LunarEclipse]:
    """The lunar eclipses whose greatest eclipse lies in [a_tdb, b_tdb]."""
    import _ulvex_native as native

    found = native.find_classified_lunar_eclipses(sun_gcrs, moon_geometric, a_tdb, b_tdb, shadow_rule)
    return _greatest_within(found, _lunar_record, a_tdb, b_tdb)


def next_solar(
    sun: _ulvex_native.IEvaluator, moon: _ulvex_native.IEvaluator, a_tdb: float, delta_t: float
) -> SolarEclipse | None:
    found = solar_between(sun, moon, a_tdb, a_tdb + SEARCH_WINDOW_DAYS, delta_t)
    return found[0] if found else None


def next_lunar(
    sun_gcrs: _ulvex_native.IEvaluator, moon_geometric: _ulvex_native.IEvaluator, a_tdb: float, shadow_rule: str
) -> LunarEclipse | None:
    found = lunar_between(sun_gcrs, moon_geometric, a_tdb, a_tdb + SEARCH_WINDOW_DAYS, shadow_rule)
    return found[0] if found else None


def local_solar(
    sun: _ulvex_native.IEvaluator, moon: _ulvex_native.IEvaluator, eclipse: SolarEclipse, site: Site, delta_t: float
) -> LocalSolarEclipse:
    import _ulvex_native as native

    local = native.solar_eclipse_local_circumstances(
        sun, moon, float(eclipse.time.tdb), site.latitude_deg, site.longitude_deg, 0.0, delta_t
    )
    maximum = _contact(local.maximum)
    assert maximum is not None
    return LocalSolarEclipse(
        site,
        local.kind,
        local.visibility,
        local.magnitude,
        local.obscuration,
        _contact(local.c1),
        _contact(local.c2),
        maximum,
        _contact(local.c3),
        _contact(local.c4),
    )
