"""An observer's place on the Earth and the checks of its coordinates."""

from __future__ import annotations

import datetime as _dt
import math
import zoneinfo
from dataclasses import dataclass, field


def check_latitude(value: float, argument: str = "latitude_deg") -> float:
    """value as a float if it is a finite geodetic latitude in [-90, 90] degrees; ValueError naming
    the argument and the range otherwise."""
    number = _real(value, argument)
    if not -90.0 <= number <= 90.0:
        raise ValueError(f"{argument}: latitude {value!r} is outside [-90, 90] degrees")
    return number


def check_longitude(value: float, argument: str = "longitude_deg") -> float:
    """value as a float if it is a finite east longitude in [-180, 180] degrees; ValueError otherwise."""
    number = _real(value, argument)
    if not -180.0 <= number <= 180.0:
        raise ValueError(f"{argument}: longitude {value!r} is outside [-180, 180] degrees (east positive)")
    return number


def _real(value: float, argument: str) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        try:
            number = float(value)
        except (TypeError, ValueError):
            raise TypeError(f"{argument}: expected a number of degrees, got {type(value).__name__}") from None
    else:
        number = float(value)
    if not math.isfinite(number):
        raise ValueError(f"{argument}: expected a finite number of degrees, got {value!r}")
    return number


def _zone(value: _dt.tzinfo | str) -> _dt.tzinfo:
    if isinstance(value, _dt.tzinfo):
        return value
    if isinstance(value, str):
        try:
            return zoneinfo.ZoneInfo(value)
        except (zoneinfo.ZoneInfoNotFoundError, ValueError):
            raise ValueError(
                f"timezone: unknown time zone {value!r}; give an IANA name such as 'Asia/Tokyo' or a datetime.tzinfo"
            ) from None
    raise TypeError(f"timezone: expected an IANA zone name or a datetime.tzinfo, got {type(value).__name__}")


@dataclass(frozen=True)
class Site:
    """A place on the WGS-84 ellipsoid and its civil time zone.

    latitude_deg: geodetic latitude, degrees in [-90, 90] (north positive);
    longitude_deg: longitude, degrees in [-180, 180] (east positive);
    timezone: an IANA zone name ('Asia/Tokyo') or a datetime.tzinfo, used for local calendar dates
    (default UTC). Raises ValueError for coordinates outside those ranges or an unknown zone.

    Altitudes are computed for a site at sea level (the height does not enter)."""

    latitude_deg: float
    longitude_deg: float
    timezone: _dt.tzinfo = field(default=_dt.UTC)

    def __init__(self, latitude_deg: float, longitude_deg: float, timezone: _dt.tzinfo | str = _dt.UTC) -> None:
        object.__setattr__(self, "latitude_deg", check_latitude(latitude_deg))
        object.__setattr__(self, "longitude_deg", check_longitude(longitude_deg))
        object.__setattr__(self, "timezone", _zone(timezone))
