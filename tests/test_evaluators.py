"""Evaluators built from payloads (ChebyshevEvaluator, Type13Evaluator) against numpy and
the kernel handle, and the composites against numpy arithmetic on their operands' states."""

import math

import numpy as np
import pytest
from numpy.polynomial import chebyshev as npcheb

import _ulvex_native as native

from support.units import KM

J2000 = 2451545.0
DAY = 86400.0


def chebyshev_payload(rng, records, components, count):
    """Coefficients [records, components, count], highest degree first, decaying with degree."""
    ascending = rng.normal(size=(records, components, count)) * 1.0e4 / (1.0 + np.arange(count)) ** 2
    return ascending, ascending[..., ::-1]


def type13_table(rng, count):
    epochs = J2000 + np.cumsum(rng.uniform(0.5, 1.5, size=count))
    states = rng.normal(size=(6, count)) * np.array([[1e6], [1e6], [1e6], [1.0], [1.0], [1.0]])
    return epochs, states


@pytest.fixture
def operands():
    rng = np.random.default_rng(11)
    _, desc6 = chebyshev_payload(rng, 4, 6, 9)
    _, desc3 = chebyshev_payload(rng, 4, 3, 7)
    epochs, states = type13_table(rng, 30)
    six = native.ChebyshevEvaluator(0.0, 5 * DAY, 4, 6, 9, desc6.ravel().tolist())
    three = native.ChebyshevEvaluator(-DAY, 6 * DAY, 4, 3, 7, desc3.ravel().tolist())
    hermite = native.Type13Evaluator(epochs.tolist(), states.ravel().tolist(), 4)
    return six, three, hermite


# Payload evaluators ----------------------------------------------------------


