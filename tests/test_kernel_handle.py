"""Kernel handle and segment evaluators: states against CSPICE (spiceypy.spkgeo) and
jplephem on DE421 and on type 2, 3 and 13 kernels written by spiceypy; the segment
cache, the two-part Julian date, and the error table."""

import math

import numpy as np
import pytest
import spiceypy

import _ulvex_native as native

from support import daf_files
from support.spk_segments import quadratic_type2_segment
from support.units import KM

J2000 = 2451545.0


@pytest.fixture(scope="module")
def de421(de421_path, de421_jpl):
    """The session's DE421 (path, jplephem view), furnished to CSPICE for this module."""
    spiceypy.furnsh(de421_path)
    yield de421_path, de421_jpl
    spiceypy.unload(de421_path)


@pytest.fixture(scope="module")
def spiceypy_kernels(tmp_path_factory):
    directory = tmp_path_factory.mktemp("spiceypy_kernels")
    paths = daf_files.write_spiceypy_kernels(directory)
    for name in ("type2", "type3", "type13"):
        big = str(directory / f"{name}_big.bsp")
        daf_files.byteswap_daf(paths[name], big)
        paths[name + "_big"] = big
        spiceypy.furnsh(paths[name])
    yield paths
    for name in ("type2", "type3", "type13"):
        spiceypy.unload(paths[name])


def descriptors(path):
    return [s["descriptor"] for s in native.read_daf_catalog(path)["summaries"]]


def spkgeo_state(target, et, center):
    state, _ = spiceypy.spkgeo(target, et, "J2000", center)
    return np.array(state[:3]), np.array(state[3:])


# DE421 ---------------------------------------------------------------------------


def split_et(et):
    """(jd, jd2) for TDB seconds past J2000: whole days in jd, the exact remainder in jd2."""
    day = math.floor(et / 86400.0)
    return J2000 + day, (et - day * 86400.0) / 86400.0


def de421_epochs(segment):
    """TDB seconds past J2000: every record boundary of a sample of records (the
    first and last included, so both ends of coverage) and points inside them."""
    init_jd, intlen_days, coefficients = segment.load_array()
    init = (init_jd - J2000) * 86400.0
    intlen = intlen_days * 86400.0
    count = coefficients.shape[1]
    records = sorted(set(np.linspace(0, count - 1, 60).astype(int)))
    epochs = []
    for r in records:
        start = init + r * intlen
        epochs += [start, start + 0.25 * intlen, start + 0.6180339887 * intlen, start + intlen]
    return epochs


def test_de421_catalogue_matches_read_daf_catalog(de421):
    path, _ = de421
    handle = native.open_spk_kernel(path)
    assert handle.catalog() == native.read_daf_catalog(path)
    assert len(handle.catalog()["summaries"]) == 15


def test_de421_positions_and_velocities_match_cspice_and_jplephem(de421):
    path, kernel = de421
    handle = native.open_spk_kernel(path)
    by_body = {(d[2], d[3]): d for d in descriptors(path)}
    for segment in kernel.segments:
        d = by_body[(segment.target, segment.center)]
        for et in de421_epochs(segment):
            jd, jd2 = split_et(et)
            position, velocity = handle.segment_position_and_velocity(d[6], d[7], d[5], jd, jd2)
            assert handle.segment_position(d[6], d[7], d[5], jd, jd2) == position
            ref_position, ref_velocity = spkgeo_state(segment.target, et, segment.center)
            np.testing.assert_allclose(position, ref_position, rtol=1e-15, atol=1e-8 * KM)
            # Type 2 velocities are per day, CSPICE's per second.
            np.testing.assert_allclose(np.array(velocity) / 86400.0, ref_velocity, rtol=1e-13, atol=1e-12 * KM)
            jp_position, jp_velocity = segment.compute_and_differentiate(jd, jd2)
            np.testing.assert_allclose(position, jp_position, rtol=1e-15, atol=1e-8 * KM)
            np.testing.assert_allclose(velocity, jp_velocity, rtol=1e-13, atol=1e-9 * KM)


