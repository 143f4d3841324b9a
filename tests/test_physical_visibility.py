"""Physical visibility kernels: colour-warped response weights and direct extinction, against
numpy transcriptions of the photometric formulas, and the kernels' error table."""

import math

import numpy as np
import pytest

import _ulvex_native as un

resolve = un._physical_visibility_resolve_response_weights
Kernel = un._PhysicalVisibilityDirectExtinctionKernel

LN10_OVER_2_5 = 0.4 * math.log(10.0)


def numpy_response_weights(w, m, lam, rho0, p, s):
    """Photon-flux re-weighting of the eye's responses by a colour given in band magnitudes."""
    w, m, lam, p, s = (np.asarray(v, dtype=float) for v in (w, m, lam, p, s))
    k = np.searchsorted(w, lam, side="right")
    assert np.all((k > 0) & (k < len(w)))
    dm = m[k - 1] + (lam - w[k - 1]) / (w[k] - w[k - 1]) * (m[k] - m[k - 1])
    c = -LN10_OVER_2_5 * dm
    flux = np.exp(c - c.max())
    big_p = math.fsum(p * flux)
    big_s = math.fsum(s * flux)
    return rho0 * big_s / big_p, p * flux / big_p, s * flux / big_s


def random_case(rng, bands, bins):
    w = np.sort(rng.uniform(350.0, 800.0, bands))
    w[0], w[-1] = 350.0, 800.0
    m = rng.uniform(-2.0, 3.0, bands)
    lam = rng.uniform(350.0, 799.99, bins)
    lam[0] = 350.0  # a bin exactly on the first band wavelength
    p = rng.uniform(0.0, 1.0, bins)
    s = rng.uniform(0.0, 1.0, bins) * rng.choice([1e-6, 1.0, 1e6], bins)
    rho0 = rng.uniform(0.1, 5.0)
    return w, m, lam, rho0, p, s


@pytest.mark.parametrize(
    "seed, bands, bins",
    [(1, 2, 1), (2, 3, 17), (3, 5, 81), (4, 8, 400)],
    ids=["two-bands-one-bin", "three-bands", "ubvri", "many-bins"],
)
def test_response_weights_match_numpy(seed, bands, bins):
    w, m, lam, rho0, p, s = random_case(np.random.default_rng(seed), bands, bins)
    ratio, photopic, scotopic = resolve(w.tolist(), m.tolist(), lam.tolist(), rho0, p.tolist(), s.tolist())
    ref_ratio, ref_p, ref_s = numpy_response_weights(w, m, lam, rho0, p, s)
    assert isinstance(photopic, tuple) and isinstance(scotopic, tuple)
    assert len(photopic) == len(scotopic) == bins
    assert ratio == pytest.approx(ref_ratio, rel=1e-13)
    np.testing.assert_allclose(photopic, ref_p, rtol=1e-13, atol=1e-300)
    np.testing.assert_allclose(scotopic, ref_s, rtol=1e-13, atol=1e-300)
    assert math.fsum(photopic) == pytest.approx(1.0, abs=1e-14)
    assert math.fsum(scotopic) == pytest.approx(1.0, abs=1e-14)


def test_grey_colour_leaves_base_weights_normalised():
    p = [0.1, 0.5, 0.25, 0.0]
    s = [0.4, 0.3, 0.2, 0.1]
    ratio, photopic, scotopic = resolve([400.0, 500.0, 700.0], [0.7, 0.7, 0.7], [400.0, 450.0, 600.0, 699.0], 2.0, p, s)
    assert photopic == pytest.approx([v / sum(p) for v in p], rel=1e-15)
    assert scotopic == pytest.approx([v / sum(s) for v in s], rel=1e-15)
    assert ratio == pytest.approx(2.0 * sum(s) / sum(p), rel=1e-15)


def test_response_weights_compensated_sum_keeps_small_bins():
    # One huge bin and many tiny ones: a plain running sum would drop the tiny ones.
    bins = 1001
    p = [1.0] + [1e-17] * (bins - 1)
    lam = np.linspace(400.0, 699.0, bins).tolist()
    ratio, photopic, _ = resolve([400.0, 700.0], [0.0, 0.0], lam, 1.0, p, [1.0] * bins)
    expected_total = math.fsum(p)
    assert photopic[0] == 1.0 / expected_total
    assert ratio == pytest.approx(bins / expected_total, rel=1e-15)


def test_response_weights_accept_any_number_sequence():
    ratio, photopic, scotopic = resolve((400, 600), np.array([0.0, 1.0]), range(400, 402), True, [1, 1], [2, 2])
    assert ratio == pytest.approx(2.0)
    assert photopic == pytest.approx(scotopic)


def test_response_weights_docstring():
    assert resolve.__doc__ == "Resolve one doctrine-free physical-visibility response-weight kernel."


# ---------------------------------------------------------------- direct extinction


