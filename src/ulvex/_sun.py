"""Sunrise, sunset and the three twilights at a site for a local calendar date.

The core's Sun-altitude search brackets one crossing in a half day: rising between the Sun's
lower and upper culmination, setting between the upper and the next lower one. Each local date
is covered by the solar days that overlap it, so that any time zone and any season work; events
outside the local date are dropped.
"""

from __future__ import annotations

import datetime as _dt
import enum
import math
from collections.abc import Iterator
from dataclasses import dataclass
from typing import TYPE_CHECKING, Union

from ._delta_t import J2000_JD
from ._site import Site
from ._time import Time

if TYPE_CHECKING:
    import _ulvex_native

# Geometric altitudes of the Sun's centre, degrees: the upper limb on the horizon with the
# standard 34' of refraction and a 16' semi-diameter, then the three twilights.
SUNRISE_ALTITUDE_DEG = -50.0 / 60.0
CIVIL_TWILIGHT_DEG = -6.0
NAUTICAL_TWILIGHT_DEG = -12.0
ASTRONOMICAL_TWILIGHT_DEG = -18.0
_SIDEREAL_DEG_PER_SOLAR_DAY = 360.98564736629
_OBLIQUITY_J2000_DEG = 23.4392911


class NoEvent(enum.Enum):
    """Why an event has no time."""

    ALWAYS_ABOVE = "the body stays above that altitude the whole day"
    ALWAYS_BELOW = "the body stays below that altitude the whole day"
    ON_ANOTHER_DATE = "the crossing falls just outside this local date"
    NOT_IN_WINDOW = "no morning in the searched span meets the rule"

    def __repr__(self) -> str:
        return f"NoEvent.{self.name}"


Event = Union[Time, NoEvent]


@dataclass(frozen=True)
class SunEvents:
    """The Sun's risings, settings and twilights at a site on one local calendar date.

    Each event is a `Time`, or a `NoEvent` saying why there is none (polar day: ALWAYS_ABOVE,
    polar night: ALWAYS_BELOW). Dawn and dusk of a twilight are the instants at which the Sun's
    centre passes -6 (civil), -12 (nautical) or -18 (astronomical) degrees of geometric
    altitude; sunrise and sunset those at -50 arcminutes (upper limb on the horizon with standard
    refraction). Altitudes include annual aberration and the site's parallax, not refraction."""

    date: _dt.date
    site: Site
    sunrise: Event
    sunset: Event
    civil_dawn: Event
    civil_dusk: Event
    nautical_dawn: Event
    nautical_dusk: Event
    astronomical_dawn: Event
    astronomical_dusk: Event

    def local_times(self) -> dict[str, _dt.datetime | NoEvent]:
        """{event name: aware datetime in the site's time zone, or the NoEvent}, earliest twilight first."""
        names = (
            "astronomical_dawn",
            "nautical_dawn",
            "civil_dawn",
            "sunrise",
            "sunset",
            "civil_dusk",
            "nautical_dusk",
            "astronomical_dusk",
        )
        result: dict[str, _dt.datetime | NoEvent] = {}
        for name in names:
            value: Event = getattr(self, name)
            result[name] = value if isinstance(value, NoEvent) else value.to_datetime(self.site.timezone)
        return result


def _wrap180(x: float) -> float:
    return (x + 180.0) % 360.0 - 180.0


def _low_precision_sun_ra_deg(jd: float) -> float:
    """The Sun's right ascension to about 0.01 degree (mean elements and the equation of centre)."""
    t = (jd - J2000_JD) / 36525.0
    mean_longitude = 280.46646 + 36000.76983 * t
    anomaly = math.radians(357.52911 + 35999.05029 * t)
    longitude = math.radians(mean_longitude + 1.914602 * math.sin(anomaly) + 0.019993 * math.sin(2 * anomaly))
    eps = math.radians(_OBLIQUITY_J2000_DEG)
    return math.degrees(math.atan2(math.cos(eps) * math.sin(longitude), math.cos(longitude)))


def solar_transit(jd_ut: float, longitude_deg: float) -> float:
    """The UT Julian date, to a few seconds, of the Sun's upper culmination nearest jd_ut at the
    longitude (degrees east)."""
    import _ulvex_native as native

    jd = jd_ut
    for _ in range(3):
        hour_angle = native.greenwich_mean_sidereal_time(jd) + longitude_deg - _low_precision_sun_ra_deg(jd)
        jd -= _wrap180(hour_angle) / _SIDEREAL_DEG_PER_SOLAR_DAY
    return jd


