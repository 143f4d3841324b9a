"""A long event search split into time shards and run on the worker processes of
a Dask cluster: the stations of Mercury and Mars and the solar and lunar eclipses
of 1900-2050 on JPL's DE421 (shipped by the PyPI package skyfield-data).

The merged result is the one-pass result bit for bit, not merely close to it:

* The searches walk a grid built by repeated addition, t <- t + dt, from the start
  of their interval. With a start and a step that are multiples of a common power
  of two 2^-m, and every sample below 2^53 * 2^-m in magnitude, each sum is
  exactly representable, so the k-th sample is exactly a + k dt however it is
  reached. `grid_edges` checks that and puts the shard boundaries on samples: a
  shard starting at a + k dt then samples the very same doubles as the one pass.
* Every bracket of the walk is the interval between two consecutive samples, so it
  lies in exactly one shard; its refinement (Brent's root finder, the minimiser
  around a syzygy, the contact search) reads only the bracket and the evaluators,
  never the shard's limits, and may reach across a boundary freely.
* An event found exactly on a sample is bracketed from both sides. The station
  search reports it twice, the eclipse searches once; across a boundary the two
  sides fall into different shards, so the merge drops the second copy for the
  eclipses only (`DEDUPE_AT_BOUNDARY`). An event one ulp off a boundary is found
  once, by one shard.

Each worker opens the kernel by its path once and keeps the handle and the
evaluators for its lifetime (`sky`); only the path, the epochs and the step travel
to it, and only the result records (pickled) travel back.

Run: python examples/sharded_search.py
"""

import math
import os
import struct
import threading
import time
import warnings
from fractions import Fraction

import _ulvex_native as un

SUN_RADIUS_KM = 696000.0
MOON_RADIUS_KM = 1737.4
EARTH_RADIUS_KM = 6378.137

SEARCHES = ("stations", "solar", "lunar")
# Whether the search reports an event found on a grid sample once (the eclipse
# searches keep one copy of equal crossings) or twice (the station search).
DEDUPE_AT_BOUNDARY = {"stations": False, "solar": True, "lunar": True}

START = 2415020.5  # 1900 January 1, 0h TDB
END = 2469807.5  # 2050 January 1, 0h TDB
STEP = 0.5  # days; a power of two, like the fraction of the start


def de421_path():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # skyfield-data's Earth-orientation file may be stale; DE421 is not
        import skyfield_data

        return os.path.join(skyfield_data.get_skyfield_data_path(), "de421.bsp")


# ------------------------------------------------------------------ the grid


def grid_edges(a, b, dt, shards, extra=()):
    """Shard boundaries a = e_0 < e_1 < ... < e_n = b: `shards` nearly equal runs
    of grid steps, plus the grid sample at or below each epoch of `extra`.

    Raises ValueError unless every sample a + k dt up to b is exact in binary64
    (then the searches' accumulated grid is that same set of doubles)."""
    if not (dt > 0.0 and math.isfinite(dt) and math.isfinite(a) and math.isfinite(b) and b > a):
        raise ValueError("grid_edges needs finite a < b and a positive finite dt")
    unit = Fraction(1, max(Fraction(a).denominator, Fraction(dt).denominator))  # both powers of two
    steps = math.floor((Fraction(b) - Fraction(a)) / Fraction(dt))
    largest = max(abs(Fraction(a)), abs(Fraction(a) + (steps + 1) * Fraction(dt)))
    if largest / unit > 2**53:
        raise ValueError(
            f"the sampling grid a + k*dt (a={a!r}, dt={dt!r}) is not exact in binary64: "
            "choose a start and a step that are multiples of one power of two"
        )
    ks = {round(i * steps / shards) for i in range(1, shards)}
    ks.update(math.floor((Fraction(t) - Fraction(a)) / Fraction(dt)) for t in extra)
    inner = sorted(a + k * dt for k in ks if 0 < k and a + k * dt < b)  # exact: k * dt and the sum are
    return [a, *inner, b]


# ------------------------------------------------------------------ worker side


