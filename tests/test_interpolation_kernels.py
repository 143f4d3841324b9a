"""Chebyshev, Hermite, Lagrange and Horner kernels against numpy and scipy, closed
forms, the exact groupings of the scalar and AVX2 lane forms, and the error
messages of the kernels and their argument conversions."""

import array
import math

import numpy as np
import pytest
from numpy.polynomial import chebyshev as npcheb
from scipy.interpolate import KroghInterpolator

import _ulvex_native as un

J2000 = 2451545.0
DAY_S = 86400.0
AVX2 = un._runtime_avx2_available()


def descending(rows):
    return [list(row[::-1]) for row in rows]


def random_record(rng, components, count):
    """Rows constant term first, decaying like a fitted ephemeris record."""
    return rng.normal(size=(components, count)) * 1.0e6 / (1.0 + np.arange(count)) ** 2


# --- Chebyshev records -------------------------------------------------------------


def clenshaw_scalar(a, s, rate=False):
    """The scalar form's groupings, in Python doubles (a ascending)."""
    if len(a) == 1:
        return (a[0], 0.0) if rate else a[0]
    two_s = s + s
    b1 = b2 = d1 = d2 = 0.0
    for k in range(len(a) - 1, 0, -1):
        bk = ((b1 * two_s) + a[k]) - b2
        dk = (b1 + b1) + (two_s * d1 - d2)
        b2, b1, d2, d1 = b1, bk, d1, dk
    value = ((b1 * s) + a[0]) - b2
    return (value, (b1 + d1 * s) - d2) if rate else value


def clenshaw_lanes(a, s):
    """The AVX2 lane form's groupings, in Python doubles (a ascending)."""
    if len(a) == 1:
        return a[0], 0.0
    two_s = s + s
    b1 = b2 = d1 = d2 = 0.0
    for k in range(len(a) - 1, 0, -1):
        bk = a[k] + (two_s * b1 - b2)
        dk = (b1 + b1) + (two_s * d1 - d2)
        b2, b1, d2, d1 = b1, bk, d1, dk
    return a[0] + (s * b1 - b2), (s * d1 - d2) + b1


@pytest.mark.parametrize("components", [1, 3, 6])
@pytest.mark.parametrize("count", [1, 2, 3, 14])
@pytest.mark.parametrize("s", [-1.0, -0.37, 0.0, 0.5, 1.0, 1.7, -3.25], ids=lambda s: f"s={s}")
def test_record_against_numpy_chebval(components, count, s):
    rng = np.random.default_rng(components * 100 + count)
    rows = random_record(rng, components, count)
    scale = 2.0 / 691200.0 * DAY_S
    values = un.spk_chebyshev_record(descending(rows), s)
    values_d, rates = un.spk_chebyshev_record_with_derivative(descending(rows), s, scale)
    for j, row in enumerate(rows):
        expected = npcheb.chebval(s, row)
        expected_rate = npcheb.chebval(s, npcheb.chebder(row)) * scale if count > 1 else 0.0
        bound = 1e-14 * np.sum(np.abs(row)) * max(1.0, abs(s)) ** count
        assert values[j] == pytest.approx(expected, rel=0, abs=bound)
        assert values_d[j] == pytest.approx(expected, rel=0, abs=bound)
        assert rates[j] == pytest.approx(expected_rate, rel=0, abs=bound * count**2 * scale)


@pytest.mark.parametrize("components", [1, 2, 3, 4, 6])
def test_scalar_and_lane_groupings_are_exact(components):
    """Values without rates always take the scalar form; the derivative variants
    take the lane form for three components on an AVX2 processor."""
    rng = np.random.default_rng(7)
    rows = random_record(rng, components, 13)
    for s in rng.uniform(-1.0, 1.0, size=25):
        values = un.spk_chebyshev_record(descending(rows), s)
        values_d, rates = un.spk_chebyshev_record_with_derivative(descending(rows), s, 1.0)
        lanes = components == 3 and AVX2
        for j, row in enumerate(rows):
            a = [float(c) for c in row]
            assert values[j] == clenshaw_scalar(a, s)
            expected = clenshaw_lanes(a, s) if lanes else clenshaw_scalar(a, s, rate=True)
            assert (values_d[j], rates[j]) == expected


