"""Ascendant, midheaven and the house cusps of the common quadrant and sign systems.

Every system starts from the local apparent sidereal time (the right ascension of the meridian,
RAMC), the true obliquity of date and the geodetic latitude. The formulas are those of the
standard treatments (for example R. Holden, The Elements of House Division, 1977):

- the ascendant is the ecliptic point rising in the east, the midheaven the one culminating;
- Placidus trisects each point's own diurnal and nocturnal semi-arc (solved by iteration);
- Koch trisects the semi-arc of the midheaven's degree in time and takes the ascendants then;
- Regiomontanus trisects the equator, Campanus the prime vertical, with great circles through
  the north and south points of the horizon;
- Porphyry trisects the ecliptic arcs between the angles; Equal takes 30 degree steps from the
  ascendant; Whole Sign starts house 1 at 0 degrees of the ascendant's sign.
"""

from __future__ import annotations

import math
from dataclasses import dataclass

from ._data import ensure_registered
from ._time import Time

HOUSE_SYSTEMS: tuple[str, ...] = ("placidus", "koch", "regiomontanus", "campanus", "equal", "whole_sign", "porphyry")
_PLACIDUS_TOLERANCE_DEG = 1e-10
_PLACIDUS_MAX_PASSES = 100


def check_house_system(system: str) -> str:
    """The canonical name of a house system ('Whole Sign' -> 'whole_sign'); ValueError otherwise."""
    name = system.strip().lower().replace(" ", "_").replace("-", "_") if isinstance(system, str) else None
    if name not in HOUSE_SYSTEMS:
        raise ValueError(
            f"system: unknown house system {system!r}; the systems are {', '.join(map(repr, HOUSE_SYSTEMS))}"
        )
    return name


@dataclass(frozen=True)
class Houses:
    """The angles and the twelve house cusps of one instant and place, degrees of ecliptic longitude
    of date in [0, 360) (true equinox and ecliptic of date)."""

    system: str
    """The house system, one of `HOUSE_SYSTEMS`."""
    ascendant_deg: float
    """The ecliptic point rising on the eastern horizon."""
    midheaven_deg: float
    """The ecliptic point on the upper meridian (the MC)."""
    cusps_deg: tuple[float, ...]
    """The cusps of houses 1 to 12 (cusps_deg[0] is house 1)."""
    sidereal_time_deg: float
    """Local apparent sidereal time (RAMC), degrees in [0, 360)."""
    obliquity_deg: float
    """True obliquity of the ecliptic of date, degrees."""


def _sin(x: float) -> float:
    return math.sin(math.radians(x))


def _cos(x: float) -> float:
    return math.cos(math.radians(x))


def _ascendant(ramc: float, latitude: float, eps: float) -> float:
    """The ecliptic point on the eastern horizon for sidereal time ramc at latitude (degrees)."""
    y = _cos(ramc)
    x = -(_sin(eps) * math.tan(math.radians(latitude)) + _cos(eps) * _sin(ramc))
    return math.degrees(math.atan2(y, x)) % 360.0


def _midheaven(ramc: float, eps: float) -> float:
    return math.degrees(math.atan2(_sin(ramc), _cos(ramc) * _cos(eps))) % 360.0


def _regiomontanus_cusp(ramc: float, latitude: float, eps: float, hour_deg: float) -> float:
    """The ecliptic point on the great circle through the horizon's north and south points that
    meets the equator hour_deg east of the meridian: the ascendant of a horizon whose pole height
    P has tan P = tan(latitude) sin(hour_deg)."""
    pole = math.degrees(math.atan(math.tan(math.radians(latitude)) * _sin(hour_deg)))
    return _ascendant(ramc + hour_deg - 90.0, pole, eps)


def _campanus_cusp(ramc: float, latitude: float, eps: float, vertical_deg: float) -> float:
    """As Regiomontanus, for the circle through the prime vertical vertical_deg from the zenith:
    it meets the equator at the hour angle H with tan H = cos(latitude) tan(vertical_deg)."""
    hour = math.degrees(math.atan2(_cos(latitude) * _sin(vertical_deg), _cos(vertical_deg)))
    return _regiomontanus_cusp(ramc, latitude, eps, hour)


def _ascensional_difference(longitude: float, latitude: float, eps: float) -> float:
    """sin AD = tan(latitude) tan(declination) of the ecliptic point, degrees."""
    declination = math.asin(_sin(eps) * _sin(longitude))
    return math.degrees(math.asin(math.tan(math.radians(latitude)) * math.tan(declination)))


def _placidus_cusp(ramc: float, latitude: float, eps: float, fraction: float, above: bool) -> float:
    """The ecliptic point whose hour angle is fraction of its diurnal semi-arc east of the upper
    meridian (above) or fraction of its nocturnal semi-arc east of the lower meridian (below)."""
    right_ascension = ramc + (90.0 * fraction if above else 180.0 - 90.0 * fraction)
    for _ in range(_PLACIDUS_MAX_PASSES):
        longitude = _midheaven(right_ascension, eps)
        difference = _ascensional_difference(longitude, latitude, eps)
        semi_arc = 90.0 + difference if above else 90.0 - difference
        updated = ramc + (fraction * semi_arc if above else 180.0 - fraction * semi_arc)
        if abs(updated - right_ascension) < _PLACIDUS_TOLERANCE_DEG:
            right_ascension = updated
            break
        right_ascension = updated
    return _midheaven(right_ascension, eps)


