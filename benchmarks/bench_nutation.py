"""IAU 2000A_R06 nutation_2000a against ERFA's nut06a, one epoch per call.

Both are called from Python once per epoch over the same 2000 epochs (1900-2100),
so each side pays one call's conversion overhead. Prints microseconds per call
and the ratio (below 1: the native series is faster).

    PYTHONPATH=build/dev python benchmarks/bench_nutation.py [shared/data]
"""

import pathlib
import sys
import timeit

import erfa
import numpy as np

import _ulvex_native as un

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests"))
from bench_support import Comparison, shared_data_dir  # noqa: E402

from support.nutation_tables import load_iers_2000a_rows  # noqa: E402


def best_per_call(fn, epochs, repeat=7):
    return min(timeit.repeat(lambda: [fn(jd) for jd in epochs], number=1, repeat=repeat)) / len(epochs)


def measure(quick=False, out=print, data_dir=None):
    repeat = 2 if quick else 7
    un.set_nutation_2000a_tables(*load_iers_2000a_rows(data_dir or shared_data_dir([])))
    epochs = np.linspace(2415020.5, 2488070.5, 2000).tolist()
    native = best_per_call(un.nutation_2000a, epochs, repeat)
    reference = best_per_call(lambda jd: erfa.nut06a(jd, 0.0), epochs, repeat)
    out(f"nutation_2000a   {native * 1e6:8.2f} us/call")
    out(f"erfa.nut06a      {reference * 1e6:8.2f} us/call")
    out(f"ratio native/erfa {native / reference:.3f}")
    return [Comparison("nutation_2000a, one epoch per call", native, "pyerfa nut06a", reference)]


if __name__ == "__main__":
    measure(data_dir=shared_data_dir())