@pytest.mark.parametrize("components", [1, 2, 3, 4, 5, 6])
@pytest.mark.parametrize("count", [1, 2, 13])
def test_evaluator_values_have_the_scalar_groupings(components, count):
    """ChebyshevEvaluator walks its components side by side, in AVX2 registers
    where the processor has them: every component keeps the scalar groupings bit
    for bit, except that three components take the lane form."""
    rng = np.random.default_rng(31 * components + count)
    rows = random_record(rng, components, count)
    intlen = 4.0 * DAY_S
    ev = un.ChebyshevEvaluator(0.0, intlen, 1, components, count, [c for row in descending(rows) for c in row])
    for jd in J2000 + rng.uniform(0.0, 4.0, size=25):
        s = ((jd - J2000) * DAY_S - 0.0) / intlen * 2.0 - 1.0
        state = ev.evaluate(float(jd))
        for j, row in enumerate(rows):
            a = [float(c) for c in row]
            expected = clenshaw_lanes(a, s)[0] if components == 3 and AVX2 and count > 1 else clenshaw_scalar(a, s)
            assert state[j] == expected, (j, jd)
        assert state[components:] == [0.0] * (6 - components)


def test_descending_row_with_constant_last():
    # 3 + 2 T1(0.5) + 1 T2(0.5) = 3 + 1 + (2 * 0.25 - 1)
    assert un.spk_chebyshev_record([[1, 2, 3]], 0.5) == [3.5]


@pytest.mark.parametrize("components", [1, 3, 6])
def test_single_coefficient_returns_it_with_zero_rate(components):
    rows = [[float(j + 1) * 1.5] for j in range(components)]
    assert un.spk_chebyshev_record(rows, 0.3) == [r[0] for r in rows]
    values, rates = un.spk_chebyshev_record_with_derivative(rows, 0.3, 1234.0)
    assert values == [r[0] for r in rows]
    assert rates == [0.0] * components


def test_rate_is_derivative_times_scale():
    rows = [[0.0, 1.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 5.0]]  # T1, T2, constant
    values, rates = un.spk_chebyshev_record_with_derivative(rows, 0.25, 10.0)
    assert values == [0.25, 2 * 0.25**2 - 1, 5.0]
    assert rates == [10.0, 4 * 0.25 * 10.0, 0.0]


def series(rng, records, components, count):
    return [descending(random_record(rng, components, count)) for _ in range(records)]


@pytest.mark.parametrize("components", [3, 6])
def test_series_record_selects_record(components):
    rng = np.random.default_rng(3)
    cube = series(rng, 4, components, 9)
    for index in range(4):
        assert un.spk_chebyshev_series_record(cube, index, -0.2) == un.spk_chebyshev_record(cube[index], -0.2)
        assert un.spk_chebyshev_series_record_with_derivative(cube, index, 0.9, 3.0) == tuple(
            un.spk_chebyshev_record_with_derivative(cube[index], 0.9, 3.0)
        )


@pytest.mark.parametrize("index", [-1, 4, 2**40])
@pytest.mark.parametrize(
    "call",
    [
        lambda cube, i: un.spk_chebyshev_series_record(cube, i, 0.0),
        lambda cube, i: un.spk_chebyshev_series_record_with_derivative(cube, i, 0.0, 1.0),
    ],
    ids=["values", "with_derivative"],
)
def test_series_record_index_out_of_range(call, index):
    cube = series(np.random.default_rng(4), 4, 3, 5)
    with pytest.raises(RuntimeError, match="^Series evaluator record index is out of range$"):
        call(cube, index)


