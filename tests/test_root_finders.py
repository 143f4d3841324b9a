"""Root finders, minimiser, grid scans and light time: scipy.optimize, closed forms and
evaluation counts. Abscissae are read as days, so tolerances are in time units."""

import math

import pytest
from scipy import optimize

import _ulvex_native as un

from support.units import MICROSECOND, MILLISECOND

LIGHT_TIME_DAYS_PER_AU = 0.005775518331436996
GOLDEN = 0.3819660112501051


class Counted:
    """Wraps a scalar function and records every abscissa it is called at."""

    def __init__(self, f):
        self.f = f
        self.calls = []

    def __call__(self, x):
        self.calls.append(x)
        return self.f(x)


SMOOTH_ROOTS = [
    pytest.param(lambda x: x * x - 2.0, 0.0, 2.0, id="sqrt2"),
    pytest.param(lambda x: math.cos(x) - x, 0.0, 1.0, id="dottie"),
    pytest.param(lambda x: x**3 - 2.0 * x - 5.0, 2.0, 3.0, id="wallis-cubic"),
    pytest.param(lambda x: math.exp(x) - 3.0, -1.0, 4.0, id="ln3"),
    pytest.param(lambda x: math.sin(x), 4.0, 2.0, id="pi-reversed-bracket"),
    pytest.param(lambda x: math.atan(x - 0.3), -50.0, 60.0, id="flat-wide-bracket"),
]


# ---------------------------------------------------------------- brent_root


@pytest.mark.parametrize("f, a, b", SMOOTH_ROOTS)
def test_brent_root_matches_scipy_brentq(f, a, b):
    expected = optimize.brentq(f, min(a, b), max(a, b), xtol=1e-15)
    counted = Counted(f)
    root = un.brent_root(counted, a, b)
    assert root == pytest.approx(expected, abs=MICROSECOND)
    assert len(counted.calls) < 102


@pytest.mark.parametrize("max_iter", [0, 1, 2, 3, 7])
def test_brent_root_evaluates_twice_plus_once_per_iteration(max_iter):
    f = Counted(lambda x: math.atan(x - 0.3))
    un.brent_root(f, -50.0, 60.0, tol=1e-300, max_iter=max_iter)
    assert f.calls[:2] == [-50.0, 60.0]
    assert len(f.calls) == 2 + max_iter


def test_brent_root_tolerance_is_a_function_tolerance():
    coarse = Counted(lambda x: x * x - 2.0)
    fine = Counted(lambda x: x * x - 2.0)
    loose = un.brent_root(coarse, 0.0, 2.0, tol=1e-4)
    tight = un.brent_root(fine, 0.0, 2.0, tol=1e-14)
    assert abs(loose * loose - 2.0) < 1e-4
    assert abs(tight * tight - 2.0) < 1e-14
    assert len(coarse.calls) < len(fine.calls) < 102


@pytest.mark.parametrize(
    "a, b, expected",
    [
        (-1.0, 2.0, -1.0),  # |f(a)| smaller: a becomes the best point
        (-3.0, 2.0, 2.0),
        (-1.0, 1.0, 1.0),  # tie keeps b
        (1.0, -1.0, -1.0),  # tie keeps b, whichever way round
    ],
    ids=["a-smaller", "b-smaller", "tie-keeps-b", "tie-reversed"],
)
def test_brent_root_without_iterations_returns_best_end(a, b, expected):
    assert un.brent_root(lambda x: x, a, b, max_iter=0) == expected


@pytest.mark.parametrize("tol", [1e-300, 1e-12, 0.5])
@pytest.mark.parametrize(
    "a, b, zero",
    [(0.0, 5.0, 0.0), (-5.0, 0.0, 0.0), (2.0, 7.0, 7.0)],
    ids=["zero-at-a", "zero-at-b", "zero-at-b-positive-side"],
)
def test_brent_root_exact_zero_end_returned_at_once(a, b, zero, tol):
    f = Counted(lambda x: (x - zero) * (x + 11.0))
    assert un.brent_root(f, a, b, tol=tol) == zero
    assert len(f.calls) == 2