@pytest.mark.parametrize("components", [1, 3, 6])
def test_chebyshev_evaluator_against_numpy_chebval(components):
    rng = np.random.default_rng(components)
    records, count, init, intlen = 5, 8, 1234.5, 4 * DAY
    ascending, descending = chebyshev_payload(rng, records, components, count)
    ev = native.ChebyshevEvaluator(init, intlen, records, components, count, descending.ravel().tolist())
    # One double resolves the date to ~40 microseconds: stay that far inside the coverage.
    for t_seconds in np.linspace(init + 1.0, init + records * intlen - 1.0, 97):
        t = J2000 + t_seconds / DAY
        d = (t - J2000) * DAY - init
        r = min(int(d // intlen), records - 1)
        s = (d - r * intlen) / intlen * 2.0 - 1.0
        expected = [npcheb.chebval(s, ascending[r, j]) for j in range(components)]
        state = ev.evaluate(t)
        np.testing.assert_allclose(state[:components], expected, rtol=1e-13, atol=1e-9 * KM)
        # Slots the payload does not fill read 0; a six-component payload's rates are
        # its own components 3-5, never derivatives.
        assert state[components:] == [0.0] * (6 - components)


def test_chebyshev_evaluator_coverage_ends():
    ev = native.ChebyshevEvaluator(
        0.0, DAY, 2, 3, 2, [1.0, 10.0, 2.0, 20.0, 3.0, 30.0, 4.0, 40.0, 5.0, 50.0, 6.0, 60.0]
    )
    # The end of the last record belongs to it (s = 1), its start to the first (s = -1).
    assert ev.evaluate(J2000 + 2.0) == [44.0, 55.0, 66.0, 0.0, 0.0, 0.0]
    assert ev.evaluate(J2000) == [9.0, 18.0, 27.0, 0.0, 0.0, 0.0]
    for outside in (J2000 + 2.0 + 1.0 / DAY, J2000 - 1.0 / DAY):
        with pytest.raises(ValueError) as exc:
            ev.evaluate(outside)
        assert str(exc.value) == "ChebyshevEvaluator epoch is outside payload coverage"


def test_payload_readers_feed_the_evaluators_as_flattened(shared_data, de421_path):
    handle = native.open_spk_kernel(de421_path)
    d = handle.catalog()["summaries"][2]["descriptor"]
    payload = native.read_spk_chebyshev_segment_payload(de421_path, d[6], d[7], True, d[5])
    flat = [c for record in payload["coefficients"] for row in record for c in row]
    ev = native.ChebyshevEvaluator(
        payload["init"],
        payload["intlen"],
        payload["record_count"],
        payload["component_count"],
        payload["coefficient_count"],
        flat,
    )
    segment = handle.load_segment_evaluator(d[6], d[7], d[5])
    for jd in np.linspace(2415100.0, 2469700.0, 50):
        assert ev.evaluate(float(jd))[:3] == segment.position(float(jd))

    path = str(shared_data / "spk" / "example1spk_seg13.bsp")
    handle = native.open_spk_kernel(path)
    for s in handle.catalog()["summaries"]:
        d = s["descriptor"]
        payload = native.read_spk_type13_segment_payload(path, d[6], d[7], handle.catalog()["little_endian"])
        ev = native.Type13Evaluator(
            list(payload["epochs_jd"]), [v for row in payload["states"] for v in row], payload["window_size"]
        )
        segment = handle.load_segment_evaluator(d[6], d[7], 13)
        for jd in np.linspace(J2000 + d[0] / DAY, J2000 + d[1] / DAY, 25):
            assert ev.evaluate(float(jd)) == segment.evaluate(float(jd))


def test_type13_evaluator_matches_spk_type13_record(operands):
    rng = np.random.default_rng(5)
    epochs, states = type13_table(rng, 12)
    for window in (1, 2, 5, 12):
        ev = native.Type13Evaluator(epochs.tolist(), states.ravel().tolist(), window)
        for jd in (epochs[0] - 1.0, epochs[3], (epochs[4] + epochs[5]) / 2, epochs[-1] + 0.5):
            assert ev.evaluate(float(jd)) == native.spk_type13_record(
                epochs.tolist(), states.tolist(), window, float(jd)
            )


def test_lagrange_evaluator_is_the_type13_class():
    assert native.LagrangeEvaluator is native.Type13Evaluator
    ev = native.LagrangeEvaluator([J2000, J2000 + 1.0], [0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0], 2)
    assert isinstance(ev, native.Type13Evaluator)


# Composites ----------------------------------------------------------------

EPOCHS = [J2000 + 0.3, J2000 + 5.25, J2000 + 11.0, J2000 + 19.9]


def states(ev, epochs=EPOCHS):
    return np.array([ev.evaluate(t) for t in epochs])


def test_composites_against_numpy_arithmetic(operands):
    six, three, hermite = operands
    cases = [
        (native.RelativeEvaluator(six, hermite), states(six) - states(hermite)),
        (native.RelativeEvaluator(hermite, three), states(hermite) - states(three)),
        (native.SumEvaluator(three, hermite), states(three) + states(hermite)),
        (native.NegateEvaluator(six), -states(six)),
        (
            native.RelativeEvaluator(native.SumEvaluator(six, three), native.NegateEvaluator(hermite)),
            (states(six) + states(three)) - (-states(hermite)),
        ),
    ]
    for composite, expected in cases:
        np.testing.assert_array_equal(states(composite), expected)
        np.testing.assert_array_equal(np.array(composite.evaluate_batch(EPOCHS)), expected)


def series_chain_operands(components):
    """Chebyshev operands of one component count whose records, spans and degrees all
    differ (two coefficients is the shortest series, a padded walk's edge)."""
    rng = np.random.default_rng(29 + components)
    shapes = [(0.0, 5 * DAY, 4, 9), (-DAY, 3 * DAY, 8, 2), (-2 * DAY, 11 * DAY, 2, 14), (0.0, 2 * DAY, 11, 13)]
    return [
        native.ChebyshevEvaluator(
            init, intlen, n, components, k, chebyshev_payload(rng, n, components, k)[1].ravel().tolist()
        )
        for init, intlen, n, k in shapes
    ]


def twice_negated(ev):
    # The same values through operands that are not Chebyshev series: the
    # composites then evaluate operand by operand.
    return native.NegateEvaluator(native.NegateEvaluator(ev))


@pytest.mark.parametrize("components", [3, 4, 5, 6])
def test_composites_of_chebyshev_series_bit_for_bit(components):
    a, b, c, d = series_chain_operands(components)
    epochs = [J2000 + x for x in (0.0, 0.3, 2.0, 5.25, 9.99, 11.0, 15.0, 19.9, 20.0)]
    geocentric = native.RelativeEvaluator(native.SumEvaluator(a, b), native.SumEvaluator(c, d))
    expected = (states(a, epochs) + states(b, epochs)) - (states(c, epochs) + states(d, epochs))
    np.testing.assert_array_equal(states(geocentric, epochs), expected)
    np.testing.assert_array_equal(np.array(geocentric.evaluate_batch(epochs)), expected)
    # Positions alone (no velocities walked) against the operand-by-operand route.
    plain = native.RelativeEvaluator(
        native.SumEvaluator(twice_negated(a), twice_negated(b)), native.SumEvaluator(twice_negated(c), d)
    )
    origin = native.ChebyshevEvaluator(-1e12, 2e12, 1, 3, 1, [0.0, 0.0, 0.0])
    assert native.longitude_difference_batch(geocentric, plain, origin, epochs) == [0.0] * len(epochs)
    assert native.declination_batch(geocentric, origin, epochs) == native.declination_batch(plain, origin, epochs)
    deep = native.SumEvaluator(geocentric, native.RelativeEvaluator(d, native.SumEvaluator(a, c)))
    np.testing.assert_array_equal(
        states(deep, epochs), expected + (states(d, epochs) - (states(a, epochs) + states(c, epochs)))
    )
    with pytest.raises(ValueError, match="^ChebyshevEvaluator epoch is outside payload coverage$"):
        geocentric.evaluate(J2000 + 20.5)  # past the records of a and c


def test_relative_of_an_evaluator_with_itself_is_zero(operands):
    six, _, _ = operands
    assert native.RelativeEvaluator(six, six).evaluate(J2000 + 1.0) == [0.0] * 6


def test_tt_to_tdb_evaluates_its_raw_evaluator_at_tdb(operands):
    six, _, hermite = operands
    for raw in (six, hermite, native.NegateEvaluator(hermite)):
        ev = native.TtToTdbEvaluator(raw_tdb_evaluator=raw)
        for t in EPOCHS:
            assert ev.evaluate(t) == raw.evaluate(native.TtToTdbEvaluator.convert(t))


def test_composite_shares_operands_beyond_their_python_references():
    ev = native.ChebyshevEvaluator(0.0, DAY, 1, 3, 1, [1.0, 2.0, 3.0])
    composite = native.NegateEvaluator(native.SumEvaluator(ev, ev))
    del ev
    assert composite.evaluate(J2000 + 0.5) == [-2.0, -4.0, -6.0, -0.0, -0.0, -0.0]


def test_composite_over_spk_segments_gives_geocentric_moon(de421_path, de421_jpl):
    # Moon about the EMB minus Earth about the EMB: the geocentric Moon, as jplephem has it.
    handle = native.open_spk_kernel(de421_path)
    by_body = {(s["descriptor"][2], s["descriptor"][3]): s["descriptor"] for s in handle.catalog()["summaries"]}
    moon, earth = (handle.load_segment_evaluator(d[6], d[7], d[5]) for d in (by_body[301, 3], by_body[399, 3]))
    geocentric = native.RelativeEvaluator(moon, earth)
    for jd in (2451545.0, 2455197.5, 2460000.25):
        expected = de421_jpl[3, 301].compute(jd) - de421_jpl[3, 399].compute(jd)
        np.testing.assert_allclose(geocentric.evaluate(jd)[:3], expected, rtol=1e-15, atol=1e-9 * KM)


# Batches, finiteness and construction errors --------------------------------------


def test_evaluate_batch_empty_and_non_finite(operands):
    six, three, hermite = operands
    for ev in (six, native.RelativeEvaluator(six, three), native.TtToTdbEvaluator(hermite)):
        assert ev.evaluate_batch([]) == []
        assert ev.evaluate_batch((J2000 + 1.0, J2000 + 2)) == [ev.evaluate(J2000 + 1.0), ev.evaluate(J2000 + 2.0)]
        for bad in ([J2000 + 1.0, math.nan], [math.inf]):
            with pytest.raises(ValueError) as exc:
                ev.evaluate_batch(bad)
            assert str(exc.value) == "native evaluator epoch must be finite"
        with pytest.raises(ValueError) as exc:
            ev.evaluate(-math.inf)
        assert str(exc.value) == "native evaluator epoch must be finite"


def test_evaluate_arguments_are_positional_only(operands):
    six, _, _ = operands
    with pytest.raises(TypeError):
        six.evaluate(t=J2000)
    with pytest.raises(TypeError):
        six.evaluate_batch(epochs=[J2000])


def test_interface_has_no_constructor():
    with pytest.raises(TypeError):
        native.IEvaluator()

    class PythonEvaluator(native.IEvaluator):
        pass

    with pytest.raises(TypeError):
        PythonEvaluator()
    for cls in (
        native.ChebyshevEvaluator,
        native.Type13Evaluator,
        native.TtToTdbEvaluator,
        native.RelativeEvaluator,
        native.SumEvaluator,
        native.NegateEvaluator,
        native.SpkSegmentEvaluator,
    ):
        assert issubclass(cls, native.IEvaluator)


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda ev: native.TtToTdbEvaluator(None), "TtToTdbEvaluator requires a raw evaluator"),
        (lambda ev: native.NegateEvaluator(None), "NegateEvaluator requires a source evaluator"),
        (lambda ev: native.RelativeEvaluator(None, ev), "RelativeEvaluator requires two operand evaluators"),
        (lambda ev: native.RelativeEvaluator(ev, None), "RelativeEvaluator requires two operand evaluators"),
        (lambda ev: native.SumEvaluator(None, ev), "SumEvaluator requires two operand evaluators"),
        (lambda ev: native.SumEvaluator(ev, None), "SumEvaluator requires two operand evaluators"),
    ],
    ids=["tt-none", "negate-none", "relative-first", "relative-second", "sum-first", "sum-second"],
)
def test_missing_operand_is_refused(operands, make, message):
    with pytest.raises(ValueError) as exc:
        make(operands[0])
    assert str(exc.value) == message


