"""Results that run out of memory while being built raise MemoryError.

Each case builds its inputs, then runs one result-building call again and again
under an address-space limit a little above what the process already maps,
raising the allowance step by step until the call succeeds. Wherever the
allocation fails on the way (the core's own vectors, the result list, its
elements, the rows inside it), the caller must see MemoryError: not the binding
layer's "Unable to convert function return value" TypeError, not a
RuntimeError, not a crash.
"""

import pytest

from support.hostile import run_child, sanitized

pytestmark = pytest.mark.skipif(
    sanitized(), reason="a sanitizer runtime reserves terabytes of address space: RLIMIT_AS cannot cap it"
)

KIB = 1 << 10

SCAN = """
import gc, resource

def mapped_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[0]) * resource.getpagesize()

_, HARD = resource.getrlimit(resource.RLIMIT_AS)

def under_allowance(call, allowance):
    gc.collect()
    resource.setrlimit(resource.RLIMIT_AS, (mapped_bytes() + allowance, HARD))
    try:
        call()
        return "ok"
    except MemoryError:
        return "MemoryError"
    except BaseException as exc:
        return type(exc).__name__ + ": " + str(exc)[:300]
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (HARD, HARD))

def scan(call, step, limit):
    seen = []
    allowance = 0
    while allowance <= limit:
        got = under_allowance(call, allowance)
        if got not in seen:
            seen.append(got)
        if got == "ok":
            break
        allowance += step
    return seen
"""

# (case id, setup code defining CALL, allowance step in KiB, largest allowance in KiB)
CASES = [
    (
        "floats-from-a-bulk-kernel",
        "lons = [i * 0.37 for i in range(1_000_000)]\nCALL = lambda: un.normalize_longitude_bulk(lons)",
        1024,
        120 << 10,
    ),
    (
        "integers-from-a-sort",
        "bins = [i % 1000 for i in range(1_000_000)]\nradii = [float(i) for i in range(1_000_000)]\n"
        "CALL = lambda: un.lexsort_by_bin_and_radius(bins, radii)",
        1024,
        120 << 10,
    ),
    (
        "tuple-of-float-lists",
        "xs = [1.0 + i * 1e-6 for i in range(500_000)]\nCALL = lambda: un.cartesian_to_spherical_bulk(xs, xs, xs)",
        2048,
        200 << 10,
    ),
    (
        "rows-of-states",
        "ev = un.ChebyshevEvaluator(-1e12, 2e12, 1, 3, 1, [1.0, 2.0, 3.0])\n"
        "jds = [2451545.0 + i for i in range(200_000)]\nCALL = lambda: ev.evaluate_batch(jds)",
        2048,
        200 << 10,
    ),
    (
        "records-from-a-hull",
        "pts = [un.Point2D(math.cos(k * 2 * math.pi / 200_000), math.sin(k * 2 * math.pi / 200_000))"
        " for k in range(200_000)]\nCALL = lambda: un.convex_hull_2d(pts)",
        256,
        60 << 10,
    ),
    (
        "record-attribute-and-state",
        "xs = [1.0 + i * 1e-6 for i in range(500_000)]\ncloud = un.LolaPointCloud(xs, xs, xs)\n"
        "coords = cloud.to_spherical()\nCALL = lambda: (cloud.get_x(), coords.lon_deg, cloud.__getstate__())",
        2048,
        200 << 10,
    ),
    (
        # Rows built after a team has computed; the first call starts the team, so
        # the scan's calls run on it.
        "harmogram-rows-after-a-team",
        "lons = [[(i * 7.3 + j * 41.0) % 360.0 for j in range(12)] for i in range(3000)]\n"
        "h0, spectrum = un.harmogram_intensity_components(4, 1, 32, 720, 'cosine_bell', 30.0, True,"
        " 'equated_to_harmonic_one')\n"
        "CALL = lambda: un.harmogram_trace_batch(lons, [], True, False, False, False, h0, list(range(1, 33)),"
        " spectrum)\n"
        "CALL()",
        512,
        60 << 10,
    ),
    (
        "roots-of-a-python-function",
        "CALL = lambda: un.find_roots(math.sin, 0.5, 100_000 * math.pi, 1.0)",
        256,
        30 << 10,
    ),
]


@pytest.mark.parametrize("setup, step_kib, limit_kib", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_a_result_too_large_for_memory_raises_memory_error(setup, step_kib, limit_kib):
    seen = run_child(SCAN + setup + f"\nprint(json.dumps(scan(CALL, {step_kib * KIB}, {limit_kib * KIB})))\n")
    assert seen[0] == "MemoryError", seen  # the smallest allowance cannot hold the result
    assert seen[-1] == "ok", seen  # and the largest one can
    assert set(seen) == {"MemoryError", "ok"}, seen