class Sky:
    """One kernel handle and the geocentric evaluators built on it."""

    def __init__(self, path):
        self.path = path
        self.kernel = un.open_spk_kernel(path)
        specs = {}
        for summary in self.kernel.catalog()["summaries"]:
            _, _, target, centre, _, data_type, start_i, end_i = summary["descriptor"]
            specs.setdefault((target, centre), (start_i, end_i, data_type))

        def segment(target, centre):
            return self.kernel.load_segment_evaluator(*specs[(target, centre)])

        earth = un.SumEvaluator(segment(3, 0), segment(399, 3))
        self.sun = un.RelativeEvaluator(segment(10, 0), earth)
        self.moon = un.RelativeEvaluator(segment(301, 3), segment(399, 3))
        mercury = un.RelativeEvaluator(un.SumEvaluator(segment(1, 0), segment(199, 1)), earth)
        mars = un.RelativeEvaluator(segment(4, 0), earth)
        origin = un.ChebyshevEvaluator(-1e12, 2e12, 1, 3, 1, [0.0, 0.0, 0.0])  # the states are geocentric already
        self.stations = un.SearchPool()
        self.stations.add_station_task(mercury, origin)
        self.stations.add_station_task(mars, origin)


_SKIES = {}
_OPENED = {}
_LOCK = threading.Lock()


def sky(path):
    """This process's Sky for the kernel at `path`, opened on first use."""
    with _LOCK:
        if path not in _SKIES:
            _SKIES[path] = Sky(path)
            _OPENED[path] = _OPENED.get(path, 0) + 1
        return _SKIES[path]


def opened_kernels():
    """(process id, {path: times opened}) of this process."""
    with _LOCK:
        return os.getpid(), dict(_OPENED)


def run_shard(path, search, a, b, dt):
    """One search over [a, b] on this process's own handle: SearchResult records
    for "stations", Event records for "solar" and "lunar"."""
    s = sky(path)
    if search == "stations":
        return s.stations.run(a, b, dt)
    if search == "solar":
        return un.find_solar_eclipses(s.sun, s.moon, a, b, SUN_RADIUS_KM, MOON_RADIUS_KM, dt)
    if search == "lunar":
        return un.find_lunar_eclipses(s.sun, s.moon, a, b, SUN_RADIUS_KM, MOON_RADIUS_KM, EARTH_RADIUS_KM, dt)
    raise ValueError(f"unknown search {search!r}; expected one of {SEARCHES}")


# ------------------------------------------------------------------ client side


def record_key(record):
    """Bit pattern of a record (or a float): what must agree for two copies of one event."""
    if isinstance(record, float):
        return struct.pack("<d", record)
    return tuple(record_key(v) if isinstance(v, float) else v for v in record.__getstate__())


def merge_shards(parts, dedupe_at_boundary):
    """Concatenates the shards' results in time order; with dedupe_at_boundary the
    first result of a shard is dropped when it repeats the last one kept, bit for
    bit (an event on the boundary sample, found by both neighbours)."""
    merged = []
    for part in parts:
        part = list(part)
        if dedupe_at_boundary and merged and part and record_key(part[0]) == record_key(merged[-1]):
            part = part[1:]
        merged.extend(part)
    return merged


def sharded_search(client, path, search, edges, dt):
    """The search over [edges[0], edges[-1]], one task per shard on the client's workers."""
    futures = [client.submit(run_shard, path, search, lo, hi, dt, pure=False) for lo, hi in zip(edges, edges[1:])]
    return merge_shards(client.gather(futures), DEDUPE_AT_BOUNDARY[search])


def main():
    from dask.distributed import Client, LocalCluster

    path = de421_path()
    edges = grid_edges(START, END, STEP, shards=8)
    began = time.perf_counter()
    with (
        LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster,
        Client(cluster) as client,
    ):
        print(
            f"cluster of 2 worker processes up in {time.perf_counter() - began:.1f} s; "
            f"{len(edges) - 1} shards of JD {START} .. {END}, step {STEP} d"
        )
        for search in SEARCHES:
            t0 = time.perf_counter()
            sharded = sharded_search(client, path, search, edges, STEP)
            t1 = time.perf_counter()
            single = run_shard(path, search, START, END, STEP)
            t2 = time.perf_counter()
            same = [record_key(r) for r in sharded] == [record_key(r) for r in single]
            print(
                f"  {search:8s} {len(sharded):5d} events, sharded {t1 - t0:.2f} s, one pass {t2 - t1:.2f} s, "
                f"identical: {same}"
            )
            first = sharded[0]
            when = first.jd if search == "stations" else first.t_mid
            y, m, d, h = un.calendar_from_jd(when)
            print(f"           first {y}-{m:02d}-{d:02d} {int(h):02d}:{(h % 1) * 60:04.1f} TDB")
        for address, (pid, opened) in sorted(client.run(opened_kernels).items()):
            print(f"  worker {address} (pid {pid}) opened {opened}")


if __name__ == "__main__":
    # Imported by name, so that the workers resolve the tasks (and keep their
    # kernel cache) in the module rather than in a by-value copy of __main__.
    import sharded_search

    sharded_search.main()