@pytest.mark.parametrize(
    "args, message",
    [
        ((0.0, 0.0, 1, 3, 1, [1.0, 2.0, 3.0]), "init and interval must be finite with interval > 0"),
        ((math.nan, DAY, 1, 3, 1, [1.0, 2.0, 3.0]), "init and interval must be finite with interval > 0"),
        ((0.0, DAY, 1, 7, 1, [1.0] * 7), "component count exceeds the six-value result vessel"),
        ((0.0, DAY, 0, 3, 1, []), "invalid payload dimensions"),
        ((0.0, DAY, 2**40, 3, 2**30, [1.0]), "invalid payload dimensions"),
        ((0.0, DAY, 1, 3, 2, [1.0, 2.0, 3.0]), "coefficient payload size does not match dimensions"),
        ((0.0, DAY, 1, 3, 1, [1.0, math.inf, 3.0]), "coefficients must be finite"),
    ],
    ids=["zero-interval", "nan-init", "seven-components", "no-records", "product-overflow", "size", "non-finite"],
)
def test_chebyshev_evaluator_validation(args, message):
    with pytest.raises(ValueError) as exc:
        native.ChebyshevEvaluator(*args)
    assert str(exc.value) == "ChebyshevEvaluator: " + message


@pytest.mark.parametrize(
    "epochs, states, window, message",
    [
        ([J2000, J2000 + 1], [0.0] * 12, 3, "window must be in [1, epoch_count]"),
        ([J2000, J2000 + 1], [0.0] * 12, 0, "window must be in [1, epoch_count]"),
        ([], [], 1, "window must be in [1, epoch_count]"),
        ([J2000, J2000 + 1], [0.0] * 11, 2, "states must contain six rows per epoch"),
        ([J2000, J2000], [0.0] * 12, 2, "epochs must be finite and strictly increasing"),
        ([J2000, math.nan], [0.0] * 12, 2, "epochs must be finite and strictly increasing"),
        ([J2000, J2000 + 1], [0.0] * 11 + [math.nan], 2, "states must be finite"),
        (
            [J2000 + k for k in range(15)],
            [0.0] * 90,
            15,
            "window must not exceed 14 states (Hermite degree 27, the SPK type 13 maximum)",
        ),
        (
            [J2000 + k for k in range(40000)],
            [0.0] * 240000,
            40000,
            "window must not exceed 14 states (Hermite degree 27, the SPK type 13 maximum)",
        ),
    ],
    ids=[
        "window-too-large",
        "window-zero",
        "empty",
        "states-short",
        "equal-epochs",
        "nan-epoch",
        "nan-state",
        "window-above-degree-27",
        "window-of-40000",
    ],
)
def test_type13_evaluator_validation(epochs, states, window, message):
    with pytest.raises(ValueError) as exc:
        native.Type13Evaluator(epochs, states, window)
    assert str(exc.value) == "Type13Evaluator: " + message


def test_negative_counts_are_refused_by_conversion():
    with pytest.raises(TypeError):
        native.ChebyshevEvaluator(0.0, DAY, -1, 3, 1, [1.0, 2.0, 3.0])
    with pytest.raises(TypeError):
        native.Type13Evaluator([J2000], [0.0] * 6, -1)