def test_brent_root_same_sign_ends_raise_even_with_roots_inside():
    f = Counted(lambda x: (x - 1.0) * (x - 2.0))
    with pytest.raises(RuntimeError, match=r"^brent_root: root not bracketed$"):
        un.brent_root(f, 0.0, 3.0)
    assert f.calls == [0.0, 3.0]


def test_brent_root_survives_equal_end_values_of_opposite_secant():
    # f(a) == f(c) forces the secant on the first step; a zero-width secant denominator
    # must fall back to bisection rather than return NaN.
    root = un.brent_root(lambda x: -1.0 if x < 0.25 else 1.0, 0.0, 1.0, tol=1e-9)
    assert root == pytest.approx(0.25, abs=1e-8)


# ---------------------------------------------------------------- brent_minimize

SMOOTH_MINIMA = [
    pytest.param(lambda x: (x - 1.0) ** 2, 0.0, 3.0, 1.0, id="parabola"),
    pytest.param(math.cos, 2.0, 5.0, math.pi, id="cos-pi"),
    pytest.param(lambda x: x**4 - 3.0 * x, 0.0, 2.0, 0.75 ** (1.0 / 3.0), id="quartic"),
    pytest.param(lambda x: math.exp(x) - 2.0 * x, -1.0, 2.0, math.log(2.0), id="exp-ln2"),
    pytest.param(lambda x: abs(x - 0.123), -1.0, 1.0, 0.123, id="kink"),
]


@pytest.mark.parametrize("f, a, b, closed_form", SMOOTH_MINIMA)
def test_brent_minimize_matches_scipy_bounded(f, a, b, closed_form):
    ref = optimize.minimize_scalar(f, bounds=(a, b), method="bounded", options={"xatol": 1e-12})
    counted = Counted(f)
    x = un.brent_minimize(counted, a, b)
    assert x == pytest.approx(ref.x, abs=10 * MILLISECOND)
    assert x == pytest.approx(closed_form, abs=10 * MILLISECOND)
    assert a <= x <= b
    assert len(counted.calls) <= 101


@pytest.mark.parametrize("max_iter", [0, 1, 4])
def test_brent_minimize_evaluates_once_plus_once_per_iteration(max_iter):
    f = Counted(lambda x: (x - 1.0) ** 2)
    x = un.brent_minimize(f, 0.0, 3.0, tol=1e-300, max_iter=max_iter)
    assert f.calls[0] == 0.0 + GOLDEN * 3.0
    assert len(f.calls) == 1 + max_iter
    if max_iter == 0:
        assert x == GOLDEN * 3.0


def test_brent_minimize_reversed_interval_returns_first_golden_point():
    f = Counted(lambda x: (x - 1.0) ** 2)
    assert un.brent_minimize(f, 3.0, 0.0) == 3.0 + GOLDEN * (0.0 - 3.0)
    assert len(f.calls) == 1


def test_brent_minimize_never_steps_outside_the_interval():
    f = Counted(lambda x: x)  # minimum at the left end
    x = un.brent_minimize(f, 2.0, 5.0, tol=1e-10)
    assert x == pytest.approx(2.0, abs=1e-8)
    assert all(2.0 <= u <= 5.0 for u in f.calls)


# ---------------------------------------------------------------- newton_safe


@pytest.mark.parametrize(
    "f, df, a, b",
    [
        pytest.param(lambda x: x * x - 2.0, lambda x: 2.0 * x, 0.0, 2.0, id="sqrt2"),
        pytest.param(lambda x: math.cos(x) - x, lambda x: -math.sin(x) - 1.0, 0.0, 1.0, id="dottie"),
        pytest.param(
            lambda x: math.atan(x - 0.3),
            lambda x: 1.0 / (1.0 + (x - 0.3) ** 2),
            -50.0,
            60.0,
            id="newton-overshoot-needs-bisection",
        ),
        pytest.param(lambda x: x**3 - 2.0 * x - 5.0, lambda x: 3.0 * x * x - 2.0, 2.0, 3.0, id="wallis-cubic"),
    ],
)
def test_newton_safe_matches_scipy(f, df, a, b):
    expected = optimize.brentq(f, a, b, xtol=1e-15)
    assert un.newton_safe(f, df, a, b) == pytest.approx(expected, abs=MICROSECOND)