def test_de421_coverage_ends_are_inclusive(de421):
    path, kernel = de421
    handle = native.open_spk_kernel(path)
    d = descriptors(path)[2]  # Earth-Moon barycentre about the Solar System barycentre
    for et in (d[0], d[1]):
        ref, _ = spkgeo_state(d[2], et, d[3])
        np.testing.assert_allclose(
            handle.segment_position(d[6], d[7], d[5], J2000, et / 86400.0), ref, rtol=0, atol=1e-9 * KM
        )
    start_jd, end_jd = J2000 + d[0] / 86400.0, J2000 + d[1] / 86400.0
    for outside in (start_jd - 1e-3, end_jd + 1e-3, math.nan, math.inf):
        with pytest.raises(ValueError) as exc:
            handle.segment_position(d[6], d[7], d[5], outside)
        assert str(exc.value) == "SPK evaluator epoch is outside descriptor coverage"


def test_two_part_date_keeps_sub_millisecond_precision(de421):
    path, _ = de421
    handle = native.open_spk_kernel(path)
    d = next(x for x in descriptors(path) if x[2] == 301)
    et = 283996800.0 + 12345.678901  # 2009, off any grid
    ref, _ = spkgeo_state(301, et, 3)
    two_part = handle.segment_position(d[6], d[7], d[5], *split_et(et))
    np.testing.assert_allclose(two_part, ref, rtol=0, atol=1e-9 * KM)
    # One double resolves the date to about 40 microseconds: the Moon moves ~40 m.
    one_part = handle.segment_position(d[6], d[7], d[5], J2000 + et / 86400.0)
    assert np.max(np.abs(np.array(one_part) - ref)) > 1e-6 * KM


# Kernels written by spiceypy --------------------------------------------------


