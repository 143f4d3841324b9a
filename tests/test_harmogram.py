"""Harmogram functions against numpy: harmonic vectors as sums of e^{iH lambda},
orb-function spectra as numpy.fft of the sampled orb function, and batch totals as
the Fourier reconstruction of the orb function over the pair differences."""

import math
import os
import subprocess
import sys

import numpy as np
import pytest

import _ulvex_native as un

FWHM_PER_SIGMA = 2.3548200450309493


def as_complex(components):
    return np.array([a * np.exp(1j * np.deg2rad(phase)) for _, a, phase in components])


def assert_phase_convention(components):
    for _, amplitude, phase in components:
        if amplitude < 1e-12:
            assert phase == 0.0
        else:
            assert 0.0 <= phase < 360.0


def orb_intensity(x_deg, n, mode, width_deg, include_conjunction, gaussian_width_deg=0.0, fwhm=False):
    """The orb function of an n-fold aspect family at the given angles (degrees)."""
    centres = np.arange(0 if include_conjunction else 1, n) * (360.0 / n)
    w = width_deg / n
    sigma = gaussian_width_deg / n / (FWHM_PER_SIGMA if fwhm else 1.0)
    x = np.asarray(x_deg, dtype=float)[:, None]
    delta = (x - centres) - 360.0 * np.floor((x - centres) / 360.0)
    delta = np.where(delta >= 180.0, delta - 360.0, delta)
    a = np.abs(delta)
    with np.errstate(divide="ignore", invalid="ignore"):
        shape = {
            "cosine_bell": (np.cos(delta * np.pi / w) + 1.0) * 0.5,
            "top_hat": np.ones_like(a),
            "triangular": 1.0 - a / w,
            "gaussian": np.exp(-0.5 * (a / sigma) ** 2),
        }[mode]
    return np.where(a <= w, shape, 0.0).max(axis=1, initial=0.0)


def fft_spectrum(intensity):
    return np.fft.fft(intensity) / len(intensity)


@pytest.mark.parametrize(
    "function, doc",
    [
        (
            un.harmogram_compute_components,
            "Compute harmonic vector components (amplitude, phase) for a set of ecliptic longitudes. "
            "Returns list of (harmonic, amplitude, phase_deg).",
        ),
        (
            un.harmogram_intensity_components,
            "Sample the intensity orb function and compute its DFT spectrum. "
            "Returns (h0_amplitude, [(harmonic, amplitude, phase_deg), ...]).",
        ),
        (
            un.harmogram_trace_batch,
            "Batch ZA-parts Fourier + intensity projection for N time samples, parallelised via OpenMP. "
            "Returns (total_strengths[N], sample_components[N][H]) where each component is "
            "(harmonic, amplitude, phase_deg).",
        ),
    ],
    ids=lambda v: getattr(v, "__name__", "doc"),
)
def test_docstrings(function, doc):
    assert function.__doc__ == doc


def test_keywords_and_defaults():
    default = un.harmogram_intensity_components(
        harmonic_number=3,
        harmonic_start=1,
        harmonic_stop=2,
        sample_count=90,
        orb_mode="top_hat",
        orb_width_deg=12.0,
        include_conjunction=True,
        orb_scaling_mode="equated_to_harmonic_one",
    )
    explicit = un.harmogram_intensity_components(
        3, 1, 2, 90, "top_hat", 12.0, True, "equated_to_harmonic_one", gaussian_width_deg=0.0, gaussian_fwhm_mode=False
    )
    assert default == explicit
    ((h, amplitude, phase),) = un.harmogram_compute_components(longitudes_deg=[30.0], harmonics=[2], raw_sum=True)
    assert (h, amplitude, phase) == (2, 1.0, pytest.approx(60.0, abs=1e-12))


# ---------------------------------------------------------------- harmonic vectors


@pytest.mark.parametrize("raw_sum", [False, True])
def test_components_match_numpy_exponential_sums(raw_sum):
    rng = np.random.default_rng(7)
    lons = rng.uniform(-720.0, 720.0, 23)
    harmonics = [1, 2, 3, 0, -5, 12, 7, 100, -1]
    components = un.harmogram_compute_components(lons.tolist(), harmonics, raw_sum)
    assert [c[0] for c in components] == harmonics
    expected = np.array([np.exp(1j * h * np.deg2rad(lons)).sum() for h in harmonics])
    if not raw_sum:
        expected /= len(lons)
    np.testing.assert_allclose(as_complex(components), expected, rtol=0, atol=1e-12 * len(lons))
    np.testing.assert_allclose([c[1] for c in components], np.abs(expected), rtol=1e-13, atol=1e-13)
    assert_phase_convention(components)