def test_newton_safe_evaluates_ends_then_midpoint():
    f = Counted(lambda x: x - 0.3)
    un.newton_safe(f, lambda x: 1.0, 0.0, 2.0, max_iter=0)
    assert f.calls == [0.0, 2.0, 1.0]


@pytest.mark.parametrize(
    "f, a, b, expected",
    [
        pytest.param(lambda x: x * x, 0.0, 3.0, 0.0, id="a-below-tol"),
        pytest.param(lambda x: (x - 3.0) ** 2, 0.0, 3.0, 3.0, id="b-below-tol"),
        pytest.param(lambda x: (x - 1.5) ** 2, 0.0, 3.0, 1.5, id="midpoint-below-tol"),
    ],
)
def test_newton_safe_small_values_win_before_the_bracket_check(f, a, b, expected):
    # Every one of these has f(a), f(b) of the same sign.
    assert un.newton_safe(f, lambda x: 1.0, a, b) == expected


def test_newton_safe_same_sign_ends_raise():
    with pytest.raises(RuntimeError, match=r"^newton_safe: root not bracketed$"):
        un.newton_safe(lambda x: x * x + 1.0, lambda x: 2.0 * x, -1.0, 2.0)


def test_newton_safe_without_iterations_returns_midpoint():
    assert un.newton_safe(lambda x: x - 0.3, lambda x: 1.0, 0.0, 2.0, max_iter=0) == 1.0


# ---------------------------------------------------------------- grid scans


def test_find_roots_of_sine_are_multiples_of_pi():
    roots = un.find_roots(math.sin, 0.5, 10.0, 0.7)
    assert roots == pytest.approx([math.pi, 2 * math.pi, 3 * math.pi], abs=MICROSECOND)


def test_find_roots_grid_ends_exactly_at_b():
    f = Counted(lambda x: 1.0 + x * x)
    assert un.find_roots(f, 0.0, 1.0, 0.3) == []
    assert f.calls == [0.0, 0.3, 0.6, 0.8999999999999999, 1.0]


def test_find_roots_empty_interval_only_samples_a():
    f = Counted(math.sin)
    assert un.find_roots(f, 2.0, 1.0, 0.1) == []
    assert f.calls == [2.0]


def test_find_roots_zero_sample_brackets_on_both_sides():
    assert un.find_roots(lambda x: x, -1.0, 1.0, 0.5) == [0.0, 0.0]


def test_find_roots_uses_callers_tolerance():
    coarse = un.find_roots(lambda x: x - 0.123456, 0.0, 1.0, 0.25, tol=1e-3)
    assert len(coarse) == 1 and abs(coarse[0] - 0.123456) < 1e-3


def test_find_extrema_closed_form_maximum():
    assert un.find_extrema(lambda t: -((t - 1.0) ** 2), 0.0, 2.0, 0.5) == pytest.approx([1.0], abs=MILLISECOND)


def test_find_extrema_of_cosine_alternate_min_and_max():
    extrema = un.find_extrema(math.cos, 0.0, 10.0, 0.3)
    assert extrema == pytest.approx([math.pi, 2 * math.pi, 3 * math.pi], abs=10 * MILLISECOND)


@pytest.mark.parametrize(
    "a, b, dt",
    [(0.0, 0.99, 0.5), (0.0, 0.0, 0.1), (1.0, 0.0, 0.1)],
    ids=["shorter-than-two-steps", "empty", "reversed"],
)
def test_find_extrema_short_interval_evaluates_nothing(a, b, dt):
    f = Counted(math.cos)
    assert un.find_extrema(f, a, b, dt) == []
    assert f.calls == []