def _quadrant_cusps(
    system: str, ramc: float, latitude: float, eps: float, asc: float, mc: float
) -> tuple[float, float, float, float]:
    """Cusps 11, 12, 2 and 3."""
    if system == "placidus":
        return (
            _placidus_cusp(ramc, latitude, eps, 1 / 3, True),
            _placidus_cusp(ramc, latitude, eps, 2 / 3, True),
            _placidus_cusp(ramc, latitude, eps, 2 / 3, False),
            _placidus_cusp(ramc, latitude, eps, 1 / 3, False),
        )
    if system == "koch":
        third = (90.0 + _ascensional_difference(mc, latitude, eps)) / 3.0
        return tuple(
            _ascendant(ramc + offset, latitude, eps)  # type: ignore[return-value]
            for offset in (-2 * third, -third, third, 2 * third)
        )
    if system == "regiomontanus":
        return tuple(
            _regiomontanus_cusp(ramc, latitude, eps, h)  # type: ignore[return-value]
            for h in (30.0, 60.0, 120.0, 150.0)
        )
    if system == "campanus":
        return tuple(
            _campanus_cusp(ramc, latitude, eps, h)  # type: ignore[return-value]
            for h in (30.0, 60.0, 120.0, 150.0)
        )
    upper = (asc - mc) % 360.0
    lower = 180.0 - upper
    return mc + upper / 3, mc + 2 * upper / 3, asc + lower / 3, asc + 2 * lower / 3


def house_cusps(ramc: float, latitude: float, eps: float, system: str) -> tuple[float, float, tuple[float, ...]]:
    """(ascendant, midheaven, cusps 1-12), degrees, for sidereal time ramc, geodetic latitude and
    true obliquity eps (degrees) in a checked system name."""
    asc, mc = _ascendant(ramc, latitude, eps), _midheaven(ramc, eps)
    if system == "equal":
        cusps = [asc + 30.0 * k for k in range(12)]
    elif system == "whole_sign":
        cusps = [30.0 * (asc // 30.0) + 30.0 * k for k in range(12)]
    else:
        c11, c12, c2, c3 = _quadrant_cusps(system, ramc, latitude, eps, asc, mc)
        first_half = [asc, c2, c3, mc + 180.0, c11 + 180.0, c12 + 180.0]
        cusps = first_half + [c + 180.0 for c in first_half]
    return asc, mc, tuple(c % 360.0 for c in cusps)


def sidereal_frame(t: Time, longitude_deg: float) -> tuple[float, float]:
    """(local apparent sidereal time, true obliquity), degrees, at one instant: Greenwich apparent
    sidereal time from UT1 with the IAU 2000A nutation in longitude, true obliquity = IAU 2006 mean
    obliquity + nutation in obliquity (both of TT)."""
    import _ulvex_native as native

    ensure_registered()
    jd_tt, jd_ut1 = float(t.tt), float(t.ut1)
    d_psi, d_eps = native.nutation_2000a(jd_tt)
    eps = native.mean_obliquity_p03(jd_tt) + d_eps
    return (native.apparent_sidereal_time(jd_ut1, d_psi, eps) + longitude_deg) % 360.0, eps


def check_not_a_pole(latitude: float) -> None:
    """ValueError at the poles, where the horizon is the equator and no ascendant exists."""
    if abs(latitude) == 90.0:
        raise ValueError(
            f"latitude_deg: {latitude!r} is a pole, where the ascendant is undefined; "
            "house cusps need a latitude in (-90, 90)"
        )


def check_polar_circle(system: str, latitude: float, eps: float) -> None:
    """ValueError within the polar circles (|latitude| >= 90 - obliquity) for Placidus and Koch,
    whose cusps do not exist there: some ecliptic degrees never rise or set."""
    limit = 90.0 - eps
    if system in ("placidus", "koch") and abs(latitude) >= limit:
        raise ValueError(
            f"latitude_deg: {system.capitalize()} cusps do not exist at latitude {latitude!r}; "
            f"they need |latitude| < 90 - obliquity = {limit:.4f} degrees"
        )


def compute_houses(t: Time, latitude_deg: float, longitude_deg: float, system: str) -> Houses:
    """The house cusps at one instant for checked arguments; see `ulvex.houses`."""
    check_not_a_pole(latitude_deg)
    ramc, eps = sidereal_frame(t, longitude_deg)
    check_polar_circle(system, latitude_deg, eps)
    asc, mc, cusps = house_cusps(ramc, latitude_deg, eps, system)
    return Houses(system, asc, mc, cusps, ramc, eps)
