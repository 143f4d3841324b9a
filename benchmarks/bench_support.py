"""Helpers shared by the benchmark scripts: timing, the measurements as data, and the reference data.

Each bench_*.py script exposes `measure(quick=False, out=print, ...)`: it runs its
comparisons, writes its usual report through `out`, and returns a list of
Comparison rows, which run_all.py gathers into one table. `quick` asks for fewer
repeats of the same work, so its times are noisier but of the same size.
"""

import gc
import time
from typing import NamedTuple


class Comparison(NamedTuple):
    """One timed operation of this module against one peer doing the same work.

    In a thread-scaling or cache row the peer is this module itself on one thread or
    without the cache, so the ratio is the speed-up.
    """

    operation: str
    seconds: float
    peer: str
    peer_seconds: float

    @property
    def ratio(self):
        """Peer time over this module's time: above 1, this module is faster."""
        return self.peer_seconds / self.seconds


def best_of(fn, repeats):
    """Shortest of `repeats` timed calls of fn(), and the result of the last call.

    The previous result is released and garbage collected before each call, so a
    call does not pay for collecting its predecessor's objects.
    """
    best = float("inf")
    result = None
    for _ in range(repeats):
        result = None
        gc.collect()
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def best_in_turns(ours, peers, quick=False, rounds=5, ours_per_round=7):
    """The shortest time of ours() and of each peer over `rounds` rounds taken in
    turn: in a round ours() runs `ours_per_round` times (a few milliseconds each,
    so its best is what the machine's noise leaves) and each peer once (hundreds
    of milliseconds). A change in the machine's speed over the seconds of the run
    then falls on every side alike. `quick` takes one round of one run each.
    Returns ours' time and the peers' times.
    """
    if quick:
        rounds = ours_per_round = 1
    mine = float("inf")
    theirs = [float("inf")] * len(peers)
    for _ in range(rounds):
        # Collected once before the round, not before each of ours' calls: a
        # collection walks every Python object and leaves the caches to the
        # interpreter's, which a search of a few milliseconds would then refill.
        gc.collect()
        for _ in range(ours_per_round):
            start = time.perf_counter()
            ours()
            mine = min(mine, time.perf_counter() - start)
        for k, peer in enumerate(peers):
            theirs[k] = min(theirs[k], best_of(peer, 1)[0])
    return mine, theirs


def de421_path():
    """JPL DE421 as shipped by the PyPI package skyfield-data."""
    import os
    import warnings

    import skyfield_data

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # its Earth-orientation file may be stale; DE421 never is
        return os.path.join(skyfield_data.get_skyfield_data_path(), "de421.bsp")


def shared_data_dir(argv=None):
    """The published reference data beside the checkout (or the first argument)."""
    import pathlib
    import sys

    argv = sys.argv if argv is None else argv
    if len(argv) > 1:
        return pathlib.Path(argv[1])
    here = pathlib.Path(__file__).resolve().parent
    for parent in here.parents:
        if (parent / "shared" / "data").is_dir():
            return parent / "shared" / "data"
    raise SystemExit("reference data folder shared/data not found; pass it as the first argument")
