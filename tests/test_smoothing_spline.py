"""CubicSmoothingSpline against SciPy's Reinsch-objective smoothing spline and
natural cubic interpolant, the closed forms for tiny inputs, and its error table."""

import math

import numpy as np
import pytest
from scipy.interpolate import CubicSpline, make_smoothing_spline

import _ulvex_native as un

Spline = un.CubicSmoothingSpline


def jittered_grid(rng, n, spacing=1.0):
    """Knots about `spacing` apart: random but well conditioned for any penalty."""
    return (np.arange(n) + rng.uniform(-0.3, 0.3, n)) * spacing


def fit(x, y, p):
    return Spline(x=list(map(float, x)), y=list(map(float, y)), p=float(p))


def values(spline, t):
    return np.array([spline.evaluate(float(v)) for v in t])


def dense_reinsch(x, y, p):
    """Dense solve of (R + p Q^T Q) gamma = Q^T y: (y_hat, M)."""
    n = len(x)
    h = np.diff(x)
    m = n - 2
    q = np.zeros((n, m))
    r = np.zeros((m, m))
    for k in range(m):
        q[k, k] = 1 / h[k]
        q[k + 1, k] = -(1 / h[k] + 1 / h[k + 1])
        q[k + 2, k] = 1 / h[k + 1]
        r[k, k] = (h[k] + h[k + 1]) / 3
        if k + 1 < m:
            r[k, k + 1] = r[k + 1, k] = h[k + 1] / 6
    gamma = np.linalg.solve(r + p * q.T @ q, q.T @ y)
    return y - p * q @ gamma, np.r_[0.0, gamma, 0.0]


@pytest.mark.parametrize(
    "n, p, spacing, seed",
    [
        pytest.param(5, 0.01, 1.0, 1, id="scipy-n5-light"),
        pytest.param(6, 10.0, 1.0, 2, id="scipy-n6-heavy"),
        pytest.param(40, 1e-4, 0.1, 3, id="scipy-n40-near-interpolation"),
        pytest.param(40, 1.0, 1.0, 4, id="scipy-n40"),
        pytest.param(300, 3.0, 2.5, 5, id="scipy-n300"),
        pytest.param(2000, 1e3, 1.0, 6, id="scipy-n2000-stiff"),
    ],
)
def test_matches_scipy_make_smoothing_spline(n, p, spacing, seed):
    rng = np.random.default_rng(seed)
    x = jittered_grid(rng, n, spacing)
    y = np.sin(x / (3 * spacing)) + rng.normal(scale=0.3, size=n)
    spline = fit(x, y, p)
    reference = make_smoothing_spline(x, y, lam=p)

    scale = np.max(np.abs(reference(x)))
    inside = np.concatenate([x, rng.uniform(x[0], x[-1], 300)])
    np.testing.assert_allclose(values(spline, inside), reference(inside), rtol=1e-8, atol=1e-8 * scale)
    np.testing.assert_allclose(spline.get_y_hat(), reference(x), rtol=1e-8, atol=1e-8 * scale)
    curvature = reference(x, 2)
    np.testing.assert_allclose(spline.get_M(), curvature, rtol=1e-8, atol=1e-8 * np.max(np.abs(curvature)))
    assert spline.get_M()[0] == 0.0 and spline.get_M()[-1] == 0.0
    assert spline.get_knots() == list(map(float, x))


@pytest.mark.parametrize("n", [3, 4, 7, 50])
def test_zero_penalty_interpolates_like_scipy_natural_cubic_spline(n):
    rng = np.random.default_rng(n)
    x = np.sort(rng.uniform(-5.0, 5.0, n))
    y = rng.normal(size=n)
    spline = fit(x, y, 0.0)
    assert spline.get_y_hat() == list(y)
    assert [spline.evaluate(v) for v in x] == list(y)
    natural = CubicSpline(x, y, bc_type="natural")
    t = rng.uniform(x[0], x[-1], 200)
    np.testing.assert_allclose(values(spline, t), natural(t), rtol=0, atol=1e-9 * np.max(np.abs(y)))
    np.testing.assert_allclose(spline.get_M(), natural(x, 2), rtol=0, atol=1e-9 * np.max(np.abs(natural(x, 2))))


@pytest.mark.parametrize("n, p", [(3, 0.5), (3, 40.0), (4, 2.0)])
def test_few_samples_against_dense_reinsch_solution(n, p):
    rng = np.random.default_rng(10 + n)
    x = jittered_grid(rng, n)
    y = rng.normal(size=n)
    spline = fit(x, y, p)
    y_hat, m = dense_reinsch(x, y, p)
    np.testing.assert_allclose(spline.get_y_hat(), y_hat, rtol=1e-13, atol=1e-13)
    np.testing.assert_allclose(spline.get_M(), m, rtol=1e-13, atol=1e-13)


@pytest.mark.parametrize("p", [0.0, 0.7, 1e6])
def test_collinear_samples_are_reproduced_exactly(p):
    x = [0.0, 1.0, 3.0, 4.0, 8.0, 9.0]
    y = [2.0 * v + 1.0 for v in x]
    spline = fit(x, y, p)
    assert spline.get_M() == [0.0] * len(x)
    assert spline.get_y_hat() == y
    assert spline.evaluate(2.0) == pytest.approx(5.0, abs=1e-15)


def test_single_sample_is_a_constant():
    spline = fit([2.0], [7.5], 3.0)
    assert [spline.evaluate(t) for t in (-1e9, 2.0, 2.5, 1e9)] == [7.5] * 4
    assert (spline.get_knots(), spline.get_y_hat(), spline.get_M()) == ([2.0], [7.5], [0.0])