@pytest.mark.parametrize(
    "f",
    [
        pytest.param(lambda t: 1.0, id="constant"),
        pytest.param(lambda t: -((t - 2.1) ** 2), id="peak-in-unexamined-tail"),
        pytest.param(lambda t: max(abs(t - 0.75) - 0.25, 0.0), id="flat-pair-of-samples"),
    ],
)
def test_find_extrema_only_strict_sample_extrema(f):
    assert un.find_extrema(f, 0.0, 2.2, 0.5) == []


@pytest.mark.parametrize("scan", [un.find_roots, un.find_extrema], ids=["find_roots", "find_extrema"])
@pytest.mark.parametrize("dt", [0.0, -0.5, math.nan, math.inf, -math.inf])
def test_scans_reject_bad_step_before_sampling(scan, dt):
    f = Counted(math.sin)
    with pytest.raises(ValueError, match=r"^dt must be positive and finite$"):
        scan(f, 0.0, 10.0, dt)
    assert f.calls == []


@pytest.mark.parametrize("scan", [un.find_roots, un.find_extrema], ids=["find_roots", "find_extrema"])
@pytest.mark.parametrize("a, b", [(0.0, math.inf), (-math.inf, 0.0), (math.nan, 1.0), (0.0, math.nan)])
def test_scans_reject_unbounded_interval(scan, a, b):
    f = Counted(math.sin)
    with pytest.raises(ValueError, match=r"^a and b must be finite$"):
        scan(f, a, b, 0.5)
    assert f.calls == []


@pytest.mark.parametrize("scan", [un.find_roots, un.find_extrema], ids=["find_roots", "find_extrema"])
def test_scans_reject_step_lost_in_rounding(scan):
    # 1e-10 d is below half an ulp of a Julian date: the grid would never move.
    with pytest.raises(ValueError, match=r"^dt is too small to advance the grid at this epoch$"):
        scan(lambda t: 1.0, 2451545.0, 2451546.0, 1e-10)


# ---------------------------------------------------------------- light time


def test_light_time_constant_distance_converges_in_two_evaluations():
    calls = []

    def target(t):
        calls.append(t)
        return un.Vec3(1.0, 2.0, 3.0)

    tau = un.solve_light_time(target, un.Vec3(1.0, 2.0, 2.0), 2451545.0)
    assert tau == LIGHT_TIME_DAYS_PER_AU
    assert calls == [2451545.0, 2451545.0 - LIGHT_TIME_DAYS_PER_AU]


def test_light_time_receding_target_closed_form():
    # Target at x = d0 + v t seen from the origin: tau = c (d0 + v t_obs) / (1 + c v).
    d0, v, t_obs = 5.2, 0.01, 3.0
    c = LIGHT_TIME_DAYS_PER_AU
    expected = c * (d0 + v * t_obs) / (1.0 + c * v)
    tau = un.solve_light_time(lambda t: un.Vec3(d0 + v * t, 0.0, 0.0), un.Vec3(0.0, 0.0, 0.0), t_obs, tol=1e-16)
    assert tau == pytest.approx(expected, abs=MICROSECOND * 1e-3)


def test_light_time_without_iterations_returns_initial_tau():
    def target(t):
        raise AssertionError("must not be evaluated")

    assert un.solve_light_time(target, un.Vec3(0.0, 0.0, 0.0), 10.0, initial_tau=0.25, max_iter=0) == 0.25


def test_light_time_out_of_iterations_returns_last_estimate():
    # The target jumps with every call, so the iteration never settles.
    step = iter(range(1, 100))
    tau = un.solve_light_time(lambda t: un.Vec3(float(next(step)), 0.0, 0.0), un.Vec3(0.0, 0.0, 0.0), 0.0, max_iter=3)
    assert tau == 3.0 * LIGHT_TIME_DAYS_PER_AU


def test_light_time_rejects_non_vector_result():
    with pytest.raises(RuntimeError, match=r"^Unable to cast Python instance of type"):
        un.solve_light_time(lambda t: [1.0, 0.0, 0.0], un.Vec3(0.0, 0.0, 0.0), 0.0)