@pytest.mark.parametrize("components", [3, 6])
@pytest.mark.parametrize("as_numpy", [False, True], ids=["lists", "numpy"])
def test_bulk_matches_single_record_calls(components, as_numpy):
    rng = np.random.default_rng(5)
    cube = series(rng, 6, components, 11)
    indices = rng.integers(0, 6, size=40)
    s_values = rng.uniform(-1.0, 1.0, size=40)
    scales = rng.uniform(0.5, 2.0, size=40)
    args = (
        (np.array(cube), indices, s_values, scales)
        if as_numpy
        else (cube, indices.tolist(), s_values.tolist(), scales.tolist())
    )
    values, rates = un.spk_chebyshev_series_bulk_evaluate(*args, True)
    values_only, none = un.spk_chebyshev_series_bulk_evaluate(*args, False)
    assert none is None
    for i, (r, s, scale) in enumerate(zip(indices, s_values, scales)):
        assert values_only[i] == un.spk_chebyshev_record(cube[r], s)
        assert (values[i], rates[i]) == tuple(un.spk_chebyshev_record_with_derivative(cube[r], s, scale))


@pytest.mark.parametrize(
    "indices, s_values, scales, need_rates, message",
    [
        ([0, 1], [0.0], [1.0, 1.0], True, "^Bulk evaluator workload arrays must have matching length$"),
        ([0, 1], [0.0, 0.1], [1.0], False, "^Bulk evaluator workload arrays must have matching length$"),
        ([0], [0.0], [1.0, 2.0], False, "^Bulk evaluator workload arrays must have matching length$"),
        ([0, 2], [0.0, 0.1], [1.0, 1.0], True, "^Bulk evaluator record index is out of range$"),
        ([0, -1], [0.0, 0.1], [1.0, 1.0], False, "^Bulk evaluator record index is out of range$"),
        ([], [0.0], [1.0], False, "^Bulk evaluator record indices cannot be empty$"),
        ([0], [], [1.0], False, "^Bulk evaluator s values cannot be empty$"),
        ([0], [0.0], [], True, "^Bulk evaluator derivative scales cannot be empty$"),
        ([0.0], [0.0], [1.0], True, "^Unable to cast Python instance of type"),
        ([0], ["x"], [1.0], True, "^Unable to cast Python instance of type"),
    ],
)
def test_bulk_errors(indices, s_values, scales, need_rates, message):
    cube = series(np.random.default_rng(6), 2, 3, 4)
    with pytest.raises(RuntimeError, match=message):
        un.spk_chebyshev_series_bulk_evaluate(cube, indices, s_values, scales, need_rates)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: un.spk_chebyshev_record([], 0.0), "Evaluator coefficients cannot be empty"),
        (lambda: un.spk_chebyshev_record([[]], 0.0), "Evaluator coefficients rows cannot be empty"),
        (
            lambda: un.spk_chebyshev_record_with_derivative([[1, 2], [3]], 0.0, 1.0),
            "Evaluator coefficients rows must have consistent length",
        ),
        (
            lambda: un.spk_chebyshev_series_record([[]], 0, 0.0),
            "Series evaluator coefficients inner dimensions cannot be empty",
        ),
        (
            lambda: un.spk_chebyshev_series_record_with_derivative([[[1]], [[2], [3]]], 0, 0.0, 1.0),
            "Series evaluator coefficients mid dimensions must have consistent length",
        ),
        (
            lambda: un.spk_chebyshev_series_bulk_evaluate([[[]]], [0], [0.0], [1.0], False),
            "Bulk evaluator coefficients innermost dimension cannot be empty",
        ),
        (
            lambda: un.spk_chebyshev_series_bulk_evaluate([[[1, 2]], [[3]]], [0], [0.0], [1.0], False),
            "Bulk evaluator coefficients inner dimensions must have consistent length",
        ),
        (lambda: un.horner([], 1.0), "Horner coefficients cannot be empty"),
        (lambda: un.lagrange_interpolate([], [1.0], 0.0), "Lagrange x points cannot be empty"),
        (lambda: un.lagrange_interpolate([1.0], [], 0.0), "Lagrange y points cannot be empty"),
        (lambda: un.lagrange_interpolate([0.0, 1.0], [1.0], 0.5), "Lagrange points must have same size"),
        (lambda: un.spk_type13_record([], [[1.0]] * 6, 1, J2000), "Type13 epochs cannot be empty"),
        (lambda: un.spk_type13_record([J2000], [], 1, J2000), "Type13 states cannot be empty"),
    ],
)
def test_conversion_and_size_messages(call, message):
    with pytest.raises(RuntimeError, match="^" + message.replace("(", r"\(").replace(")", r"\)") + "$"):
        call()