@pytest.mark.parametrize(
    "lons, harmonics, raw_sum, expected",
    [
        pytest.param([0, 120, 240], [3], False, [(3, 1.0, 0.0)], id="closed-form-trine-h3"),
        pytest.param([90], [1], True, [(1, 1.0, 90.0)], id="closed-form-90"),
        pytest.param([270], [1], True, [(1, 1.0, 270.0)], id="closed-form-270"),
        pytest.param([-90], [1], True, [(1, 1.0, 270.0)], id="closed-form-minus-90-wraps"),
        pytest.param([10, 20], [0], True, [(0, 2.0, 0.0)], id="closed-form-h0-raw-count"),
        pytest.param([45, 45, 45, 45], [2], False, [(2, 1.0, 90.0)], id="closed-form-mean"),
    ],
)
def test_components_closed_forms(lons, harmonics, raw_sum, expected):
    for got, want in zip(un.harmogram_compute_components(lons, harmonics, raw_sum), expected, strict=True):
        assert got[0] == want[0]
        assert got[1] == pytest.approx(want[1], abs=1e-15)
        assert got[2] == pytest.approx(want[2], abs=1e-12)


def test_cancelling_vector_has_zero_phase():
    ((h, amplitude, phase),) = un.harmogram_compute_components([0, 120, 240], [1], False)
    assert h == 1 and amplitude < 1e-12 and phase == 0.0


def test_components_reject_empty_longitudes():
    with pytest.raises(ValueError) as err:
        un.harmogram_compute_components([], [1], False)
    assert str(err.value) == "longitudes_deg must not be empty"


def test_components_take_integer_harmonics_only():
    with pytest.raises(TypeError):
        un.harmogram_compute_components([1.0], [1.5], False)


# ---------------------------------------------------------------- orb-function spectra


@pytest.mark.parametrize(
    "n, mode, width, conj, samples, gauss, fwhm",
    [
        pytest.param(1, "cosine_bell", 30.0, True, 360, 0.0, False, id="fft-conjunction-bell"),
        pytest.param(3, "cosine_bell", 40.0, True, 720, 0.0, False, id="fft-trine-bell"),
        pytest.param(4, "top_hat", 60.0, False, 360, 0.0, False, id="fft-square-tophat-no-conj"),
        pytest.param(5, "triangular", 50.0, True, 97, 0.0, False, id="fft-quintile-triangle-odd-S"),
        pytest.param(12, "triangular", 400.0, True, 360, 0.0, False, id="fft-overlapping-orbs-take-max"),
        pytest.param(2, "gaussian", 90.0, True, 512, 20.0, False, id="fft-gaussian-sigma"),
        pytest.param(7, "gaussian", 70.0, False, 360, 25.0, True, id="fft-gaussian-fwhm"),
    ],
)
def test_intensity_spectrum_matches_numpy_fft(n, mode, width, conj, samples, gauss, fwhm):
    start, stop = -3, samples + 5  # beyond the Nyquist index and past one full period
    h0, components = un.harmogram_intensity_components(
        n, start, stop, samples, mode, width, conj, "equated_to_harmonic_one", gauss, fwhm
    )
    x = np.arange(samples) * 360.0 / samples
    spectrum = fft_spectrum(orb_intensity(x, n, mode, width, conj, gauss, fwhm))
    assert h0 == pytest.approx(spectrum[0].real, abs=1e-14)
    assert [c[0] for c in components] == list(range(start, stop + 1))
    expected = spectrum[np.arange(start, stop + 1) % samples]
    np.testing.assert_allclose(as_complex(components), expected, rtol=0, atol=1e-13)
    assert_phase_convention(components)


