"""Kernel handle speed against CSPICE (spiceypy) and jplephem, in one run, on DE421.

  PYTHONPATH=build/dev python benchmarks/bench_kernel_handle.py [--requests N] [--threads 1,2,4]

Prints, for each comparison, both times and the ratio (peer time / our time, so
higher is better for us):
  1. single calls: handle.segment_position per epoch against spiceypy.spkgps and
     spiceypy.spkezp per epoch (same body, centre and frame as the segment);
  2. batches: batch_segment_position_requests of N requests against jplephem's
     vectorised Segment.compute on a numpy array of the same N epochs, and
     against spiceypy.spkgps called per epoch;
  3. threads: the same total number of batch requests, in chunks that 1, 2 and 4
     Python threads sharing one handle take one after another as a pool's map
     hands them out (speed-up relative to one thread; the threads are started
     before the timed rounds and released together; the shortest round over
     several fresh teams of threads), on the
     DE421 Moon (a cheap evaluation: the per-request Python objects, built under
     the interpreter lock, dominate) and on a type 13 kernel written here by
     spiceypy with 14-state Hermite windows (an evaluation costly enough to show
     how the lock-free part scales), and the DE421 Moon through the array form
     segment_positions_array, which holds the lock only to read the epochs'
     buffer and to create its result.
"""

import argparse
import functools
import os
import tempfile
import threading
import time

import numpy as np
import spiceypy
from bench_support import Comparison, de421_path
from jplephem.spk import SPK

import _ulvex_native as native

J2000 = 2451545.0


def best_of(repeats, fn):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def report(out, label, ours, peer_label, peer, operation, calls=1):
    """Print one comparison, and return it (per call when the times cover `calls` calls)."""
    out(
        f"  {label:<44s} ours {ours * 1e3:9.2f} ms   {peer_label:<22s} {peer * 1e3:9.2f} ms   ratio {peer / ours:6.2f}x"
    )
    return Comparison(operation, ours / calls, peer_label, peer / calls)


