"""ulvex: positional astronomy on the native core `_ulvex_native`.

    import ulvex
    eph = ulvex.open_ephemeris("de421")
    t = ulvex.Time.from_iso("2024-04-08T18:18Z")
    print(eph.place("Moon", t).longitude_deg)
"""

from ._time import SCALES, Time, TimeLike, as_time

__all__ = ["SCALES", "Time", "TimeLike", "as_time"]