def test_record_accepts_bools_ints_and_tuples():
    assert un.spk_chebyshev_record(((True, 0, 2),), 0.0) == [2.0 - 1.0]


# --- Horner and Lagrange -----------------------------------------------------------


@pytest.mark.parametrize(
    "coeffs, x, expected",
    [([1, 2, 3], 2, 17.0), ([5.0], -3.0, 5.0), ([0, 0, 0, 1], -2.0, -8.0), ([1.5, -2.0, 0.25], 0.0, 1.5)],
    ids=["closed-form-17", "constant", "cube", "at-zero"],
)
def test_horner_closed_forms(coeffs, x, expected):
    assert un.horner(coeffs, x) == expected


def test_horner_against_numpy_polyval():
    rng = np.random.default_rng(11)
    for _ in range(20):
        c = rng.normal(size=rng.integers(1, 12))
        x = rng.uniform(-2.0, 2.0)
        assert un.horner(c.tolist(), x) == pytest.approx(np.polyval(c[::-1], x), rel=1e-13, abs=1e-13)


def test_lagrange_closed_form_and_numpy():
    assert un.lagrange_interpolate([0, 1], [1, 3], 0.5) == 2.0
    rng = np.random.default_rng(12)
    x_pts = np.sort(rng.uniform(-1.0, 1.0, size=7))
    y_pts = rng.normal(size=7)
    poly = np.polyfit(x_pts, y_pts, 6)
    for x in np.linspace(-1.0, 1.0, 9):
        assert un.lagrange_interpolate(x_pts.tolist(), y_pts.tolist(), x) == pytest.approx(
            np.polyval(poly, x), rel=1e-9, abs=1e-9
        )


def test_lagrange_term_order():
    x_pts, y_pts, x = [0.1, 0.7, 1.3], [2.0, -1.0, 0.5], 0.45
    expected = 0.0
    for i in range(3):
        term = y_pts[i]
        for j in range(3):
            if j != i:
                term *= (x - x_pts[j]) / (x_pts[i] - x_pts[j])
        expected += term
    assert un.lagrange_interpolate(x_pts, y_pts, x) == expected


@pytest.mark.parametrize(
    "x_pts",
    [[1.0, 1.0], [0.0, 2.0, 5.0, 2.0], [-0.0, 0.0], [3.0, 1.0, 2.0, 3.0]],
    ids=["pair", "inner", "signed-zeros", "first-and-last"],
)
def test_lagrange_coincident_points_are_refused(x_pts):
    with pytest.raises(ValueError) as exc:
        un.lagrange_interpolate(x_pts, [2.0] * len(x_pts), 0.5)
    assert str(exc.value) == "Lagrange x points must be distinct"


# --- Type 13 Hermite windows -------------------------------------------------------