def spiceypy_epochs(d):
    """Coverage ends, record boundaries and interior points, on the 84.375 s grid the
    kernels use, so that seconds and Julian dates convert exactly."""
    grid = daf_files.GRID_S
    start, end = d[0], d[1]
    count = int((end - start) // grid)
    steps = sorted(set(np.linspace(0, count, 400).astype(int)))
    return [start + k * grid for k in steps] + [end]


@pytest.mark.parametrize("byte_order", ["", "_big"], ids=["little-endian", "big-endian"])
@pytest.mark.parametrize("name", ["type2", "type3", "type13"])
def test_spiceypy_kernels_match_spkgeo(spiceypy_kernels, name, byte_order):
    path = spiceypy_kernels[name + byte_order]
    handle = native.open_spk_kernel(path)
    for d in descriptors(path):
        target, center, data_type = d[2], d[3], d[5]
        little = not byte_order
        standalone = native.load_spk_segment_evaluator(path, d[6], d[7], little, data_type)
        cached = handle.load_segment_evaluator(d[6], d[7], data_type)
        for et in spiceypy_epochs(d):
            jd2 = et / 86400.0
            position, velocity = handle.segment_position_and_velocity(d[6], d[7], data_type, J2000, jd2)
            ref_position, ref_velocity = spkgeo_state(target, et, center)
            scale = np.max(np.abs(ref_position))
            if data_type == 13:
                # Divided differences in seconds past J2000 lose a few digits to
                # cancellation differently from CSPICE's HRMINT.
                tol = 1e-11 * scale
                per_second = np.array(velocity) / 86400.0
            elif data_type == 3:
                tol = 1e-12 * scale
                per_second = np.array(velocity)  # stored columns, unchanged
            else:
                tol = 1e-12 * scale
                per_second = np.array(velocity) / 86400.0
            np.testing.assert_allclose(position, ref_position, rtol=0, atol=tol)
            np.testing.assert_allclose(
                per_second, ref_velocity, rtol=0, atol=1e-11 * max(1.0, np.max(np.abs(ref_velocity)))
            )
            # Ascending (handle) and descending (stand-alone) storage give the same bits.
            assert standalone.position_and_velocity(J2000, jd2) == (position, velocity)
            assert cached.position(J2000, jd2) == position


def test_type3_velocity_is_stored_and_type2_is_per_day(spiceypy_kernels):
    # The same motion reads 86400 times larger from a type 2 segment (km/day) than
    # from a type 3 segment (km/s as stored): compare each with CSPICE's km/s.
    for name, factor in (("type2", 86400.0), ("type3", 1.0)):
        path = spiceypy_kernels[name]
        d = descriptors(path)[0]
        et = d[0] + 1000 * daf_files.GRID_S
        _, velocity = native.open_spk_kernel(path).segment_position_and_velocity(d[6], d[7], d[5], J2000, et / 86400.0)
        _, ref = spkgeo_state(d[2], et, d[3])
        np.testing.assert_allclose(np.array(velocity) / factor, ref, rtol=1e-10)


def test_evaluate_goes_through_position_and_velocity(spiceypy_kernels):
    for name in ("type2", "type3", "type13"):
        path = spiceypy_kernels[name]
        handle = native.open_spk_kernel(path)
        for d in descriptors(path):
            evaluator = handle.load_segment_evaluator(d[6], d[7], d[5])
            jd = J2000 + (d[0] + 7 * daf_files.GRID_S) / 86400.0
            position, velocity = evaluator.position_and_velocity(jd)
            assert evaluator.evaluate(jd) == position + velocity
            assert evaluator.evaluate_batch([jd, jd]) == [position + velocity] * 2


# Batches ---------------------------------------------------------------------


def test_batches_match_single_calls(de421):
    path, _ = de421
    handle = native.open_spk_kernel(path)
    ds = descriptors(path)
    rng = np.random.default_rng(7)
    requests = []
    for k in range(300):
        d = ds[k % len(ds)]
        jd = float(rng.uniform(2415100.0, 2469700.0))
        requests.append((d[6], d[7], d[5], jd) if k % 2 else [d[6], d[7], d[5], math.floor(jd), jd % 1.0])
    expected = [handle.segment_position(*(tuple(r) + ((0.0,) if len(r) == 4 else ()))) for r in requests]
    assert handle.batch_segment_position_requests(requests) == expected
    assert handle.batch_segment_position_requests(iter(requests)) == expected

    class Boastful:
        """An iterable whose length hint claims far more items than it has."""

        def __iter__(self):
            return iter(requests)

        def __length_hint__(self):
            return 10**15

    assert handle.batch_segment_position_requests(Boastful()) == expected
    specs = [(d[6], d[7], d[5]) for d in ds]
    jd, jd2 = 2455000.0, 0.125
    assert handle.batch_segment_position_and_velocity(specs, jd, jd2=jd2) == [
        handle.segment_position_and_velocity(*s, jd, jd2) for s in specs
    ]
    assert handle.batch_segment_position_requests([]) == []


@pytest.mark.parametrize("as_array", [False, True], ids=["lists", "numpy"])
def test_array_results_hold_the_single_calls_bit_for_bit(de421, as_array):
    path, _ = de421
    handle = native.open_spk_kernel(path)
    rng = np.random.default_rng(11)
    for d in descriptors(path)[:4]:
        jd = np.floor(rng.uniform(2415100.0, 2469700.0, size=200))
        jd2 = rng.uniform(0.0, 1.0, size=200)
        args = (jd, jd2) if as_array else (jd.tolist(), jd2.tolist())
        view = handle.segment_positions_array(d[6], d[7], d[5], *args)
        assert (view.format, view.shape) == ("d", (200, 3))
        assert view.tolist() == [handle.segment_position(d[6], d[7], d[5], a, b) for a, b in zip(jd, jd2)]
        assert np.array_equal(
            np.asarray(handle.segment_positions_array(d[6], d[7], d[5], jd + jd2)),
            np.array([handle.segment_position(d[6], d[7], d[5], t) for t in jd + jd2]),
        )
        states = handle.load_segment_evaluator(d[6], d[7], d[5]).evaluate_batch_array(args[0])
        assert (states.format, states.shape) == ("d", (200, 6))
        assert states.tolist() == handle.load_segment_evaluator(d[6], d[7], d[5]).evaluate_batch(args[0])


@pytest.mark.parametrize(
    "call, error, message",
    [
        (
            lambda h, d: h.segment_positions_array(d[6], d[7], d[5], [J2000, J2000], [0.0]),
            ValueError,
            "jd2 must have the length of jd",
        ),
        (lambda h, d: h.segment_positions_array(d[6], d[7], d[5], []), RuntimeError, "jd cannot be empty"),
        (
            lambda h, d: h.segment_positions_array(d[6], d[7], d[5], [J2000, 1.0e7]),
            ValueError,
            "SPK evaluator epoch is outside descriptor coverage",
        ),
        (
            lambda h, d: h.segment_positions_array(d[6], d[7], 99, [J2000]),
            ValueError,
            "SPK segment payload has no matching descriptor coverage",
        ),
        (
            lambda h, d: h.load_segment_evaluator(d[6], d[7], d[5]).evaluate_batch_array([J2000, math.nan]),
            ValueError,
            "native evaluator epoch must be finite",
        ),
    ],
    ids=["jd2-length", "empty", "outside-coverage", "no-segment", "nan-epoch"],
)
def test_array_result_errors(de421, call, error, message):
    path, _ = de421
    handle = native.open_spk_kernel(path)
    with pytest.raises(error) as exc:
        call(handle, descriptors(path)[0])
    assert str(exc.value) == message


def test_array_results_after_close(de421):
    path, _ = de421
    handle = native.open_spk_kernel(path)
    d = descriptors(path)[0]
    handle.close()
    with pytest.raises(RuntimeError) as exc:
        handle.segment_positions_array(d[6], d[7], d[5], [J2000])
    assert str(exc.value) == "native SPK kernel handle is closed"


@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda h, d: h.batch_segment_position_requests([(d[6], d[7], d[5])]),
            "segment request must be a 4-tuple of (start_i, end_i, data_type, jd) or 5-tuple of "
            "(start_i, end_i, data_type, jd, jd2)",
        ),
        (
            lambda h, d: h.batch_segment_position_requests([(d[6], d[7], d[5], J2000, 0.0, 0.0)]),
            "segment request must be a 4-tuple of (start_i, end_i, data_type, jd) or 5-tuple of "
            "(start_i, end_i, data_type, jd, jd2)",
        ),
        (
            lambda h, d: h.batch_segment_position_and_velocity([(d[6], d[7])], J2000),
            "segment spec must be a 3-tuple of (start_i, end_i, data_type)",
        ),
    ],
    ids=["request-3", "request-6", "spec-2"],
)
def test_batch_shape_errors(de421, call, message):
    path, _ = de421
    handle = native.open_spk_kernel(path)
    with pytest.raises(RuntimeError) as exc:
        call(handle, descriptors(path)[0])
    assert str(exc.value) == message


