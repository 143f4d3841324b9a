"""harmogram_trace_batch on 20 000 time samples of 12 longitudes (66 unordered pairs
each) with 32 harmonics: OpenMP scaling from 1 to 2 threads of the list form and
of the array form (harmogram_trace_batch_arrays), and speed against a vectorised
numpy implementation of the same projection.

OpenMP reads OMP_NUM_THREADS when the runtime starts, so each thread count runs
in its own interpreter, three of each taken in turn (each count's best time is
kept). Besides the whole call, each worker times the list form
on one-longitude samples (no pairs, identical result shape): the conversion
floor, about the cost of converting the inputs and building the result under the
interpreter lock, which threads do not share. Two threads can take at best the
floor plus half of the rest of the one-thread call; that bound is printed beside
the measured time. The array form builds no Python objects per component, so
its floor is the input conversion alone.

Run: PYTHONPATH=build/dev python benchmarks/bench_harmogram.py
"""

import json
import os
import subprocess
import sys

import numpy as np
from bench_support import Comparison, best_of

import _ulvex_native as un

SAMPLES = 20_000
LONGITUDES = 12
HARMONICS = list(range(1, 33))
REPEATS = 5
# Workers of each thread count, taken in turn (1, 2, 1, 2, ...).
TURNS = 3
SEED = 99


def inputs():
    rng = np.random.default_rng(SEED)
    lons = rng.uniform(0.0, 360.0, (SAMPLES, LONGITUDES))
    h0, spectrum = un.harmogram_intensity_components(
        4, HARMONICS[0], HARMONICS[-1], 720, "cosine_bell", 30.0, True, "equated_to_harmonic_one"
    )
    return lons, h0, spectrum


def native_call(samples, h0, spectrum):
    return un.harmogram_trace_batch(samples, [], True, False, False, False, h0, HARMONICS, spectrum)


def numpy_trace(lons, h0, spectrum):
    """Same projection with numpy: all pair differences at once, one harmonic at a time."""
    j, l = np.triu_indices(lons.shape[1], 1)
    d = np.deg2rad(np.mod(lons[:, j] - lons[:, l], 360.0))
    c = np.array([a * np.exp(1j * np.deg2rad(phase)) for _, a, phase in spectrum])
    z = np.empty((lons.shape[0], len(HARMONICS)), dtype=complex)
    for i, h in enumerate(HARMONICS):
        arg = h * d
        z[:, i] = np.cos(arg).mean(axis=1) + 1j * np.sin(arg).mean(axis=1)
    totals = h0 + 2.0 * (z * c).real.sum(axis=1)
    amplitude = np.abs(z)
    phase = np.mod(np.degrees(np.angle(z)), 360.0)
    phase[amplitude < 1e-12] = 0.0
    return totals, amplitude, phase


def arrays_call(samples, h0, spectrum):
    return un.harmogram_trace_batch_arrays(samples, [], True, False, False, False, h0, HARMONICS, spectrum)


def worker(repeats):
    lons, h0, spectrum = inputs()
    samples = lons.tolist()
    single = lons[:, :1].tolist()
    t_full, result = best_of(lambda: native_call(samples, h0, spectrum), repeats)
    t_floor, _ = best_of(lambda: native_call(single, h0, spectrum), repeats)
    t_arrays, (totals, _) = best_of(lambda: arrays_call(samples, h0, spectrum), repeats)
    t_arrays_numpy, _ = best_of(lambda: arrays_call(lons, h0, spectrum), repeats)
    assert totals.tolist() == result[0]
    print(
        json.dumps(
            {
                "full": t_full,
                "floor": t_floor,
                "arrays": t_arrays,
                "arrays_numpy": t_arrays_numpy,
                "totals": result[0][:50],
            }
        )
    )