def test_two_samples_interpolate_linearly_and_hold_constant_outside():
    spline = fit([1.0, 3.0], [10.0, 20.0], 5.0)
    assert spline.get_M() == [0.0, 0.0]
    assert spline.get_y_hat() == [10.0, 20.0]
    assert spline.evaluate(2.0) == 15.0
    assert spline.evaluate(2.5) == pytest.approx(17.5, abs=1e-14)
    assert (spline.evaluate(0.0), spline.evaluate(99.0)) == (10.0, 20.0)


def test_ends_return_smoothed_values_and_inside_follows_the_cubic():
    rng = np.random.default_rng(21)
    x = jittered_grid(rng, 12)
    y = rng.normal(size=12)
    spline = fit(x, y, 2.0)
    y_hat = spline.get_y_hat()
    assert spline.evaluate(float(x[0])) == y_hat[0]
    assert spline.evaluate(float(x[-1])) == y_hat[-1]
    assert spline.evaluate(float(x[0]) - 100.0) == y_hat[0]
    assert spline.evaluate(float(x[-1]) + 100.0) == y_hat[-1]
    reference = make_smoothing_spline(x, y, lam=2.0)
    for t in (x[0] + 1e-3, x[-1] - 1e-3):
        value = spline.evaluate(float(t))
        assert value != y_hat[0] and value != y_hat[-1]
        assert value == pytest.approx(float(reference(t)), rel=1e-9, abs=1e-12)


NAN = math.nan
INF = math.inf


@pytest.mark.parametrize(
    "x, y, p, message",
    [
        pytest.param(
            [0.0, 1.0],
            [0.0],
            1.0,
            "CubicSmoothingSpline: x and y must have the same non-zero length",
            id="length-mismatch",
        ),
        pytest.param([], [], 1.0, "CubicSmoothingSpline: x and y must have the same non-zero length", id="empty"),
        pytest.param(
            [0.0, 1.0], [0.0, 1.0], -1.0, "CubicSmoothingSpline: p must be finite and non-negative", id="negative-p"
        ),
        pytest.param(
            [0.0, 1.0], [0.0, 1.0], INF, "CubicSmoothingSpline: p must be finite and non-negative", id="infinite-p"
        ),
        pytest.param(
            [0.0, 1.0], [0.0, 1.0], NAN, "CubicSmoothingSpline: p must be finite and non-negative", id="nan-p"
        ),
        pytest.param(
            [0.0, NAN, 2.0], [0.0, 1.0, 2.0], 1.0, "CubicSmoothingSpline: x and y values must be finite", id="nan-x"
        ),
        pytest.param(
            [0.0, 1.0, 2.0],
            [0.0, NAN, 2.0],
            1.0,
            "CubicSmoothingSpline: x and y values must be finite",
            id="nan-y-with-good-x",
        ),
        pytest.param(
            [0.0, 1.0], [INF, 1.0], 1.0, "CubicSmoothingSpline: x and y values must be finite", id="infinite-y"
        ),
        pytest.param(
            [0.0, 1.0, 1.0],
            [0.0, 1.0, 2.0],
            1.0,
            "CubicSmoothingSpline: x values must be strictly increasing",
            id="repeated-x",
        ),
        pytest.param(
            [0.0, 2.0, 1.0],
            [0.0, 1.0, 2.0],
            1.0,
            "CubicSmoothingSpline: x values must be strictly increasing",
            id="decreasing-x",
        ),
        pytest.param(
            [0.0, 1.0, 1.0],
            [0.0, NAN, 2.0],
            1.0,
            "CubicSmoothingSpline: x and y values must be finite",
            id="finiteness-checked-before-order-at-same-sample",
        ),
        pytest.param(
            [0.0, 0.0, NAN],
            [0.0, 1.0, 2.0],
            1.0,
            "CubicSmoothingSpline: x values must be strictly increasing",
            id="earlier-sample-first",
        ),
        pytest.param(
            [0.0, 1.0],
            [0.0, 1.0],
            -1.0,
            "CubicSmoothingSpline: p must be finite and non-negative",
            id="p-before-samples",
        ),
    ],
)
def test_construction_errors(x, y, p, message):
    with pytest.raises(ValueError) as err:
        Spline(x=x, y=y, p=p)
    assert str(err.value) == message


def test_overflowing_system_reports_not_positive_definite():
    # Spacings of 1e-200 square to infinity; with p = 0 the diagonal is 0 * inf.
    with pytest.raises(RuntimeError) as err:
        Spline(x=[0.0, 1e-200, 2e-200, 3e-200], y=[0.0, 1.0, 0.0, 1.0], p=0.0)
    assert str(err.value) == "CubicSmoothingSpline Cholesky: system is not positive-definite"


@pytest.mark.parametrize("target", [NAN, INF, -INF])
def test_non_finite_target_is_rejected(target):
    spline = fit([0.0, 1.0, 2.0], [0.0, 1.0, 0.0], 1.0)
    with pytest.raises(ValueError) as err:
        spline.evaluate(target)
    assert str(err.value) == "CubicSmoothingSpline: target must be finite"


def test_keywords_are_required_and_accessors_return_copies():
    with pytest.raises(TypeError):
        Spline([0.0, 1.0], [0.0, 1.0])
    spline = Spline(p=1, y=(0, 1, 0), x=range(3))
    knots = spline.get_knots()
    knots[0] = 99.0
    assert spline.get_knots() == [0.0, 1.0, 2.0]