def measure(quick=False, out=print, request_count=100_000, single_count=20_000, thread_counts="1,2,4"):
    few, many = (1, 2) if quick else (3, 5)
    path = de421_path()
    handle = native.open_spk_kernel(path)
    summaries = [s["descriptor"] for s in handle.catalog()["summaries"]]
    moon = next(d for d in summaries if d[2] == 301)
    start_i, end_i, data_type = moon[6], moon[7], moon[5]
    spiceypy.furnsh(path)
    kernel = SPK.open(path)
    segment = kernel[3, 301]

    rng = np.random.default_rng(1)
    jd = rng.uniform(2415100.0, 2469700.0, size=max(request_count, single_count))
    et = (jd - J2000) * 86400.0
    out(f"DE421 Moon about the Earth-Moon barycentre (type 2), AVX2 lanes: {native._runtime_avx2_available()}")

    # 1. Single calls -----------------------------------------------------------
    n = single_count
    jd_list, et_list = jd[:n].tolist(), et[:n].tolist()
    handle.segment_position(start_i, end_i, data_type, jd_list[0])  # load the segment once

    def ours_single():
        position = handle.segment_position
        for t in jd_list:
            position(start_i, end_i, data_type, t)

    def spkgps():
        for t in et_list:
            spiceypy.spkgps(301, t, "J2000", 3)

    def spkezp():
        for t in et_list:
            spiceypy.spkezp(301, t, "J2000", "NONE", 3)

    ours = best_of(few, ours_single)
    out(f"single calls ({n} epochs, one call each):")
    per_call = "segment_position, per call"
    comparisons = [
        report(out, "segment_position", ours, "spiceypy.spkgps", best_of(few, spkgps), per_call, n),
        report(out, "segment_position", ours, "spiceypy.spkezp", best_of(few, spkezp), per_call, n),
    ]
    out(f"  per call: ours {ours / n * 1e6:.2f} us")

    # 2. Batches --------------------------------------------------------------------
    n = request_count
    requests = [(start_i, end_i, data_type, t) for t in jd[:n].tolist()]
    jd_array = jd[:n].copy()
    ours = best_of(many, lambda: handle.batch_segment_position_requests(requests))
    ours_array = best_of(many, lambda: handle.segment_positions_array(start_i, end_i, data_type, jd_array))
    peer = best_of(many, lambda: segment.compute(jd_array))
    et_all = et[:n].tolist()

    def spkgps_all():
        for t in et_all:
            spiceypy.spkgps(301, t, "J2000", 3)

    out(f"batches ({n} requests):")
    batch = f"batch_segment_position_requests ({n})"
    comparisons += [
        report(out, "batch_segment_position_requests", ours, "jplephem compute(array)", peer, batch),
        report(out, "batch_segment_position_requests", ours, "spiceypy.spkgps loop", best_of(1, spkgps_all), batch),
        report(
            out,
            "segment_positions_array",
            ours_array,
            "jplephem compute(array)",
            peer,
            f"segment_positions_array ({n})",
        ),
    ]
    same = np.array(handle.batch_segment_position_requests(requests[:1000]))
    out(
        f"  largest difference from jplephem on 1000 epochs: "
        f"{np.max(np.abs(same - segment.compute(jd_array[:1000]).T)):.3e} km"
    )

    # 3. Threads sharing one handle ---------------------------------------------------
    counts = [int(c) for c in thread_counts.split(",")]
    out(f"threads (os.cpu_count() = {os.cpu_count()}, affinity {len(os.sched_getaffinity(0))} cores):")
    comparisons += thread_scaling(out, many, "DE421 Moon", handle.batch_segment_position_requests, requests, counts)
    # The array form converts its epochs from the buffer and fills its result without the lock.
    moon_positions = functools.partial(handle.segment_positions_array, start_i, end_i, data_type)
    comparisons += thread_scaling(
        out,
        many,
        "DE421 Moon, array form",
        moon_positions,
        jd[:request_count],
        counts,
        operation="segment_positions_array",
    )
    with tempfile.TemporaryDirectory() as directory:
        type13_path, key, first_jd, last_jd = write_type13_kernel(directory)
        heavy = native.open_spk_kernel(type13_path)
        epochs = rng.uniform(first_jd, last_jd, size=n // 10).tolist()
        comparisons += thread_scaling(
            out,
            many,
            "type 13, 14-state windows",
            heavy.batch_segment_position_requests,
            [key + (t,) for t in epochs],
            counts,
        )
        heavy.close()
    return comparisons


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--requests", type=int, default=100_000)
    parser.add_argument("--single", type=int, default=20_000)
    parser.add_argument("--threads", default="1,2,4")
    args = parser.parse_args()
    measure(request_count=args.requests, single_count=args.single, thread_counts=args.threads)


def thread_scaling(out, repeats, label, batch, requests, counts, chunk=2_000, operation="batch requests"):
    chunks = [requests[k : k + chunk] for k in range(0, len(requests), chunk)]
    times = threads_best_of(repeats, counts, batch, chunks)
    base = times[counts[0]]
    out(f"  {label}: {len(requests)} requests in batches of {chunk}, split over the threads")
    for count in counts:
        out(f"    {count} thread(s): {times[count] * 1e3:8.2f} ms   speed-up {base / times[count]:5.2f}x")
    operation = f"{operation}, {label}"
    peer = f"same, {counts[0]} thread" + ("s" if counts[0] > 1 else "")
    return [
        Comparison(f"{operation}, {count} threads vs {counts[0]}", times[count], peer, base) for count in counts[1:]
    ]


class ThreadTeam:
    """`count` threads, started once, that share out the chunks in timed rounds,
    released together by a barrier.

    A round then times the batches alone, not the starting and joining of
    threads (a sizeable part of a few milliseconds' work on a loaded machine).
    Each thread takes the next chunk no thread has taken yet, as a pool's map
    hands out work: a thread on a core the host is lending elsewhere then takes
    fewer chunks instead of holding up the round with a fixed share.
    """

    def __init__(self, count, batch, chunks):
        self._start = threading.Barrier(count + 1)
        self._done = threading.Barrier(count + 1)
        self._stopping = False
        self._chunks = chunks
        self._pending = iter(())
        self._threads = [threading.Thread(target=self._work, args=(batch,)) for _ in range(count)]
        for t in self._threads:
            t.start()

    def _work(self, batch):
        while True:
            self._start.wait()
            if self._stopping:
                return
            # next() on a list iterator is one step under the interpreter lock,
            # so no chunk is taken twice.
            while (part := next(self._pending, None)) is not None:
                batch(part)
            self._done.wait()

    def round(self):
        self._pending = iter(self._chunks)
        self._start.wait()
        began = time.perf_counter()
        self._done.wait()
        return time.perf_counter() - began

    def close(self):
        self._stopping = True
        self._start.wait()
        for t in self._threads:
            t.join()


def threads_best_of(rounds, counts, batch, chunks, teams_per_count=8):
    """Shortest round of each thread count over `teams_per_count` fresh teams
    of `rounds` rounds each; the teams of one generation take their rounds in
    turn, so a change in the machine's load falls on all of them alike.

    Fresh teams because the scheduler keeps a sleeping thread on the core it
    last ran on: on a shared virtual machine one team can keep a core that the
    host is lending to someone else for all its rounds (a call then takes
    twice its time on that thread alone), and only new threads land elsewhere.
    Every thread count gets the same number of placements to be measured in.
    """
    best = dict.fromkeys(counts, float("inf"))
    for _ in range(teams_per_count):
        teams = {count: ThreadTeam(count, batch, chunks) for count in counts}
        try:
            for team in teams.values():
                team.round()  # warms the threads and the caches
            for _ in range(rounds):
                for count, team in teams.items():
                    best[count] = min(best[count], team.round())
        finally:
            for team in teams.values():
                team.close()
    return best


def write_type13_kernel(directory):
    """A circular orbit sampled every 6 hours for a year, as one type 13 segment."""
    path = os.path.join(directory, "bench13.bsp")
    count = 1461
    epochs = np.arange(count) * 21600.0
    omega = 2.0 * np.pi / (365.25 * 86400.0)
    radius = 1.5e8
    phase = omega * epochs
    states = np.column_stack(
        [
            radius * np.cos(phase),
            radius * np.sin(phase),
            np.zeros(count),
            -radius * omega * np.sin(phase),
            radius * omega * np.cos(phase),
            np.zeros(count),
        ]
    )
    handle = spiceypy.spkopn(path, "bench13", 0)
    spiceypy.spkw13(handle, 1001, 0, "J2000", epochs[0], epochs[-1], "bench13", 27, count, states, epochs)
    spiceypy.spkcls(handle)
    d = native.read_daf_catalog(path)["summaries"][0]["descriptor"]
    return path, (d[6], d[7], d[5]), J2000 + d[0] / 86400.0, J2000 + d[1] / 86400.0


if __name__ == "__main__":
    main()