@pytest.mark.parametrize(
    "n, width, samples, inside",
    [
        pytest.param(1, 10.0, 360, 21, id="closed-form-w10-boundaries-inclusive"),
        pytest.param(2, 10.0, 360, 22, id="closed-form-w5-two-centres"),
        pytest.param(3, 30.0, 36, 9, id="closed-form-w10-coarse-grid"),
    ],
)
def test_top_hat_counts_samples_within_orb_inclusive(n, width, samples, inside):
    h0, _ = un.harmogram_intensity_components(n, 1, 1, samples, "top_hat", width, True, "equated_to_harmonic_one")
    assert h0 == inside / samples


@pytest.mark.parametrize("conj, h0", [(False, 0.75), (True, 1.0)])
def test_conjunction_centre_is_optional(conj, h0):
    # N = 4, width 360 (w = 90): samples 0, 90, 180, 270 deg; without the conjunction
    # the sample at 0 is 90 deg from the nearest centre and gets weight 0.
    got, _ = un.harmogram_intensity_components(4, 1, 1, 4, "triangular", 360.0, conj, "equated_to_harmonic_one")
    assert got == h0


def test_unknown_orb_mode_without_centres_is_not_examined():
    h0, components = un.harmogram_intensity_components(1, 1, 3, 360, "nonsense", 10.0, False, "equated_to_harmonic_one")
    assert h0 == 0.0
    assert components == [(1, 0.0, 0.0), (2, 0.0, 0.0), (3, 0.0, 0.0)]


def test_empty_harmonic_range_and_zero_samples():
    # w = 10/3 deg: 7 samples per orb
    assert un.harmogram_intensity_components(3, 5, 4, 360, "top_hat", 10.0, True, "equated_to_harmonic_one") == (
        21 / 360,
        [],
    )
    h0, components = un.harmogram_intensity_components(3, 1, 2, 0, "top_hat", 10.0, True, "equated_to_harmonic_one")
    assert math.isnan(h0)
    assert [c[0] for c in components] == [1, 2]
    assert all(math.isnan(a) and phase == 0.0 for _, a, phase in components)


@pytest.mark.parametrize(
    "args, message",
    [
        pytest.param(
            (0, 1, 2, 360, "top_hat", 10.0, True, "other"),
            "harmonic_number must be positive",
            id="harmonic-number-checked-first",
        ),
        pytest.param(
            (-2, 1, 2, 360, "top_hat", 10.0, True, "equated_to_harmonic_one"),
            "harmonic_number must be positive",
            id="negative-harmonic-number",
        ),
        pytest.param(
            (3, 1, 2, 360, "top_hat", 10.0, True, "per_harmonic"),
            "unsupported orb_scaling_mode: per_harmonic",
            id="scaling-mode",
        ),
        pytest.param(
            (3, 1, 2, 360, "boxcar", 10.0, True, "equated_to_harmonic_one"), "unknown orb_mode: boxcar", id="orb-mode"
        ),
        pytest.param(
            (3, 1, 2, 360, "", 10.0, False, "equated_to_harmonic_one"), "unknown orb_mode: ", id="empty-orb-mode"
        ),
    ],
)
def test_intensity_errors(args, message):
    with pytest.raises(ValueError) as err:
        un.harmogram_intensity_components(*args)
    assert str(err.value) == message


@pytest.mark.parametrize(
    "start, stop, samples",
    [pytest.param(5, 3, 360, id="stop-below-start-minus-one"), pytest.param(1, 2, -1, id="negative-sample-count")],
)
def test_intensity_length_errors_are_value_errors(start, stop, samples):
    with pytest.raises(ValueError):
        un.harmogram_intensity_components(3, start, stop, samples, "top_hat", 10.0, True, "equated_to_harmonic_one")


# ---------------------------------------------------------------- batch projection

PAIRINGS = [
    pytest.param(True, False, False, id="within-unordered"),
    pytest.param(True, False, True, id="within-unordered-self"),
    pytest.param(True, True, False, id="within-ordered"),
    pytest.param(True, True, True, id="within-ordered-self"),
    pytest.param(False, False, False, id="source-x-target"),
]


def pair_differences(source, target, same, ordered, include_self):
    src = np.asarray(source, dtype=float)
    m = len(src)
    if not same:
        return (src[:, None] - np.asarray(target, dtype=float)[None, :]).ravel()
    if ordered:
        keep = ~np.eye(m, dtype=bool) | include_self
        return (src[:, None] - src[None, :])[keep]
    j, l = np.triu_indices(m, 0 if include_self else 1)
    return src[j] - src[l]