def run_worker(threads, repeats):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    module_dir = os.path.dirname(os.path.abspath(un.__file__))
    env["PYTHONPATH"] = os.pathsep.join([module_dir, env.get("PYTHONPATH", "")])
    out = subprocess.run(
        [sys.executable, __file__, "--worker", str(repeats)], env=env, check=True, capture_output=True, text=True
    )
    return json.loads(out.stdout)


TIMES = ("full", "floor", "arrays", "arrays_numpy")


def workers_in_turns(turns, repeats):
    """Each thread count's best time of each form over `turns` workers of each,
    the one-thread and two-thread workers taken in turn, so a change in the
    machine's speed over the seconds of the run falls on both counts alike
    rather than on whichever ran in the slow stretch."""
    best = {}
    for _ in range(turns):
        for threads in (1, 2):
            result = run_worker(threads, repeats)
            if threads in best:
                for key in TIMES:
                    best[threads][key] = min(best[threads][key], result[key])
            else:
                best[threads] = result
    return best[1], best[2]


def measure(quick=False, out=print):
    repeats = 2 if quick else REPEATS
    lons, h0, spectrum = inputs()
    t_numpy, (np_totals, _, _) = best_of(lambda: numpy_trace(lons, h0, spectrum), repeats=1 if quick else 3)
    one, two = workers_in_turns(1 if quick else TURNS, repeats)
    deviation = np.max(np.abs(np.array(one["totals"]) - np_totals[:50]))

    out(f"{SAMPLES} samples x {LONGITUDES} longitudes (66 pairs), {len(HARMONICS)} harmonics")
    out(f"list form, 1 thread              {one['full']:8.3f} s   (conversion floor {one['floor']:.3f} s)")
    out(f"list form, 2 threads             {two['full']:8.3f} s   (conversion floor {two['floor']:.3f} s)")
    out(f"array form, 1 thread             {one['arrays']:8.3f} s   (numpy longitudes {one['arrays_numpy']:.3f} s)")
    out(f"array form, 2 threads            {two['arrays']:8.3f} s   (numpy longitudes {two['arrays_numpy']:.3f} s)")
    out(f"numpy (vectorised)               {t_numpy:8.3f} s")
    out(f"max |native - numpy| of the totals: {deviation:.2e}")
    out(f"scaling 1 -> 2 threads, list form:   {one['full'] / two['full']:6.2f}x  (target >= 1.8x)")
    bound = one["floor"] + (one["full"] - one["floor"]) / 2.0
    out(f"  2 threads at best (floor + half the rest): {bound:6.3f} s, so {one['full'] / bound:5.2f}x")
    out(f"scaling 1 -> 2 threads, array form:  {one['arrays'] / two['arrays']:6.2f}x  (target >= 1.8x)")
    out(f"  with numpy longitudes:             {one['arrays_numpy'] / two['arrays_numpy']:6.2f}x")
    out(f"numpy / native list form (2 threads):  {t_numpy / two['full']:6.2f}x  (target >= 5x)")
    out(f"numpy / native array form (2 threads): {t_numpy / two['arrays']:6.2f}x")
    out(f"numpy / native list form (1 thread):   {t_numpy / one['full']:6.2f}x")
    batch = f"harmogram_trace_batch ({SAMPLES} x {LONGITUDES} longitudes)"
    return [
        Comparison(f"{batch}, 1 thread", one["full"], "numpy vectorised", t_numpy),
        Comparison(f"{batch}, 2 threads", two["full"], "numpy vectorised", t_numpy),
        Comparison("harmogram batch, 2 threads vs 1", two["full"], "same, 1 thread", one["full"]),
        Comparison("harmogram batch arrays, 2 threads vs 1", two["arrays"], "same, 1 thread", one["arrays"]),
        Comparison(
            "harmogram batch arrays from numpy, 2 threads vs 1",
            two["arrays_numpy"],
            "same, 1 thread",
            one["arrays_numpy"],
        ),
    ]


if __name__ == "__main__":
    if "--worker" in sys.argv:
        worker(int(sys.argv[sys.argv.index("--worker") + 1]))
    else:
        measure()
