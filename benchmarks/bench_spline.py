"""CubicSmoothingSpline fit on 1 000 000 samples against SciPy's make_smoothing_spline
with the same penalty (both minimise sum (y - g)^2 + lam * integral g''^2).

Run: PYTHONPATH=build/dev python benchmarks/bench_spline.py
"""

import numpy as np
from bench_support import Comparison, best_of
from scipy.interpolate import make_smoothing_spline

import _ulvex_native as un

N = 1_000_000
PENALTY = 1.0
REPEATS = 3


def measure(quick=False, out=print):
    repeats = 1 if quick else REPEATS
    rng = np.random.default_rng(2024)
    x = np.arange(N) + rng.uniform(-0.3, 0.3, N)
    y = np.sin(x / 500.0) + rng.normal(scale=0.3, size=N)
    x_list, y_list = x.tolist(), y.tolist()

    t_native, spline = best_of(lambda: un.CubicSmoothingSpline(x=x_list, y=y_list, p=PENALTY), repeats)
    t_native_arrays, _ = best_of(lambda: un.CubicSmoothingSpline(x=x, y=y, p=PENALTY), repeats)
    t_scipy, reference = best_of(lambda: make_smoothing_spline(x, y, lam=PENALTY), repeats)

    probe = rng.uniform(x[0], x[-1], 2000)
    native_values = np.array([spline.evaluate(float(t)) for t in probe])
    deviation = np.max(np.abs(native_values - reference(probe))) / np.max(np.abs(reference(probe)))

    out(f"n = {N}, p = {PENALTY}")
    out(f"CubicSmoothingSpline (lists)        {t_native:8.3f} s")
    out(f"CubicSmoothingSpline (numpy arrays) {t_native_arrays:8.3f} s")
    out(f"scipy make_smoothing_spline         {t_scipy:8.3f} s")
    out(f"max relative deviation at 2000 probes: {deviation:.2e}")
    out(f"ratio scipy / native (lists):  {t_scipy / t_native:6.2f}x  (target >= 2x)")
    out(f"ratio scipy / native (arrays): {t_scipy / t_native_arrays:6.2f}x")
    operation = f"CubicSmoothingSpline fit, {N} samples"
    return [
        Comparison(f"{operation} (lists in)", t_native, "scipy make_smoothing_spline", t_scipy),
        Comparison(f"{operation} (numpy arrays in)", t_native_arrays, "scipy make_smoothing_spline", t_scipy),
    ]


if __name__ == "__main__":
    measure()