def hermite_reference(epochs_jd, states, window, jd):
    """scipy's Krogh interpolator (repeated nodes carry the derivative) over the
    window the kernel chooses (lower bound minus W div 2, kept inside the
    table), in seconds past J2000."""
    n = len(epochs_jd)
    lo = int(np.searchsorted(epochs_jd, jd, side="left"))
    start = max(lo - window // 2, 0)
    if start + window > n:
        start = max(0, n - window)
    t = (np.asarray(epochs_jd[start : start + window]) - J2000) * DAY_S
    tau = (jd - J2000) * DAY_S
    out = []
    for k in range(3):
        nodes = np.repeat(t, 2)
        values = np.empty(2 * window)
        values[0::2] = states[k][start : start + window]
        values[1::2] = states[k + 3][start : start + window]
        p = KroghInterpolator(nodes, values)
        out.append((float(p(tau)), float(p.derivative(tau)) * DAY_S))
    return [v for v, _ in out] + [d for _, d in out]


def wobbly_table(count, seed):
    rng = np.random.default_rng(seed)
    epochs = J2000 + np.cumsum(rng.uniform(0.5, 1.5, size=count))
    t = (epochs - J2000) * DAY_S
    w = 2e-7
    states = [
        1e7 * np.cos(w * t),
        1e7 * np.sin(w * t),
        1e5 * np.sin(3 * w * t),
        -1e7 * w * np.sin(w * t),
        1e7 * w * np.cos(w * t),
        3e5 * w * np.cos(3 * w * t),
    ]
    return epochs.tolist(), [list(row) for row in states]


@pytest.mark.parametrize("window", [1, 2, 3, 4, 5, 8])
def test_hermite_against_scipy_krogh(window):
    epochs, states = wobbly_table(12, window)
    probes = [epochs[0] - 0.7, epochs[0], epochs[3] + 0.2, epochs[5], epochs[6] - 1e-3, epochs[-1], epochs[-1] + 0.4]
    for jd in probes:
        got = un.spk_type13_record(epochs, states, window, jd)
        want = hermite_reference(epochs, states, window, jd)
        for g, w in zip(got[:3], want[:3]):
            assert g == pytest.approx(w, rel=1e-10, abs=1e-6)
        for g, w in zip(got[3:], want[3:]):
            assert g == pytest.approx(w, rel=1e-8, abs=1e-6)


def test_full_window_uses_every_state_whatever_the_epoch():
    epochs, states = wobbly_table(6, 21)
    for jd in (epochs[0] - 3.0, epochs[2] + 0.1, epochs[-1] + 2.0):
        got = un.spk_type13_record(epochs, states, 6, jd)
        want = hermite_reference(epochs, states, 6, jd)
        # degree 11 extrapolated days away: both sides lose digits the same way
        assert got == pytest.approx(want, rel=1e-7)


def test_window_of_one_moves_the_chosen_state_along_its_velocity():
    epochs = [J2000 + 1.0, J2000 + 2.0, J2000 + 4.0]
    states = [[10.0, 20.0, 30.0], [0.0, 1.0, 2.0], [5.0, 5.0, 5.0], [1.0, 2.0, 3.0], [-1.0, 0.0, 1.0], [0.5, 0.5, 0.5]]
    column = lambda i: [row[i] for row in states]  # noqa: E731
    # exactly on an epoch: that state, velocity per day
    assert un.spk_type13_record(epochs, states, 1, J2000 + 2.0) == column(1)[:3] + [v * DAY_S for v in column(1)[3:]]
    # between epochs: the first state not earlier, moved along a straight line
    dt = -0.5 * DAY_S
    got = un.spk_type13_record(epochs, states, 1, J2000 + 1.5)
    want = [p + v * dt for p, v in zip(column(1)[:3], column(1)[3:])]
    assert got[:3] == pytest.approx(want, rel=1e-15)
    # beyond the table: the last state
    got = un.spk_type13_record(epochs, states, 1, J2000 + 6.0)
    want = [p + v * 2.0 * DAY_S for p, v in zip(column(2)[:3], column(2)[3:])]
    assert got[:3] == pytest.approx(want, rel=1e-15)


def test_cubic_motion_is_reproduced_by_any_window_of_two_or_more():
    epochs = [J2000 + d for d in (0.0, 0.6, 1.1, 2.0, 2.9, 4.0)]
    t = np.array([(e - J2000) * DAY_S for e in epochs])
    c = [3.0e5, -2.0, 1.0e-5, -3.0e-11]
    pos = sum(ck * t**k for k, ck in enumerate(c))
    vel = sum(k * ck * t ** (k - 1) for k, ck in enumerate(c) if k)
    states = [pos.tolist(), (2 * pos).tolist(), (-pos).tolist(), vel.tolist(), (2 * vel).tolist(), (-vel).tolist()]
    for window in (2, 3, 6):
        for jd in (J2000 + 0.3, J2000 + 2.5, J2000 + 4.5):
            x = (jd - J2000) * DAY_S
            p = sum(ck * x**k for k, ck in enumerate(c))
            v = sum(k * ck * x ** (k - 1) for k, ck in enumerate(c) if k) * DAY_S
            got = un.spk_type13_record(epochs, states, window, jd)
            assert got == pytest.approx([p, 2 * p, -p, v, 2 * v, -v], rel=1e-9)


def table_with(count=3, **change):
    epochs = [J2000 + i for i in range(count)]
    states = [[float(k * 10 + i) for i in range(count)] for k in range(6)]
    if "epoch" in change:
        i, value = change["epoch"]
        epochs[i] = value
    if "state" in change:
        k, i, value = change["state"]
        states[k][i] = value
    return epochs, states


EPOCHS_INCREASING = "spk_type13_record: epochs must be finite and strictly increasing"
FINITE_EPOCH_AND_WINDOW = "SPK type-13 interpolation requires a finite epoch and a window in [1, state_count]"


@pytest.mark.parametrize(
    "epochs, states, window, jd, message",
    [
        (*table_with(), 0, J2000, "spk_type13_record: window must be in [1, epoch_count]"),
        (*table_with(), 4, J2000, "spk_type13_record: window must be in [1, epoch_count]"),
        (*table_with(epoch=(2, J2000 + 1)), 2, J2000, EPOCHS_INCREASING),
        (*table_with(epoch=(0, math.nan)), 2, J2000, EPOCHS_INCREASING),
        (*table_with(epoch=(2, math.inf)), 2, J2000, EPOCHS_INCREASING),
        (*table_with(state=(4, 1, math.nan)), 2, J2000, "spk_type13_record: states must be finite"),
        (*table_with(state=(0, 2, -math.inf)), 2, J2000, "spk_type13_record: states must be finite"),
        (*table_with(), 2, math.nan, FINITE_EPOCH_AND_WINDOW),
        (*table_with(), 2, math.inf, FINITE_EPOCH_AND_WINDOW),
        (table_with()[0], table_with()[1][:5], 2, J2000, "Type13 states must have shape (6, epoch_count)"),
        (table_with()[0][:2], table_with()[1], 2, J2000, "Type13 states must have shape (6, epoch_count)"),
    ],
)
def test_type13_record_errors(epochs, states, window, jd, message):
    with pytest.raises(ValueError) as info:
        un.spk_type13_record(epochs, states, window, jd)
    assert str(info.value) == message


def test_type13_negative_window_is_refused_by_conversion():
    with pytest.raises(TypeError):
        un.spk_type13_record(*table_with(), -1, J2000)


# --- Array inputs ------------------------------------------------------------------


def array_variants(values):
    """The same numbers as numpy arrays of several layouts and dtypes."""
    a = np.array(values, dtype=float)
    wide = np.zeros(a.shape[:-1] + (2 * a.shape[-1],))
    wide[..., ::2] = a
    return {
        "float64": a,
        "fortran": np.asfortranarray(a),
        "strided": wide[..., ::2],
        "big-endian": a.astype(">f8"),
        "float32-exact": a.astype(np.float32) if np.array_equal(a.astype(np.float32), a) else a,
        "int64": a.astype(np.int64) if np.array_equal(a.astype(np.int64), a) else a,
    }


@pytest.mark.parametrize("layout", ["float64", "fortran", "strided", "big-endian", "float32-exact", "int64"])
def test_array_arguments_give_the_results_of_nested_lists(layout):
    cube = [[[1.0, -2.0, 3.0], [4.0, 5.0, -6.0], [7.0, 8.0, 9.0]], [[0.5, 1.5, 2.5], [3.0, 2.0, 1.0], [1.0, 1.0, 1.0]]]
    record = cube[1]
    coeffs = [1.0, 2.0, 3.0, 4.0]
    assert un.spk_chebyshev_record(array_variants(record)[layout], 0.3) == un.spk_chebyshev_record(record, 0.3)
    assert un.spk_chebyshev_series_record(array_variants(cube)[layout], 1, -0.4) == un.spk_chebyshev_series_record(
        cube, 1, -0.4
    )
    assert un.horner(array_variants(coeffs)[layout], 1.5) == un.horner(coeffs, 1.5)
    indices, s, scales = [1, 0, 1], [0.1, -0.9, 1.0], [2.0, 3.0, 4.0]
    as_lists = un.spk_chebyshev_series_bulk_evaluate(cube, indices, s, scales, True)
    as_arrays = un.spk_chebyshev_series_bulk_evaluate(
        array_variants(cube)[layout], np.array(indices), array_variants(s)[layout], array_variants(scales)[layout], True
    )
    assert as_arrays == as_lists


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: un.horner(np.zeros(0), 1.0), "Horner coefficients cannot be empty"),
        (lambda: un.spk_chebyshev_record(np.zeros((0, 3)), 0.0), "Evaluator coefficients cannot be empty"),
        (lambda: un.spk_chebyshev_record(np.zeros((3, 0)), 0.0), "Evaluator coefficients rows cannot be empty"),
        (
            lambda: un.spk_chebyshev_series_record(np.zeros((0, 3, 2)), 0, 0.0),
            "Series evaluator coefficients cannot be empty",
        ),
        (
            lambda: un.spk_chebyshev_series_record(np.zeros((2, 0, 2)), 0, 0.0),
            "Series evaluator coefficients inner dimensions cannot be empty",
        ),
        (
            lambda: un.spk_chebyshev_series_record(np.zeros((2, 3, 0)), 0, 0.0),
            "Series evaluator coefficients innermost dimension cannot be empty",
        ),
        (
            lambda: un.spk_chebyshev_series_bulk_evaluate(
                np.ones((1, 3, 2)), np.zeros(0, dtype=np.int64), [0.0], [1.0], False
            ),
            "Bulk evaluator record indices cannot be empty",
        ),
    ],
)
def test_empty_arrays_fail_like_empty_lists(call, message):
    with pytest.raises(RuntimeError) as info:
        call()
    assert str(info.value) == message