def solar_days(first_ut: float, last_ut: float, longitude_deg: float) -> Iterator[float]:
    """Lower culminations L (UT Julian dates) such that the solar days [L, L + 1] cover
    [first_ut, last_ut]."""
    transit = solar_transit(first_ut - 0.5, longitude_deg)
    while transit - 0.5 > first_ut:
        transit = solar_transit(transit - 1.0, longitude_deg)
    while transit - 0.5 < last_ut:
        yield transit - 0.5
        transit = solar_transit(transit + 1.0, longitude_deg)


@dataclass(frozen=True)
class SkyEvaluators:
    """The core evaluators of a kernel that the site searches need, all taking TT epochs: the Sun
    seen from the Earth's centre, and the Earth's barycentric state (for annual aberration)."""

    sun: _ulvex_native.IEvaluator
    earth: _ulvex_native.IEvaluator


def local_day_ut1(day: _dt.date, zone: _dt.tzinfo) -> tuple[Time, Time]:
    """The local midnights that open and close the date in the zone."""
    start = _dt.datetime.combine(day, _dt.time(0), tzinfo=zone)
    end = _dt.datetime.combine(day + _dt.timedelta(days=1), _dt.time(0), tzinfo=zone)
    return Time.from_datetime(start), Time.from_datetime(end)


def crossings(sky: SkyEvaluators, site: Site, start: Time, end: Time, altitude_deg: float) -> tuple[Event, Event]:
    """(first rising through, first setting through) the Sun's altitude in [start, end)."""
    import _ulvex_native as native

    first, last = float(start.ut1), float(end.ut1)
    delta_t = float(start.delta_t)
    found: dict[bool, list[float]] = {True: [], False: []}
    lower_culminations = list(solar_days(first, last, site.longitude_deg))
    for lower in lower_culminations:
        for morning in (True, False):
            jd = native.find_sun_at_alt(
                sky.sun, lower, site.latitude_deg, site.longitude_deg, altitude_deg, morning, delta_t, sky.earth
            )
            if jd is not None and first <= jd < last:
                found[morning].append(jd)
    events: list[Event] = []
    for morning in (True, False):
        if found[morning]:
            events.append(Time.from_jd(min(found[morning]), "ut1"))
        else:
            events.append(_why_none(sky, site, lower_culminations, (first + last) / 2, altitude_deg, delta_t))
    return events[0], events[1]


def _why_none(
    sky: SkyEvaluators, site: Site, lower_culminations: list[float], middle: float, altitude_deg: float, delta_t: float
) -> NoEvent:
    import _ulvex_native as native

    def altitude(jd: float) -> float:
        return native.target_topocentric_altitude(
            sky.sun,
            jd,
            site.latitude_deg,
            site.longitude_deg,
            use_refraction=False,
            delta_t=delta_t,
            earth_eval=sky.earth,
        )

    lower = min(lower_culminations, key=lambda jd: abs(jd + 0.5 - middle))
    if altitude(lower + 0.5) < altitude_deg:
        return NoEvent.ALWAYS_BELOW
    if min(altitude(lower), altitude(lower + 1.0)) > altitude_deg:
        return NoEvent.ALWAYS_ABOVE
    return NoEvent.ON_ANOTHER_DATE


def sun_events(sky: SkyEvaluators, site: Site, day: _dt.date) -> SunEvents:
    """The Sun's events at a site on a local date; see `Ephemeris.sun_events`."""
    start, end = local_day_ut1(day, site.timezone)
    pairs = [
        crossings(sky, site, start, end, altitude)
        for altitude in (SUNRISE_ALTITUDE_DEG, CIVIL_TWILIGHT_DEG, NAUTICAL_TWILIGHT_DEG, ASTRONOMICAL_TWILIGHT_DEG)
    ]
    (rise, set_), (civil_dawn, civil_dusk), (nautical_dawn, nautical_dusk), (astro_dawn, astro_dusk) = pairs
    return SunEvents(
        day, site, rise, set_, civil_dawn, civil_dusk, nautical_dawn, nautical_dusk, astro_dawn, astro_dusk
    )
