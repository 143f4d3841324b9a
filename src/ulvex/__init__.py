"""ulvex: apparent places of the Sun, Moon and planets, and the time scales around them, on the
native core `_ulvex_native`.

    import ulvex
    eph = ulvex.open_ephemeris("de421")
    moon = eph.place("Moon", "2024-04-08T18:18Z")
    print(moon.longitude_deg, moon.speed_deg_per_day)

Units follow the names (_deg degrees, _km kilometres, _per_day per day); instants are `Time`
objects, built from aware datetimes, ISO strings with an offset or Julian dates with a scale.
"""

from ._ephemeris import BODIES, Ephemeris, Place, open_ephemeris
from ._minor_bodies import MinorBody
from ._time import SCALES, Time, TimeLike, as_time

__all__ = ["BODIES", "SCALES", "Ephemeris", "MinorBody", "Place", "Time", "TimeLike", "as_time", "open_ephemeris"]