def test_arrays_of_the_wrong_rank_take_the_element_walk():
    # a matrix where a vector is expected: its rows are not numbers
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type"):
        un.horner(np.ones((2, 2)), 1.0)
    # array.array and memoryview export doubles too
    import array

    assert un.horner(array.array("d", [1, 2, 3]), 2.0) == 17.0
    assert un.horner(memoryview(array.array("d", [1, 2, 3])), 2.0) == 17.0
    assert un.horner(b"\x01\x02", 2.0) == 5.0  # bytes: a sequence of ints


@pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")
def test_array_subclasses_with_their_own_indexing_take_the_element_walk():
    # numpy.matrix rows are 1 x n matrices: the walk sees one column per row
    matrix = np.matrix([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]])
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type"):
        un.spk_chebyshev_record(matrix, 0.5)


INDEX_CONTAINERS = {
    "int64": lambda v: np.array(v, dtype=np.int64),
    "strided-int64": lambda v: np.repeat(np.array(v, dtype=np.int64), 2)[::2],
    "big-endian-int64": lambda v: np.array(v, dtype=">i8"),
    "int32": lambda v: np.array(v, dtype=np.int32),
    "uint64": lambda v: np.array(v, dtype=np.uint64),
    "array.array-q": lambda v: array.array("q", v),
    "memoryview-q": lambda v: memoryview(array.array("q", v)),
    "tuple": tuple,
}


@pytest.mark.parametrize("container", list(INDEX_CONTAINERS))
def test_record_indices_from_any_integer_container_give_the_results_of_a_list(container):
    cube = series(np.random.default_rng(11), 3, 3, 4)
    indices, s, scales = [2, 0, 1, 1], [0.1, -0.9, 1.0, 0.3], [2.0, 3.0, 4.0, 5.0]
    expected = un.spk_chebyshev_series_bulk_evaluate(cube, indices, s, scales, True)
    indices_in = INDEX_CONTAINERS[container](indices)
    assert un.spk_chebyshev_series_bulk_evaluate(cube, indices_in, s, scales, True) == expected


@pytest.mark.parametrize(
    "indices",
    [np.array([0.0, 1.0]), array.array("d", [0.0, 1.0])],
    ids=["float64-array", "array.array-d"],
)
def test_record_indices_that_are_floats_fail_the_integer_cast(indices):
    cube = series(np.random.default_rng(12), 2, 3, 4)
    with pytest.raises(RuntimeError, match="^Unable to cast Python instance of type"):
        un.spk_chebyshev_series_bulk_evaluate(cube, indices, [0.0, 0.1], [1.0, 1.0], False)
