"""Per-position-angle-bin limb maxima of a million-point cloud: the native
project_max_radius_per_pa_bin against the same reduction in vectorised numpy.

Run: PYTHONPATH=build/dev python benchmarks/bench_lola.py [point_count]
"""

import math
import sys
import time

import numpy as np
from bench_support import Comparison

import _ulvex_native as un

MOON_RADIUS_KM = 1737.4
EARTH_MOON_KM = 384400.0
LOWER_DEG, UPPER_DEG, WIDTH_DEG = -30.0, 330.0, 0.05
REPEATS = 5


def numpy_maxima(pts, o, e, n, lower, upper, width, distance_km):
    se, sn, depth = pts @ e, pts @ n, pts @ o
    rho = np.hypot(se, sn)
    pa = np.mod(np.degrees(np.arctan2(se, sn)), 360.0)
    u = np.mod(pa - np.mod(lower, 360.0), 360.0) + lower
    bins = np.floor((u - lower) / width)
    k = round((upper - lower) / width)
    keep = (rho != 0.0) & (u >= lower) & (u < upper) & (bins < k)
    rho, depth, bins = rho[keep], depth[keep], bins[keep].astype(np.int64)
    radius = rho * distance_km / np.sqrt((distance_km - depth) ** 2 + rho**2)
    index = np.flatnonzero(keep)
    # Largest radius first within each bin, earliest point first among equals.
    order = np.lexsort((-radius, bins))
    occupied, first = np.unique(bins[order], return_index=True)
    return occupied, radius[order][first], index[order][first], int(keep.sum())


def best_time(f, repeats):
    best = math.inf
    for _ in range(repeats):
        t0 = time.perf_counter()
        result = f()
        best = min(best, time.perf_counter() - t0)
    return best, result


def measure(quick=False, out=print, count=1_000_000):
    repeats = 2 if quick else REPEATS
    rng = np.random.default_rng(1)
    d = rng.normal(size=(count, 3))
    pts = d / np.linalg.norm(d, axis=1)[:, None] * (MOON_RADIUS_KM + rng.uniform(-8, 8, count))[:, None]
    q, _ = np.linalg.qr(rng.normal(size=(3, 3)))
    o, e, n = q[:, 0], q[:, 1], q[:, 2]
    cloud = un.LolaPointCloud(pts[:, 0], pts[:, 1], pts[:, 2])
    O, E, N = (un.Vec3(*map(float, v)) for v in (o, e, n))

    native_s, res = best_time(
        lambda: cloud.project_max_radius_per_pa_bin(
            O, E, N, LOWER_DEG, UPPER_DEG, WIDTH_DEG, observer_distance_km=EARTH_MOON_KM
        ),
        repeats,
    )
    numpy_s, (bins, radii, index, admitted) = best_time(
        lambda: numpy_maxima(pts, o, e, n, LOWER_DEG, UPPER_DEG, WIDTH_DEG, EARTH_MOON_KM), repeats
    )

    agree = (
        res.bin_indices == bins.tolist()
        and res.point_indices == index.tolist()
        and res.admitted_source_point_count == admitted
        and np.allclose(res.radii_km, radii, rtol=1e-14, atol=0)
    )
    out(f"points: {count}, bins: {res.bin_count} ({len(res.bin_indices)} occupied), results agree: {agree}")
    out(f"native project_max_radius_per_pa_bin: {native_s * 1e3:8.2f} ms  {count / native_s / 1e6:7.2f} M points/s")
    out(f"numpy vectorised:                     {numpy_s * 1e3:8.2f} ms  {count / numpy_s / 1e6:7.2f} M points/s")
    out(f"speed ratio native / numpy: {numpy_s / native_s:.2f}")
    if not agree:
        raise SystemExit("the native and numpy maxima disagree")
    return [Comparison(f"project_max_radius_per_pa_bin, {count} points", native_s, "numpy vectorised", numpy_s)]


if __name__ == "__main__":
    measure(count=int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000)