# ---------------------------------------------------------------- Python callables


class CallableFailure(Exception):
    pass


def raise_inside(x):
    raise CallableFailure(x)


CALLS_WITH_FAILING_CALLABLE = [
    pytest.param(lambda f: un.brent_root(f, 0.0, 1.0), id="brent_root"),
    pytest.param(lambda f: un.brent_minimize(f, 0.0, 1.0), id="brent_minimize"),
    pytest.param(lambda f: un.newton_safe(f, lambda x: 1.0, 0.0, 1.0), id="newton_safe-f"),
    pytest.param(lambda f: un.newton_safe(lambda x: x - 0.3, f, 0.0, 1.0), id="newton_safe-df"),
    pytest.param(lambda f: un.find_roots(f, 0.0, 1.0, 0.1), id="find_roots"),
    pytest.param(lambda f: un.find_extrema(f, 0.0, 1.0, 0.1), id="find_extrema"),
    pytest.param(lambda f: un.solve_light_time(f, un.Vec3(0.0, 0.0, 0.0), 1.0), id="solve_light_time"),
]


@pytest.mark.parametrize("call", CALLS_WITH_FAILING_CALLABLE)
def test_python_exception_inside_callable_passes_through(call):
    with pytest.raises(CallableFailure):
        call(raise_inside)


def test_python_exception_raised_late_in_refinement_passes_through():
    # Fails only inside the Brent refinement that find_roots starts, not during the grid scan.
    grid = {0.0, 0.5, 1.0}

    def f(x):
        if x not in grid:
            raise KeyError(x)
        return x - 0.3

    with pytest.raises(KeyError):
        un.find_roots(f, 0.0, 1.0, 0.5, tol=1e-15)


@pytest.mark.parametrize("result", ["0.5", None, [0.5]], ids=["str", "None", "list"])
def test_non_numeric_callable_result_is_a_cast_error(result):
    with pytest.raises(RuntimeError, match=r"^Unable to cast Python instance of type"):
        un.brent_root(lambda x: result, 0.0, 1.0)


def test_numeric_protocol_results_are_accepted():
    class Index:
        def __init__(self, v):
            self.v = v

        def __index__(self):
            return self.v

    assert un.brent_root(lambda x: Index(0) if x == 0.0 else Index(1), 0.0, 1.0) == 0.0
    assert un.brent_root(lambda x: x > 0.5, 0.0, 1.0, max_iter=0) == 0.0


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda: un.brent_root(None, 0.0, 1.0), id="brent_root"),
        pytest.param(lambda: un.find_roots(None, 0.0, 1.0, 0.1), id="find_roots"),
        pytest.param(lambda: un.newton_safe(math.sin, None, 0.0, 1.0), id="newton_safe-df"),
        pytest.param(lambda: un.solve_light_time(None, un.Vec3(0.0, 0.0, 0.0), 1.0), id="solve_light_time"),
        pytest.param(lambda: un.brent_root(math.sin, 0.0, 1.0, max_iter=1.5), id="float-max_iter"),
    ],
)
def test_bad_argument_kinds_are_type_errors(call):
    with pytest.raises(TypeError):
        call()


def test_keyword_arguments():
    assert un.brent_root(f=lambda x: x - 0.25, a=0.0, b=1.0, tol=1e-14, max_iter=50) == pytest.approx(0.25)
    assert un.find_extrema(f=math.cos, a=2.0, b=4.0, dt=0.5, tol=1e-10) == pytest.approx([math.pi], abs=1e-6)
    assert (
        un.solve_light_time(
            target_ephemeris=lambda t: un.Vec3(2.0, 0.0, 0.0),
            observer_pos=un.Vec3(0.0, 0.0, 0.0),
            t_obs=0.0,
            initial_tau=0.0,
            tol=1e-12,
            max_iter=10,
        )
        == 2.0 * LIGHT_TIME_DAYS_PER_AU
    )