def numpy_extinction(rows, low, high, fraction):
    rows = np.asarray(rows, dtype=float)
    mags = rows[low] if low == high else rows[low] + (rows[high] - rows[low]) * fraction
    return mags, np.array([10.0 ** (-0.4 * v) for v in mags])


@pytest.mark.parametrize("low, high, fraction", [(0, 0, 0.0), (0, 3, 0.3), (1, 2, 1.0), (2, 2, 0.7), (0, 4, 0.999)])
def test_extinction_interpolation_matches_numpy(low, high, fraction):
    rows = np.random.default_rng(7).uniform(0.0, 4.0, (5, 11))
    kernel = Kernel(rows.ravel().tolist(), 11)
    mags, trans = kernel.interpolate(low, high, fraction)
    ref_mags, ref_trans = numpy_extinction(rows, low, high, fraction)
    assert isinstance(mags, tuple) and isinstance(trans, tuple)
    assert list(mags) == ref_mags.tolist()
    assert list(trans) == ref_trans.tolist()


def test_extinction_closed_forms():
    kernel = Kernel([0.0, 2.5, 1.0, 2.0, 0.5, 3.0], 2)
    assert kernel.interpolate(0, 0, 0.0) == ((0.0, 2.5), (1.0, 0.1))
    assert kernel.interpolate(0, 1, 0.5) == ((0.5, 2.25), (10**-0.2, 10**-0.9))
    assert kernel.interpolate(2, 2, 0.7)[0] == (0.5, 3.0)


def test_extinction_kernel_row_shape():
    kernel = Kernel([1.0] * 6, 3)
    assert kernel.interpolate(0, 1, 1.0) == ((1.0,) * 3, (10**-0.4,) * 3)
    with pytest.raises(IndexError, match=r"^direct-extinction interpolation bracket is invalid$"):
        kernel.interpolate(1, 2, 0.0)


# ---------------------------------------------------------------- error table

GOOD = dict(
    band_wavelength_nm=[400.0, 500.0, 600.0],
    band_differential_magnitude=[0.0, 0.5, 1.0],
    spectral_bin_start_nm=[400.0, 450.0, 599.0],
    base_scotopic_to_photopic_ratio=1.5,
    base_photopic=[1.0, 2.0, 3.0],
    base_scotopic=[3.0, 2.0, 1.0],
)

BAND_LENGTH = "band wavelengths and differential magnitudes must have equal length >= 2"
BIN_LENGTH = "spectral bins and response weights must have equal nonzero length"
BAND_VALUES = "band wavelengths must be finite and strictly increasing; magnitudes must be finite"
BIN_VALUES = "spectral bins and response weights must be finite; weights must be nonnegative"
RATIO = "base scotopic-to-photopic ratio must be positive and finite"
DOMAIN = "spectral wavelength is outside the color-warp domain"
INTEGRAL = "resolved response integral is nonpositive or nonfinite"
RESOLVED_RATIO = "resolved scotopic-to-photopic ratio is nonpositive or nonfinite"

INF, NAN = math.inf, math.nan


