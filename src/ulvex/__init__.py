"""ulvex: apparent places of the Sun, Moon and planets, and the time scales around them, on the
native core `_ulvex_native`.

    import ulvex
    eph = ulvex.open_ephemeris("de421")
    moon = eph.place("Moon", "2024-04-08T18:18Z")
    print(moon.longitude_deg, moon.speed_deg_per_day)

Units follow the names (_deg degrees, _km kilometres, _per_day per day); instants are `Time`
objects, built from aware datetimes, ISO strings with an offset or Julian dates with a scale.
"""

from ._eclipses import LocalContact, LocalSolarEclipse, LunarEclipse, SolarEclipse
from ._ephemeris import BODIES, Chart, Ephemeris, Place, houses, open_ephemeris
from ._events import ASPECTS, PHASES, SIGNS, AspectHit, Ingress, Phase, Station
from ._frames import true_obliquity_deg
from ._houses import HOUSE_SYSTEMS, Houses
from ._minor_bodies import MinorBody
from ._site import Site
from ._stars import HeliacalRising, Star
from ._sun import NoEvent, SunEvents
from ._time import SCALES, Time, TimeLike, as_time


def bright_stars() -> dict[str, Star]:
    """The built-in bright stars, {name: Star}: Hipparcos (new reduction, CDS I/311) positions,
    parallaxes, proper motions and magnitudes of the brightest stars of both hemispheres."""
    from ._stars import bright_stars as table

    return dict(table())


__all__ = [
    "ASPECTS",
    "BODIES",
    "HOUSE_SYSTEMS",
    "PHASES",
    "SCALES",
    "SIGNS",
    "AspectHit",
    "Chart",
    "Ephemeris",
    "HeliacalRising",
    "Houses",
    "Ingress",
    "LocalContact",
    "LocalSolarEclipse",
    "LunarEclipse",
    "MinorBody",
    "NoEvent",
    "Phase",
    "Place",
    "Site",
    "SolarEclipse",
    "Star",
    "Station",
    "SunEvents",
    "Time",
    "TimeLike",
    "as_time",
    "bright_stars",
    "houses",
    "open_ephemeris",
    "true_obliquity_deg",
]