def test_first_failing_request_aborts_the_batch(de421):
    path, _ = de421
    handle = native.open_spk_kernel(path)
    d = descriptors(path)[0]
    with pytest.raises(ValueError) as exc:
        handle.batch_segment_position_requests([(d[6], d[7], d[5], J2000), (d[6], d[7], d[5], 1.0e7)])
    assert str(exc.value) == "SPK evaluator epoch is outside descriptor coverage"


# Segment cache -------------------------------------------------------------


@pytest.mark.parametrize(
    "value, limit",
    [
        (None, 16),
        ("", 16),
        ("5", 5),
        (" +7", 7),
        ("0", 0),
        ("12abc", 16),
        ("12 ", 16),
        ("   ", 16),
        ("abc", 16),
        ("-1", 2**64 - 1),
        ("99999999999999999999999", 2**64 - 1),
    ],
    ids=[
        "unset",
        "empty",
        "plain",
        "blank-and-sign",
        "zero",
        "trailing-letters",
        "trailing-blank",
        "blanks-only",
        "letters",
        "minus-wraps",
        "overflow-saturates",
    ],
)
def test_cache_limit_from_environment(de421, monkeypatch, value, limit):
    path, _ = de421
    if value is None:
        monkeypatch.delenv("ULVEX_NATIVE_SEGMENT_CACHE_MAX", raising=False)
    else:
        monkeypatch.setenv("ULVEX_NATIVE_SEGMENT_CACHE_MAX", value)
    handle = native.open_spk_kernel(path)
    assert handle.segment_cache_limit() == limit
    # Read at each opening: a later change does not reach an open handle.
    monkeypatch.setenv("ULVEX_NATIVE_SEGMENT_CACHE_MAX", "3")
    assert handle.segment_cache_limit() == limit
    assert native.open_spk_kernel(path).segment_cache_limit() == 3