@pytest.mark.parametrize(
    "changes, error, message",
    [
        ({"band_wavelength_nm": []}, RuntimeError, "Band wavelengths cannot be empty"),
        ({"band_differential_magnitude": ()}, RuntimeError, "Band differential magnitudes cannot be empty"),
        ({"spectral_bin_start_nm": []}, RuntimeError, "Spectral bins cannot be empty"),
        ({"base_photopic": []}, RuntimeError, "Base photopic weights cannot be empty"),
        ({"base_scotopic": []}, RuntimeError, "Base scotopic weights cannot be empty"),
        ({"base_photopic": [1.0, "x", 3.0]}, RuntimeError, "Unable to cast Python instance of type"),
        ({"band_wavelength_nm": [400.0], "band_differential_magnitude": [0.0]}, ValueError, BAND_LENGTH),
        ({"band_differential_magnitude": [0.0, 1.0]}, ValueError, BAND_LENGTH),
        ({"base_photopic": [1.0, 2.0]}, ValueError, BIN_LENGTH),
        ({"base_scotopic": [1.0, 2.0, 3.0, 4.0]}, ValueError, BIN_LENGTH),
        ({"base_scotopic_to_photopic_ratio": 0.0}, ValueError, RATIO),
        ({"base_scotopic_to_photopic_ratio": -1.0}, ValueError, RATIO),
        ({"base_scotopic_to_photopic_ratio": NAN}, ValueError, RATIO),
        ({"base_scotopic_to_photopic_ratio": INF}, ValueError, RATIO),
        ({"band_wavelength_nm": [400.0, 400.0, 600.0]}, ValueError, BAND_VALUES),
        ({"band_wavelength_nm": [400.0, 300.0, 600.0]}, ValueError, BAND_VALUES),
        ({"band_wavelength_nm": [400.0, NAN, 600.0]}, ValueError, BAND_VALUES),
        ({"band_wavelength_nm": [400.0, 500.0, INF]}, ValueError, BAND_VALUES),
        ({"band_differential_magnitude": [0.0, -INF, 1.0]}, ValueError, BAND_VALUES),
        ({"spectral_bin_start_nm": [400.0, NAN, 599.0]}, ValueError, BIN_VALUES),
        ({"base_photopic": [1.0, -1e-300, 3.0]}, ValueError, BIN_VALUES),
        ({"base_scotopic": [1.0, INF, 3.0]}, ValueError, BIN_VALUES),
        ({"spectral_bin_start_nm": [399.9, 450.0, 599.0]}, IndexError, DOMAIN),
        ({"spectral_bin_start_nm": [400.0, 450.0, 600.0]}, IndexError, DOMAIN),
        (
            {"band_differential_magnitude": [0.0, -1e308, 1e308]},
            RuntimeError,
            "color warp produced a nonfinite logarithmic correction",
        ),
        ({"base_photopic": [0.0, 0.0, 0.0]}, RuntimeError, INTEGRAL),
        ({"base_scotopic": [1e308, 1e308, 1e308]}, RuntimeError, INTEGRAL),
        (
            {"base_scotopic_to_photopic_ratio": 1e-300, "base_scotopic": [1e-300] * 3, "base_photopic": [1e300] * 3},
            RuntimeError,
            RESOLVED_RATIO,
        ),
        (
            {"base_scotopic_to_photopic_ratio": 1e300, "base_scotopic": [1e300] * 3, "base_photopic": [1e-300] * 3},
            RuntimeError,
            RESOLVED_RATIO,
        ),
        # Checks run in order: lengths before the ratio before band values before bin values.
        ({"band_differential_magnitude": [0.0], "base_photopic": [1.0]}, ValueError, BAND_LENGTH),
        ({"base_photopic": [1.0], "base_scotopic_to_photopic_ratio": 0.0}, ValueError, BIN_LENGTH),
        ({"base_scotopic_to_photopic_ratio": 0.0, "band_wavelength_nm": [500.0, 400.0, 600.0]}, ValueError, RATIO),
        ({"band_wavelength_nm": [500.0, 400.0, 600.0], "base_photopic": [-1.0, 0.0, 0.0]}, ValueError, BAND_VALUES),
        ({"base_photopic": [-1.0, 0.0, 0.0], "spectral_bin_start_nm": [0.0, 450.0, 599.0]}, ValueError, BIN_VALUES),
        ({"spectral_bin_start_nm": [0.0, 450.0, 599.0], "base_photopic": [0.0] * 3}, IndexError, DOMAIN),
    ],
    ids=lambda v: v if isinstance(v, str) else None,
)
def test_response_weight_errors(changes, error, message):
    with pytest.raises(error) as raised:
        resolve(**{**GOOD, **changes})
    assert str(raised.value).startswith(message)
    if not message.startswith("Unable"):
        assert str(raised.value) == message


STORAGE = "direct-extinction storage must contain complete nonempty rows"
STORAGE_VALUES = "direct-extinction storage must be finite and nonnegative"
BRACKET = "direct-extinction interpolation bracket is invalid"


@pytest.mark.parametrize(
    "storage, bins, message",
    [
        ([1.0] * 6, 4, STORAGE),
        ([1.0] * 6, 0, STORAGE),
        ([], 1, STORAGE),
        ([], 0, STORAGE),
        ([1.0, -0.0, -1e-9, 2.0], 2, STORAGE_VALUES),
        ([1.0, NAN], 1, STORAGE_VALUES),
        ([INF, 1.0], 2, STORAGE_VALUES),
    ],
    ids=["incomplete-row", "zero-bins", "empty", "empty-zero-bins", "negative", "nan", "inf"],
)
def test_extinction_kernel_construction_errors(storage, bins, message):
    with pytest.raises(ValueError, match=f"^{message}$"):
        Kernel(storage, bins)


@pytest.mark.parametrize(
    "low, high, fraction",
    [
        (0, 3, 0.5),
        (3, 3, 0.0),
        (2, 1, 0.5),
        (0, 1, -1e-300),
        (0, 1, 1.0000000000000002),
        (0, 1, NAN),
        (0, 1, INF),
        (1, 1, NAN),
        (1, 1, 2.0),
    ],
    ids=[
        "high-past-end",
        "both-past-end",
        "low-above-high",
        "fraction-negative",
        "fraction-above-one",
        "fraction-nan",
        "fraction-inf",
        "equal-rows-nan",
        "equal-rows-above-one",
    ],
)
def test_extinction_interpolation_errors(low, high, fraction):
    kernel = Kernel([0.0, 1.0, 2.0, 3.0, 4.0, 5.0], 2)  # three rows
    with pytest.raises(IndexError, match=f"^{BRACKET}$"):
        kernel.interpolate(low, high, fraction)


def test_extinction_negative_row_index_is_a_type_error():
    kernel = Kernel([0.0, 1.0], 1)
    with pytest.raises(TypeError):
        kernel.interpolate(-1, 0, 0.5)
