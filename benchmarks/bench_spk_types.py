"""SPK type 1 and type 21 (difference-line) states per second against CSPICE's
spkgps, in one run, on kernels laid out here as the tests lay them out.

  PYTHONPATH=build/dev python benchmarks/bench_spk_types.py [--requests N]

For each type: batch_segment_position_requests of N requests against
spiceypy.spkgps called per epoch on the same file (the ratio is CSPICE's time
over ours, so above 1 we are faster), and single segment_position calls.
"""

import argparse
import os
import pathlib
import sys
import tempfile

import numpy as np
import spiceypy
from bench_support import Comparison, best_of

import _ulvex_native as native

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from support.spk_type_files import write_difference_line_kernel  # noqa: E402

J2000 = 2451545.0
SEGMENTS = [(2001, 400, 15, 1), (2101, 400, 21, 21)]


def measure(quick=False, out=print, request_count=50_000):
    repeats = 2 if quick else 5
    rows = []
    with tempfile.TemporaryDirectory() as directory:
        path = write_difference_line_kernel(os.path.join(directory, "lines.bsp"), segments=SEGMENTS)
        handle = native.open_spk_kernel(path)
        spiceypy.furnsh(path)
        try:
            for summary in handle.catalog()["summaries"]:
                start_et, end_et, target, centre, _, data_type, start_i, end_i = summary["descriptor"]
                et = np.random.default_rng(1).uniform(start_et, end_et, request_count)
                jd = et / 86400.0 + J2000
                requests = [(start_i, end_i, data_type, t) for t in jd.tolist()]
                ours, _ = best_of(lambda: handle.batch_segment_position_requests(requests), repeats)
                theirs, _ = best_of(lambda: [spiceypy.spkgps(target, t, "J2000", centre) for t in et.tolist()], repeats)
                single, _ = best_of(
                    lambda: [handle.segment_position(start_i, end_i, data_type, t) for t in jd.tolist()], repeats
                )
                for operation, seconds in (
                    (f"type {data_type} batch positions", ours),
                    (f"type {data_type} single positions", single),
                ):
                    rows.append(Comparison(operation, seconds, "CSPICE spkgps", theirs))
                    out(
                        f"{operation}: {request_count / seconds:,.0f}/s; CSPICE spkgps "
                        f"{request_count / theirs:,.0f}/s; ratio {theirs / seconds:.2f}"
                    )
        finally:
            spiceypy.unload(path)
    return rows


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--requests", type=int, default=50_000)
    measure(request_count=parser.parse_args().requests)