def numpy_vectors(differences, harmonics, raw_sum):
    """Z_H = (mean or sum of) e^{iH d} over the pair differences d."""
    z = np.array([np.exp(1j * h * np.deg2rad(differences)).sum() for h in harmonics], dtype=complex)
    if not raw_sum and len(differences):
        z /= len(differences)
    return z


def spectrum_entries(spectrum, harmonics):
    c = spectrum[np.asarray(harmonics) % len(spectrum)]
    return [(int(h), float(abs(v)), float(np.degrees(np.angle(v)))) for h, v in zip(harmonics, c)]


def random_samples(rng, count, sizes, grid_deg=None):
    out = []
    for _ in range(count):
        k = int(rng.integers(sizes[0], sizes[1] + 1))
        if grid_deg is None:
            out.append(rng.uniform(-400.0, 800.0, k).tolist())
        else:
            out.append(
                (grid_deg * rng.integers(0, round(360 / grid_deg), k) + 360.0 * rng.integers(-2, 3, k))
                .astype(float)
                .tolist()
            )
    return out


@pytest.mark.parametrize("same, ordered, include_self", PAIRINGS)
@pytest.mark.parametrize("raw_sum", [False, True])
def test_batch_totals_reconstruct_orb_function_over_pair_differences(same, ordered, include_self, raw_sum):
    """On an 8-degree grid with 45 samples, h0 + 2 sum_{k=1}^{22} Re(C_k Z_k) is the
    orb function itself, so each total is the mean (sum) of I(d) over the pairs."""
    rng = np.random.default_rng(11)
    samples = 45
    grid = 360.0 / samples
    source = random_samples(rng, 30, (5, 5), grid)
    target = random_samples(rng, 30, (3, 3), grid)
    intensity = orb_intensity(np.arange(samples) * grid, 3, "cosine_bell", 60.0, True)
    spectrum = fft_spectrum(intensity)
    harmonics = list(range(1, (samples - 1) // 2 + 1))
    pair_count = len(pair_differences(source[0], target[0], same, ordered, include_self))
    h0 = spectrum[0].real * (pair_count if raw_sum else 1.0)

    totals, components = un.harmogram_trace_batch(
        source, target, same, ordered, include_self, raw_sum, h0, harmonics, spectrum_entries(spectrum, harmonics)
    )

    assert len(totals) == len(components) == len(source)
    for s, (src, tgt) in enumerate(zip(source, target)):
        d = pair_differences(src, tgt, same, ordered, include_self)
        orb = orb_intensity(np.mod(d, 360.0), 3, "cosine_bell", 60.0, True)
        expected = orb.sum() if raw_sum else orb.mean()
        assert totals[s] == pytest.approx(expected, abs=1e-12 * max(1, len(d)))
        assert [c[0] for c in components[s]] == harmonics
        np.testing.assert_allclose(
            as_complex(components[s]), numpy_vectors(d, harmonics, raw_sum), rtol=0, atol=1e-12 * max(1, len(d))
        )
        assert_phase_convention(components[s])


@pytest.mark.parametrize("same, ordered, include_self", PAIRINGS)
def test_batch_matches_numpy_reconstruction_off_grid(same, ordered, include_self):
    """Arbitrary longitudes and harmonic lists (repeats, gaps, zero, negative, long runs)."""
    rng = np.random.default_rng(12)
    source = random_samples(rng, 40, (0, 9))
    target = random_samples(rng, 40, (0, 4))
    harmonics = [3, 1, 2, 0, 5, 6, 7, 7, -2, -1, 40, *range(90, 130)]
    spectrum = fft_spectrum(orb_intensity(np.arange(360.0), 5, "gaussian", 50.0, True, 20.0, True))
    h0 = spectrum[0].real

    totals, components = un.harmogram_trace_batch(
        source, target, same, ordered, include_self, False, h0, harmonics, spectrum_entries(spectrum, harmonics)
    )

    c = spectrum[np.asarray(harmonics) % len(spectrum)]
    for s, (src, tgt) in enumerate(zip(source, target)):
        z = numpy_vectors(pair_differences(src, tgt, same, ordered, include_self), harmonics, False)
        np.testing.assert_allclose(as_complex(components[s]), z, rtol=0, atol=1e-12)
        assert totals[s] == pytest.approx(h0 + 2.0 * np.sum((c * z).real), abs=1e-12)


def test_batch_with_library_spectrum_reproduces_orb_function():
    samples = 45
    h0, spectrum = un.harmogram_intensity_components(
        4, 1, 22, samples, "triangular", 120.0, True, "equated_to_harmonic_one"
    )
    rng = np.random.default_rng(13)
    source = random_samples(rng, 10, (6, 6), 8.0)
    totals, _ = un.harmogram_trace_batch(source, [], True, True, False, False, h0, list(range(1, 23)), spectrum)
    for src, total in zip(source, totals):
        d = np.mod(pair_differences(src, None, True, True, False), 360.0)
        assert total == pytest.approx(orb_intensity(d, 4, "triangular", 120.0, True).mean(), abs=1e-12)


@pytest.mark.parametrize(
    "same, ordered, include_self, m, k, count",
    [
        pytest.param(True, True, False, 6, 0, 30, id="ordered-M(M-1)"),
        pytest.param(True, True, True, 6, 0, 36, id="ordered-self-M^2"),
        pytest.param(True, False, False, 6, 0, 15, id="unordered-M(M-1)/2"),
        pytest.param(True, False, True, 6, 0, 21, id="unordered-self-M(M+1)/2"),
        pytest.param(False, True, True, 6, 4, 24, id="cross-MK-flags-ignored"),
        pytest.param(False, False, False, 6, 0, 0, id="cross-empty-target"),
    ],
)
def test_pair_counts_through_raw_harmonic_zero(same, ordered, include_self, m, k, count):
    source = [[float(10 * i) for i in range(m)]]
    target = [[float(7 * j) for j in range(k)]]
    _, ((component,),) = un.harmogram_trace_batch(
        source, target, same, ordered, include_self, True, 0.0, [0], [(0, 0.0, 0.0)]
    )
    assert component == (0, float(count), 0.0)


def test_batch_empty_difference_set_gives_h0():
    totals, components = un.harmogram_trace_batch(
        [[42.0], [7.0]], [], True, False, False, False, 0.375, [1, 2], [(1, 0.5, 10.0), (2, 0.25, 20.0)]
    )
    assert totals == [0.375, 0.375]
    assert components == [[(1, 0.0, 0.0), (2, 0.0, 0.0)]] * 2


def test_batch_without_harmonics_or_samples():
    assert un.harmogram_trace_batch([[1.0, 2.0], [3.0]], [], True, False, False, False, 1.5, [], []) == (
        [1.5, 1.5],
        [[], []],
    )
    assert un.harmogram_trace_batch([], [], True, False, False, False, 1.5, [1], [(1, 1.0, 0.0)]) == ([], [])


def test_batch_pairs_spectrum_by_position_and_ignores_extras():
    source = [[0.0, 50.0, 170.0]]
    target = [[10.0], [20.0]]  # one more target sample than needed
    entries = [(1, 0.4, 30.0), (2, 0.2, 60.0), (3, 0.1, 90.0)]
    relabelled = [(99, 0.4, 30.0), (-7, 0.2, 60.0)]
    a = un.harmogram_trace_batch(source, target, False, False, False, False, 0.1, [1, 2], entries)
    b = un.harmogram_trace_batch(source, target[:1], False, False, False, False, 0.1, [1, 2], relabelled)
    assert a == b


@pytest.mark.parametrize(
    "source, target, same, harmonics, entries",
    [
        pytest.param([[1.0], [2.0], [3.0]], [[1.0], [2.0]], False, [1], [(1, 1.0, 0.0)], id="fewer-targets"),
        pytest.param([[1.0, 2.0]], [], True, [1, 2, 3], [(1, 1.0, 0.0), (2, 1.0, 0.0)], id="fewer-spectrum-entries"),
    ],
)
def test_batch_rejects_short_inputs(source, target, same, harmonics, entries):
    with pytest.raises(ValueError, match="harmogram_trace_batch: "):
        un.harmogram_trace_batch(source, target, same, False, False, False, 0.0, harmonics, entries)


def test_batch_ignores_targets_within_one_set():
    a = un.harmogram_trace_batch([[1.0, 5.0], [2.0, 9.0]], [], True, False, False, False, 0.0, [1], [(1, 1, 0)])
    b = un.harmogram_trace_batch(
        samples_source_lons=[[1.0, 5.0], [2.0, 9.0]],
        samples_target_lons=[[3.0]],
        same_source_target=True,
        ordered=False,
        include_self=False,
        raw_sum=False,
        h0_contribution=0.0,
        harmonics=[1],
        intensity_components=[(1, 1, 0)],
    )
    assert a == b


THREAD_SCRIPT = r"""
import random
import _ulvex_native as un

rng = random.Random(5)
source = [[rng.uniform(-720, 720) for _ in range(rng.randint(0, 9))] for _ in range(1001)]
target = [[rng.uniform(0, 360) for _ in range(rng.randint(0, 4))] for _ in range(1001)]
harmonics = [0, 1, 2, 3, 7, 8, 9, -4, 33]
entries = [(h, 0.1 * (i + 1), 17.0 * i) for i, h in enumerate(harmonics)]
results = []
for same, ordered, include_self in [(True, False, False), (True, True, True), (False, False, False)]:
    for raw_sum in (False, True):
        results.append(un.harmogram_trace_batch(source, target, same, ordered, include_self, raw_sum, 0.25,
                                                harmonics, entries))
print(repr(results))
"""


def test_batch_results_do_not_depend_on_thread_count():
    module_dir = os.path.dirname(os.path.abspath(un.__file__))
    outputs = []
    for threads in ("1", "2", "3"):
        env = dict(
            os.environ,
            OMP_NUM_THREADS=threads,
            PYTHONPATH=os.pathsep.join([module_dir, os.environ.get("PYTHONPATH", "")]),
        )
        run = subprocess.run(
            [sys.executable, "-c", THREAD_SCRIPT], env=env, capture_output=True, text=True, check=True, timeout=120
        )
        outputs.append(run.stdout)
    assert len(outputs[0]) > 1000
    assert outputs[1] == outputs[0]
    assert outputs[2] == outputs[0]


TEAM_SCRIPT = r"""
import random
import threading
import _ulvex_native as un

# Enough pair-harmonic terms for a team (millions), in samples of uneven size, so
# that the threads' blocks carry unequal work.
rng = random.Random(11)
source = [[rng.uniform(-720, 720) for _ in range(rng.randint(0, 24))] for _ in range(1500)]
target = [[rng.uniform(0, 360) for _ in range(rng.randint(0, 16))] for _ in range(1500)]
harmonics = list(range(1, 25)) + [0, -3, 40, 41, 42, 7]
entries = [(h, 0.01 * (i + 1), 11.0 * i) for i, h in enumerate(harmonics)]
results = []
for same, ordered, include_self in [(True, False, False), (True, True, True), (False, False, False)]:
    results.append(un.harmogram_trace_batch(source, target, same, ordered, include_self, False, 0.5,
                                            harmonics, entries))
# Another Python thread busy with the interpreter lock while a batch runs and builds its rows.
stop = threading.Event()
def busy():
    while not stop.is_set():
        sum(i * i for i in range(1000))
other = threading.Thread(target=busy)
other.start()
try:
    contended = un.harmogram_trace_batch(source, target, True, False, False, False, 0.5, harmonics, entries)
finally:
    stop.set()
    other.join()
print(repr(results))
print(contended == results[0])
"""


def test_batch_on_a_team_gives_the_serial_results():
    module_dir = os.path.dirname(os.path.abspath(un.__file__))
    outputs = []
    for threads in ("1", "2", "3", "5"):
        env = dict(
            os.environ,
            OMP_NUM_THREADS=threads,
            PYTHONPATH=os.pathsep.join([module_dir, os.environ.get("PYTHONPATH", "")]),
        )
        run = subprocess.run(
            [sys.executable, "-c", TEAM_SCRIPT], env=env, capture_output=True, text=True, check=True, timeout=300
        )
        outputs.append(run.stdout)
    assert outputs[0].endswith("True\n")
    assert len(outputs[0]) > 100_000
    assert outputs[1:] == [outputs[0]] * 3
