"""Chebyshev kernels on a DE421 segment against jplephem, in one run.

Bulk: spk_chebyshev_series_bulk_evaluate on 100 000 samples against jplephem's
vectorised Segment.compute of the same epochs (numpy arrays in, so argument
conversion is part of both timings; the module's call also builds its list of
100 000 [x, y, z] lists). Single: one spk_chebyshev_record call against one
scalar jplephem position. Prints best-of-N times and the ratios (jplephem time
divided by ours: above 1 means the module is faster).

    PYTHONPATH=build/dev python benchmarks/bench_spk_kernels.py [--samples N]
"""

import argparse
import time

import numpy as np
from bench_support import Comparison, de421_path
from jplephem.spk import SPK

import _ulvex_native as un

J2000 = 2451545.0
DAY_S = 86400.0
PEERS = {
    "jpl_bulk": "jplephem compute(array)",
    "jpl_bulk_rates": "jplephem compute_and_differentiate(array)",
    "jpl_single": "jplephem compute(scalar)",
    "jpl_single_rates": "jplephem compute_and_differentiate(scalar)",
}


def best_of(function, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def locate(payload, tdb):
    """Record index and normalised time of each epoch (jplephem's split)."""
    index, offset = np.divmod((tdb - J2000) * DAY_S - payload["init"], payload["intlen"])
    index = index.astype(np.int64)
    last = index == payload["record_count"]
    index[last] -= 1
    offset[last] += payload["intlen"]
    return index, 2.0 * offset / payload["intlen"] - 1.0


def measure(quick=False, out=print, samples=100_000, target=301, repeat=None):
    repeat = repeat or (2 if quick else 7)
    path = de421_path()
    kernel = SPK.open(path)
    catalog = un.read_daf_catalog(path)
    position = [s["descriptor"][2] for s in catalog["summaries"]].index(target)
    _, _, target, center, _, data_type, start_i, end_i = catalog["summaries"][position]["descriptor"]
    segment = kernel.segments[position]
    payload = un.read_spk_chebyshev_segment_payload(path, start_i, end_i, True, data_type)
    cube = np.array(payload["coefficients"])
    out(
        f"DE421 segment {target} -> {center}: {payload['record_count']} records of "
        f"{payload['component_count']} x {payload['coefficient_count']} coefficients; AVX2 "
        f"{'available' if un._runtime_avx2_available() else 'not available'}"
    )

    rng = np.random.default_rng(1)
    first, last = segment.start_jd, segment.end_jd
    tdb = np.sort(rng.uniform(first, last, size=samples))
    index, s = locate(payload, tdb)
    scales = np.full(samples, 2.0 / payload["intlen"] * DAY_S)
    segment.compute(tdb)  # map the file and warm both sides up
    values, _ = un.spk_chebyshev_series_bulk_evaluate(cube, index, s, scales, False)
    assert np.max(np.abs(np.array(values) - segment.compute(tdb).T)) < 1e-6

    def ours_bulk():
        un.spk_chebyshev_series_bulk_evaluate(cube, index, s, scales, False)

    def ours_bulk_rates():
        un.spk_chebyshev_series_bulk_evaluate(cube, index, s, scales, True)

    def ours_locate_and_bulk():
        i, t = locate(payload, tdb)
        un.spk_chebyshev_series_bulk_evaluate(cube, i, t, scales, False)

    lists = (payload["coefficients"], index.tolist(), s.tolist(), scales.tolist())

    def ours_bulk_lists():
        un.spk_chebyshev_series_bulk_evaluate(*lists, False)

    def jpl_bulk():
        segment.compute(tdb)

    def jpl_bulk_rates():
        segment.compute_and_differentiate(tdb)

    rows = [
        ("bulk positions (numpy in)", ours_bulk, jpl_bulk),
        ("bulk positions + locating records", ours_locate_and_bulk, jpl_bulk),
        ("bulk positions + rates", ours_bulk_rates, jpl_bulk_rates),
        ("bulk positions (tuples and lists in)", ours_bulk_lists, jpl_bulk),
    ]
    out(f"\n{samples} samples, best of {repeat}:")
    comparisons = []
    for label, ours, theirs in rows:
        t_ours, t_jpl = best_of(ours, repeat), best_of(theirs, repeat)
        comparisons.append(Comparison(f"Chebyshev {label}, {samples} samples", t_ours, PEERS[theirs.__name__], t_jpl))
        out(
            f"  {label:38s} module {t_ours * 1e3:8.2f} ms   jplephem {t_jpl * 1e3:8.2f} ms   "
            f"ratio {t_jpl / t_ours:6.2f}x"
        )

    epoch = float(tdb[samples // 2])
    record = payload["coefficients"][int(index[samples // 2])]
    s_one = float(s[samples // 2])
    calls = 20_000

    def ours_single():
        for _ in range(calls):
            un.spk_chebyshev_record(record, s_one)

    def ours_single_rates():
        for _ in range(calls):
            un.spk_chebyshev_record_with_derivative(record, s_one, 1.0)

    def jpl_single():
        for _ in range(calls):
            segment.compute(epoch)

    def jpl_single_rates():
        for _ in range(calls):
            segment.compute_and_differentiate(epoch)

    out(f"\nsingle calls, mean of {calls}, best of {repeat}:")
    for label, ours, theirs in [
        ("one record position", ours_single, jpl_single),
        ("one record position + rate", ours_single_rates, jpl_single_rates),
    ]:
        t_ours, t_jpl = best_of(ours, repeat) / calls, best_of(theirs, repeat) / calls
        comparisons.append(Comparison(f"Chebyshev {label}, per call", t_ours, PEERS[theirs.__name__], t_jpl))
        out(
            f"  {label:38s} module {t_ours * 1e6:8.2f} us   jplephem {t_jpl * 1e6:8.2f} us   "
            f"ratio {t_jpl / t_ours:6.2f}x"
        )
    kernel.close()
    return comparisons


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--samples", type=int, default=100_000)
    parser.add_argument("--target", type=int, default=301, help="DE421 segment target (301: the Moon)")
    parser.add_argument("--repeat", type=int, default=7)
    args = parser.parse_args()
    measure(samples=args.samples, target=args.target, repeat=args.repeat)


if __name__ == "__main__":
    main()