def test_zero_limit_disables_caching(de421, monkeypatch):
    path, _ = de421
    monkeypatch.setenv("ULVEX_NATIVE_SEGMENT_CACHE_MAX", "0")
    handle = native.open_spk_kernel(path)
    d = descriptors(path)[0]
    first = handle.load_segment_evaluator(d[6], d[7], d[5])
    second = handle.load_segment_evaluator(d[6], d[7], d[5])
    assert first is not second
    assert handle.segment_cache_size() == 0
    assert first.position(J2000) == second.position(J2000)


def test_least_recently_used_segment_is_evicted(de421, monkeypatch):
    path, _ = de421
    monkeypatch.setenv("ULVEX_NATIVE_SEGMENT_CACHE_MAX", "2")
    handle = native.open_spk_kernel(path)
    a, b, c = ((d[6], d[7], d[5]) for d in descriptors(path)[:3])
    ev_a = handle.load_segment_evaluator(*a)
    ev_b = handle.load_segment_evaluator(*b)
    assert handle.load_segment_evaluator(*a) is ev_a  # hit: A moves to the front
    handle.load_segment_evaluator(*c)  # evicts B, the least recently used
    assert handle.segment_cache_size() == 2
    assert handle.load_segment_evaluator(*a) is ev_a
    reloaded_b = handle.load_segment_evaluator(*b)  # a new evaluator; evicts C
    assert reloaded_b is not ev_b
    assert reloaded_b.position(J2000) == ev_b.position(J2000)
    assert handle.segment_cache_size() == 2


def test_positions_fill_the_cache_once_per_segment(de421):
    path, _ = de421
    handle = native.open_spk_kernel(path)
    ds = descriptors(path)
    for d in ds[:5]:
        for jd in (2450000.5, 2450001.5):
            handle.segment_position(d[6], d[7], d[5], jd)
    assert handle.segment_cache_size() == 5


# Closing ---------------------------------------------------------------------


def test_close_is_final_and_keeps_evaluators_alive(de421):
    path, _ = de421
    handle = native.open_spk_kernel(path)
    d = descriptors(path)[0]
    evaluator = handle.load_segment_evaluator(d[6], d[7], d[5])
    before = evaluator.position(J2000)
    catalogue = handle.catalog()
    limit = handle.segment_cache_limit()
    assert handle.close() is None
    handle.close()
    assert handle.segment_cache_size() == 0
    assert handle.catalog() == catalogue
    assert handle.segment_cache_limit() == limit
    closed_calls = [
        lambda: handle.load_segment_evaluator(d[6], d[7], d[5]),  # noqa: F821 (called before the del below)
        lambda: handle.segment_position(d[6], d[7], d[5], J2000),  # noqa: F821 (called before the del below)
        lambda: handle.segment_position_and_velocity(d[6], d[7], d[5], J2000),  # noqa: F821 (called before the del below)
        lambda: handle.batch_segment_position_requests([(d[6], d[7], d[5], J2000)]),  # noqa: F821 (called before the del below)
        lambda: handle.batch_segment_position_and_velocity([(d[6], d[7], d[5])], J2000),  # noqa: F821 (called before the del below)
    ]
    for call in closed_calls:
        with pytest.raises(RuntimeError) as exc:
            call()
        assert str(exc.value) == "native SPK kernel handle is closed"
    assert handle.batch_segment_position_requests([]) == []
    assert handle.batch_segment_position_and_velocity([], J2000) == []
    del handle
    assert evaluator.position(J2000) == before


