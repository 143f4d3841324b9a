"""CubicSmoothingSpline fit on 1 000 000 samples against SciPy's make_smoothing_spline
with the same penalty (both minimise sum (y - g)^2 + lam * integral g''^2).

Run: PYTHONPATH=build/dev python benchmarks/bench_spline.py
"""

import numpy as np
from scipy.interpolate import make_smoothing_spline

import _ulvex_native as un
from bench_support import best_of

N = 1_000_000
PENALTY = 1.0
REPEATS = 3


def main():
    rng = np.random.default_rng(2024)
    x = np.arange(N) + rng.uniform(-0.3, 0.3, N)
    y = np.sin(x / 500.0) + rng.normal(scale=0.3, size=N)
    x_list, y_list = x.tolist(), y.tolist()

    t_native, spline = best_of(lambda: un.CubicSmoothingSpline(x=x_list, y=y_list, p=PENALTY), REPEATS)
    t_native_arrays, _ = best_of(lambda: un.CubicSmoothingSpline(x=x, y=y, p=PENALTY), REPEATS)
    t_scipy, reference = best_of(lambda: make_smoothing_spline(x, y, lam=PENALTY), REPEATS)

    probe = rng.uniform(x[0], x[-1], 2000)
    native_values = np.array([spline.evaluate(float(t)) for t in probe])
    deviation = np.max(np.abs(native_values - reference(probe))) / np.max(np.abs(reference(probe)))

    print(f"n = {N}, p = {PENALTY}")
    print(f"CubicSmoothingSpline (lists)        {t_native:8.3f} s")
    print(f"CubicSmoothingSpline (numpy arrays) {t_native_arrays:8.3f} s")
    print(f"scipy make_smoothing_spline         {t_scipy:8.3f} s")
    print(f"max relative deviation at 2000 probes: {deviation:.2e}")
    print(f"ratio scipy / native (lists):  {t_scipy / t_native:6.2f}x  (target >= 2x)")
    print(f"ratio scipy / native (arrays): {t_scipy / t_native_arrays:6.2f}x")


if __name__ == "__main__":
    main()
