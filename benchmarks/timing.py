"""Wall-clock helper shared by the benchmark scripts."""

import gc
import time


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