# Errors from hand-made files ---------------------------------------------------


def write(tmp_path, segments, name="made.bsp"):
    path = tmp_path / name
    buf, _ = daf_files.spk_file(segments)
    path.write_bytes(buf)
    return str(path)


def test_catalogue_and_descriptor_errors(tmp_path):
    path = write(
        tmp_path,
        [
            quadratic_type2_segment(0.0, 86400.0, 0.0, 86400.0, 1),
            quadratic_type2_segment(86400.0, 0.0, 0.0, 86400.0, 1, target=1002),  # reversed coverage
            quadratic_type2_segment(0.0, 10 * 86400.0, 0.0, 86400.0, 2, target=1003),  # coverage beyond records
        ],
    )
    good, reversed_, overlong = descriptors(path)
    handle = native.open_spk_kernel(path)
    cases = [
        ((good[6], good[7], 3), ValueError, "SPK segment payload has no matching descriptor coverage"),
        ((good[6] + 1, good[7], 2), ValueError, "SPK segment payload has no matching descriptor coverage"),
        ((reversed_[6], reversed_[7], 2), ValueError, "SPK descriptor coverage is invalid"),
    ]
    for key, error, message in cases:
        for load in (
            lambda k: handle.load_segment_evaluator(*k),
            lambda k: native.load_spk_segment_evaluator(path, k[0], k[1], True, k[2]),
        ):
            with pytest.raises(error) as exc:
                load(key)
            assert str(exc.value) == message
    assert handle.segment_cache_size() == 0
    evaluator = handle.load_segment_evaluator(overlong[6], overlong[7], 2)
    # The end of the last record belongs to it (s = 1) ...
    assert evaluator.position(J2000 + 2.0) == [2000.0 + 10.0 + 1.0, 2000.0 - 5.0 + 0.5, 3000.0 + 2.0 - 0.25]
    # ... and a record beyond the last is outside the payload.
    with pytest.raises(ValueError) as exc:
        evaluator.position(J2000 + 3.5)
    assert str(exc.value) == "SPK evaluator record index is outside descriptor payload"


def test_first_of_duplicate_descriptors_is_used(tmp_path):
    first = quadratic_type2_segment(0.0, 43200.0, 0.0, 86400.0, 1)
    path = tmp_path / "dup.bsp"
    buf, _ = daf_files.spk_file([first, first])
    path.write_bytes(buf)
    ds = descriptors(str(path))
    # Point the second summary at the first one's words, with a wider coverage.
    second_summary = daf_files.summary_record_offset(2) + 24 + 40
    daf_files.put_f64(buf, second_summary + 8, 86400.0)
    daf_files.put_i32(buf, second_summary + 32, ds[0][6])
    daf_files.put_i32(buf, second_summary + 36, ds[0][7])
    path.write_bytes(buf)
    ds = descriptors(str(path))
    assert ds[0][5:] == ds[1][5:] and ds[1][1] == 86400.0
    evaluator = native.open_spk_kernel(str(path)).load_segment_evaluator(ds[0][6], ds[0][7], 2)
    with pytest.raises(ValueError):
        evaluator.position(J2000 + 0.75)  # inside the second's coverage only
    evaluator.position(J2000 + 0.5)


def test_validator_and_reader_errors_reach_python(tmp_path, shared_data):
    bad = list(quadratic_type2_segment(0.0, 86400.0, 0.0, 86400.0, 1))
    bad[2] = list(bad[2])
    bad[2][3] = math.nan
    zero_interval = quadratic_type2_segment(0.0, 86400.0, 0.0, 0.0, 1, target=1002)
    path = write(tmp_path, [tuple(bad), zero_interval])
    handle = native.open_spk_kernel(path)
    nan_d, zero_d = descriptors(path)
    for d, message in (
        (nan_d, "SpkSegmentEvaluator: coefficients must be finite"),
        (zero_d, "SpkSegmentEvaluator: init and interval must be finite with interval > 0"),
    ):
        with pytest.raises(ValueError) as exc:
            handle.load_segment_evaluator(d[6], d[7], 2)
        assert str(exc.value) == message
    assert handle.segment_cache_size() == 0

    for unsupported in (10, 14, 15):
        segment = quadratic_type2_segment(0.0, 86400.0, 0.0, 86400.0, 1)
        name, (start_et, end_et, target, center, frame, _), words = segment
        other = write(
            tmp_path,
            [(name, (start_et, end_et, target, center, frame, unsupported), words)],
            name=f"type{unsupported}.bsp",
        )
        d = descriptors(other)[0]
        with pytest.raises(RuntimeError) as exc:
            native.open_spk_kernel(other).load_segment_evaluator(d[6], d[7], unsupported)
        assert str(exc.value) == "only SPK type 2 and type 3 payloads are supported"

    missing = str(tmp_path / "absent.bsp")
    for call in (
        lambda: native.open_spk_kernel(missing),
        lambda: native.load_spk_segment_evaluator(missing, 1, 2, True, 2),
    ):
        with pytest.raises(RuntimeError) as exc:
            call()
        assert str(exc.value) == "unable to open DAF file"
    text = tmp_path / "text.bsp"
    text.write_bytes(b"KPL/LSK" + b" " * 2000)
    with pytest.raises(RuntimeError) as exc:
        native.open_spk_kernel(str(text))
    assert str(exc.value) == "file is not a recognized DAF/SPK kernel"


def test_failed_read_does_not_spoil_the_handle(tmp_path):
    good = quadratic_type2_segment(0.0, 86400.0, 0.0, 86400.0, 1)
    truncated = quadratic_type2_segment(0.0, 86400.0, 0.0, 86400.0, 1, target=1002)
    path = tmp_path / "cut.bsp"
    buf, _ = daf_files.spk_file([good, truncated])
    path.write_bytes(buf)
    good_d, cut_d = descriptors(str(path))
    # Claim a thousand records for the second segment: its block runs past the file's end.
    daf_files.put_f64(buf, daf_files.word_offset(cut_d[7]), 1000.0)
    path.write_bytes(buf)
    handle = native.open_spk_kernel(str(path))
    with pytest.raises(RuntimeError) as exc:
        handle.load_segment_evaluator(cut_d[6], cut_d[7], 2)
    assert str(exc.value) == "failed to read SPK coefficient payload"
    assert handle.segment_position(good_d[6], good_d[7], 2, J2000 + 0.5) == [1000.0 - 1.0, 2000.0 - 0.5, 3000.0 + 0.25]


def test_nan_epoch_messages_differ_between_position_and_evaluate(de421):
    path, _ = de421
    d = descriptors(path)[0]
    evaluator = native.open_spk_kernel(path).load_segment_evaluator(d[6], d[7], d[5])
    with pytest.raises(ValueError) as exc:
        evaluator.position(math.nan)
    assert str(exc.value) == "SPK evaluator epoch is outside descriptor coverage"
    with pytest.raises(ValueError) as exc:
        evaluator.evaluate(math.nan)
    assert str(exc.value) == "native evaluator epoch must be finite"


def test_handle_and_segment_evaluator_have_no_constructor():
    for cls in (native.NativeSpkKernelHandle, native.SpkSegmentEvaluator):
        with pytest.raises(TypeError):
            cls()
    assert issubclass(native.SpkSegmentEvaluator, native.IEvaluator)
