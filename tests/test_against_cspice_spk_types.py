"""SPK types 1, 5, 8, 9, 12, 17, 18, 20 and 21 read through the kernel handle
and the stand-alone loader, against CSPICE (spiceypy) evaluating the same files:
types 5, 8, 9, 12, 17, 18 and 20 as spiceypy writes them, types 1 and 21 as spk_type_files lays
them out (CSPICE reads both but writes neither), the published type 1 and 8
segments of the shared data folder, and every file's big-endian twin."""

import concurrent.futures
import contextlib

import numpy as np
import pytest
import spiceypy

import _ulvex_native as un

from support.daf_files import byteswap_daf
from support.payload_eval import DAY_S, J2000
from support.spk_type_files import (
    DIFFERENCE_LINE_SEGMENTS,
    ELEMENT_SEGMENTS,
    STATE_TABLE_SEGMENTS,
    on_grid,
    write_difference_line_kernel,
    write_element_kernel,
    write_state_table_kernel,
)

# The module and CSPICE run the same recurrences on the same words; what is
# left is the order of a few roundings.
RELATIVE = 1e-12


@pytest.fixture(scope="module")
def kernels(tmp_path_factory):
    directory = tmp_path_factory.mktemp("spk_types")
    paths = {
        "difference_lines": write_difference_line_kernel(directory / "difference_lines.bsp"),
        "state_tables": write_state_table_kernel(directory / "state_tables.bsp"),
        "elements": write_element_kernel(directory / "elements.bsp"),
    }
    for kind in list(paths):
        paths[kind + "_big"] = str(directory / f"{kind}_big.bsp")
        byteswap_daf(paths[kind], paths[kind + "_big"])
    return paths


@contextlib.contextmanager
def cspice_descriptors(path):
    handle = spiceypy.dafopr(path)
    try:
        spiceypy.dafbfs(handle)
        descriptors = []
        while spiceypy.daffna():
            descriptors.append(spiceypy.dafgs(5))
        yield handle, descriptors
    finally:
        spiceypy.dafcls(handle)


def segment_words(path, descriptor, little_endian):
    start_i, end_i = descriptor[6], descriptor[7]
    return np.fromfile(path, dtype="<f8" if little_endian else ">f8", count=end_i)[start_i - 1 :]


def boundary_epochs(path, descriptor, little_endian):
    """The epochs where a record or a window changes: the final epochs of the
    difference lines, the states of the tables and of type 5, the records of
    type 20; for type 17 the epoch of its elements."""
    words = segment_words(path, descriptor, little_endian)
    data_type, n = descriptor[5], int(words[-1])
    if data_type == 17:
        return words[:1]
    if data_type == 5:
        return words[6 * n : 7 * n]
    if data_type == 20:
        start = ((words[-5] - J2000) + words[-4]) * DAY_S
        return start + words[-3] * DAY_S * np.arange(n + 1)
    if data_type in (1, 21):
        dimension = 15 if data_type == 1 else int(words[-2])
        return words[n * (4 * dimension + 11) :][:n]
    if data_type in (8, 12):
        return words[-4] + words[-3] * np.arange(n)
    packet = 12 if (data_type == 18 and words[-3] == 0) else 6
    return words[n * packet :][:n]


def epochs_of(path, descriptor, little_endian, count=120, seed=7):
    """Random epochs, both ends of the coverage and every boundary (a sample of
    them for long tables), all on the grid so Julian dates are exact."""
    start_et, end_et = descriptor[:2]
    rng = np.random.default_rng(seed)
    boundaries = boundary_epochs(path, descriptor, little_endian)
    et = np.concatenate(
        [[start_et, end_et], rng.uniform(start_et, end_et, count), boundaries[:: max(1, len(boundaries) // 40)]]
    )
    et = on_grid(et)
    return et[(et >= start_et) & (et <= end_et)]


def compare_file(path, little_endian, types):
    """Every segment of the given types through the handle, against CSPICE's
    SPKPVN on the same descriptor; returns the data types compared."""
    handle = un.open_spk_kernel(path)
    catalog = handle.catalog()
    seen = []
    with cspice_descriptors(path) as (cspice, descriptors):
        for summary, descriptor in zip(catalog["summaries"], descriptors):
            d = summary["descriptor"]
            if d[5] not in types:
                continue
            et = epochs_of(path, d, little_endian)
            reference = np.array([spiceypy.spkpvn(cspice, descriptor, t)[1] for t in et])
            ours = np.array(
                [
                    np.concatenate(handle.segment_position_and_velocity(d[6], d[7], d[5], jd))
                    for jd in et / DAY_S + J2000
                ]
            )
            ours[:, 3:] /= DAY_S
            scale_r = np.max(np.linalg.norm(reference[:, :3], axis=1))
            scale_v = np.max(np.linalg.norm(reference[:, 3:], axis=1))
            assert np.max(np.abs(ours[:, :3] - reference[:, :3])) <= RELATIVE * scale_r, summary["name"]
            assert np.max(np.abs(ours[:, 3:] - reference[:, 3:])) <= RELATIVE * scale_v, summary["name"]
            positions = np.array([handle.segment_position(d[6], d[7], d[5], jd) for jd in et / DAY_S + J2000])
            assert np.array_equal(positions, ours[:, :3])
            seen.append(d[5])
    return seen


@pytest.mark.parametrize("kind", ["difference_lines", "difference_lines_big"])
def test_difference_lines_match_spkpvn(kernels, kind):
    seen = compare_file(kernels[kind], not kind.endswith("_big"), (1, 21))
    assert seen == [row[3] for row in DIFFERENCE_LINE_SEGMENTS]


@pytest.mark.parametrize("kind", ["state_tables", "state_tables_big"])
def test_state_tables_match_spkpvn(kernels, kind):
    seen = compare_file(kernels[kind], not kind.endswith("_big"), (8, 9, 12, 18))
    assert seen == [int(row[0][4:6].rstrip("/")) for row in STATE_TABLE_SEGMENTS]


@pytest.mark.parametrize("kind", ["elements", "elements_big"])
def test_two_body_equinoctial_and_velocity_series_match_spkpvn(kernels, kind):
    seen = compare_file(kernels[kind], not kind.endswith("_big"), (5, 17, 20))
    assert seen == [int(row[0][4:]) for row in ELEMENT_SEGMENTS]


@pytest.mark.parametrize("name, little_endian", [("allspk_littleendian.bsp", True), ("allspk_bigendian.bsp", False)])
def test_published_type1_and_type8_segments_match_spkpvn(shared_data, name, little_endian):
    """A spacecraft's difference lines (MONTE, 237 records) and two station
    tables of two states each."""
    assert sorted(compare_file(str(shared_data / "spk" / name), little_endian, (1, 8))) == [1, 8, 8]


def test_twins_and_loaders_give_identical_states(kernels):
    """Both byte orders, the handle and the stand-alone loader: bit for bit."""
    for kind in ("difference_lines", "state_tables", "elements"):
        little, big = kernels[kind], kernels[kind + "_big"]
        handle_little, handle_big = un.open_spk_kernel(little), un.open_spk_kernel(big)
        summaries = handle_little.catalog()["summaries"]
        assert summaries == handle_big.catalog()["summaries"]
        for summary in summaries:
            d = summary["descriptor"]
            jd = np.linspace(d[0], d[1], 7) / DAY_S + J2000
            loaded = [
                un.load_spk_segment_evaluator(path, d[6], d[7], order, d[5])
                for path, order in ((little, True), (big, False))
            ]
            for t in jd:
                expected = handle_little.segment_position_and_velocity(d[6], d[7], d[5], t)
                assert handle_big.segment_position_and_velocity(d[6], d[7], d[5], t) == expected
                for evaluator in loaded:
                    assert evaluator.position_and_velocity(t) == expected


def test_two_part_epochs_keep_the_fraction(kernels):
    handle = un.open_spk_kernel(kernels["difference_lines"])
    d = handle.catalog()["summaries"][2]["descriptor"]
    jd = on_grid(0.5 * (d[0] + d[1])) / DAY_S + J2000
    whole = np.floor(jd)
    assert handle.segment_position(d[6], d[7], d[5], whole, jd - whole) == handle.segment_position(d[6], d[7], d[5], jd)


def test_velocities_are_per_day(kernels):
    """Like types 2 and 13 (and unlike the stored columns of type 3), the new
    types report km/day: here the derivative of the positions per day, for the
    types whose velocity is the derivative of their position polynomial."""
    summaries = [
        (kind, s)
        for kind in ("state_tables", "difference_lines")
        for s in un.read_daf_catalog(kernels[kind])["summaries"]
    ]
    checked = 0
    for kind, summary in summaries:
        d = summary["descriptor"]
        if d[5] not in (1, 12, 21):
            continue
        handle = un.open_spk_kernel(kernels[kind])
        checked += 1
        jd = on_grid(d[0] + 0.4137 * (d[1] - d[0])) / DAY_S + J2000  # away from nodes and record ends
        h = 1.0 / 1024
        ahead = np.array(handle.segment_position(d[6], d[7], d[5], jd, h))
        behind = np.array(handle.segment_position(d[6], d[7], d[5], jd, -h))
        velocity = np.array(handle.segment_position_and_velocity(d[6], d[7], d[5], jd)[1])
        assert np.allclose((ahead - behind) / (2 * h), velocity, rtol=1e-6, atol=1e-6 * np.max(np.abs(velocity)))
    assert checked == 12


def test_two_body_equinoctial_and_series_velocities_are_derivatives_per_day(kernels):
    """Blended conics (the weight's rate included), precessing elements (the
    turning of node and periapsis included) and integrated series: each
    velocity is the derivative of its position, in km/day."""
    handle = un.open_spk_kernel(kernels["elements"])
    for summary in handle.catalog()["summaries"]:
        d = summary["descriptor"]
        for fraction in (0.4137, 0.8761):
            jd = on_grid(d[0] + fraction * (d[1] - d[0])) / DAY_S + J2000
            h = 1.0 / 8192
            ahead = np.array(handle.segment_position(d[6], d[7], d[5], jd, h))
            behind = np.array(handle.segment_position(d[6], d[7], d[5], jd, -h))
            velocity = np.array(handle.segment_position_and_velocity(d[6], d[7], d[5], jd)[1])
            assert np.allclose((ahead - behind) / (2 * h), velocity, rtol=1e-6, atol=1e-6 * np.max(np.abs(velocity))), (
                summary["name"]
            )


@pytest.mark.threads
@pytest.mark.parametrize("kind", ["difference_lines", "elements"])
def test_coverage_cache_and_thread_sharing(kernels, monkeypatch, kind):
    monkeypatch.setenv("ULVEX_NATIVE_SEGMENT_CACHE_MAX", "3")
    handle = un.open_spk_kernel(kernels[kind])
    specs = [(d[6], d[7], d[5]) for d in (s["descriptor"] for s in handle.catalog()["summaries"])]
    d = handle.catalog()["summaries"][0]["descriptor"]
    with pytest.raises(ValueError, match="^SPK evaluator epoch is outside descriptor coverage$"):
        handle.segment_position(d[6], d[7], d[5], d[1] / DAY_S + J2000 + 1.0)
    first = handle.load_segment_evaluator(*specs[0])
    assert handle.load_segment_evaluator(*specs[0]) is first
    for spec in specs[1:4]:
        handle.load_segment_evaluator(*spec)
    assert handle.segment_cache_size() == 3
    assert handle.load_segment_evaluator(*specs[0]) is not first  # evicted, read again

    def states(spec_and_jd):
        spec, jd = spec_and_jd
        return handle.segment_position_and_velocity(*spec, jd)

    work = []
    for summary, spec in zip(handle.catalog()["summaries"], specs):
        d = summary["descriptor"]
        work += [(spec, t) for t in on_grid(np.linspace(d[0], d[1], 25)) / DAY_S + J2000]
    serial = [states(item) for item in work]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        assert list(pool.map(states, work * 3)) == serial * 3


# --- malformed payloads ------------------------------------------------------------


def one_segment_words(data_type, rng_seed=5):
    """Words of a small good segment of the type: three difference lines, or a
    table of five states."""
    from support.spk_type_files import difference_line_segment

    rng = np.random.default_rng(rng_seed)
    if data_type in (1, 21):
        return difference_line_segment(rng, 1, 3, 15, data_type)[2]
    states = list(rng.normal(size=30) * 1.0e5)
    epochs = [float(k * 86400) for k in range(5)]
    return {
        5: states + epochs + [1.3e11, 5.0],
        8: states + [0.0, 86400.0, 3.0, 5.0],
        9: states + epochs + [3.0, 5.0],
        12: states + [0.0, 86400.0, 1.0, 5.0],
        17: [0.0, 4.2e5, 0.01, -0.02, 1.3, 0.05, -0.02, 0.0, 2e-7, 0.0, 0.7, 1.2],
        18: states + epochs + [1.0, 4.0, 5.0],
        # Two records of degree 2: (3 coefficients, midpoint) for x, y, z.
        20: list(rng.normal(size=24)) + [1.0e3, 86400.0, J2000, 0.0, 1.0, 12.0, 2.0],
    }[data_type]


def spoiled(data_type, index, value):
    return spoiled_all(data_type, {index: value})


def spoiled_all(data_type, changes):
    words = list(one_segment_words(data_type))
    for index, value in changes.items():
        words[index] = value
    return words


# Type 1 words: 3 records of 71 (KQMAX1 at 67 of each), 3 final epochs (213-215), N (216).
MALFORMED = [
    ("type1-count-not-whole", 1, spoiled(1, -1, 2.5), RuntimeError, "invalid SPK type 1 payload sizing"),
    ("type1-count-huge", 1, spoiled(1, -1, 1e9), RuntimeError, "invalid SPK type 1 payload sizing"),
    (
        "type1-count-off",
        1,
        spoiled(1, -1, 2.0),
        RuntimeError,
        "SPK type 1 payload length does not match descriptor bounds",
    ),
    ("type21-dimension-26", 21, spoiled(21, -2, 26.0), RuntimeError, "invalid SPK type 21 payload sizing"),
    (
        "type21-dimension-off",
        21,
        spoiled(21, -2, 14.0),
        RuntimeError,
        "SPK type 21 payload length does not match descriptor bounds",
    ),
    (
        "type1-kqmax1-16",
        1,
        spoiled(1, 67, 16.0),
        ValueError,
        "SpkSegmentEvaluator: integration orders must be integers with 2 <= KQMAX1 <= dimension "
        "and 0 <= KQ <= KQMAX1 - 1",
    ),
    (
        "type1-kq-negative",
        1,
        spoiled(1, 69, -1.0),
        ValueError,
        "SpkSegmentEvaluator: integration orders must be integers with 2 <= KQMAX1 <= dimension "
        "and 0 <= KQ <= KQMAX1 - 1",
    ),
    (
        "type1-epochs-repeat",
        1,
        spoiled(1, 214, one_segment_words(1)[213]),
        ValueError,
        "SpkSegmentEvaluator: final epochs must be finite and strictly increasing",
    ),
    ("type1-nan", 1, spoiled(1, 30, float("nan")), ValueError, "SpkSegmentEvaluator: records must be finite"),
    (
        "type8-window-above-count",
        8,
        spoiled(8, -2, 5.0),
        ValueError,
        "SpkSegmentEvaluator: window must be in [1, min(state_count, 32)]",
    ),
    (
        "type8-zero-step",
        8,
        spoiled(8, -3, 0.0),
        ValueError,
        "SpkSegmentEvaluator: first epoch and step must be finite with step > 0",
    ),
    (
        "type9-epochs-repeat",
        9,
        spoiled(9, 31, 0.0),
        ValueError,
        "SpkSegmentEvaluator: epochs must be finite and strictly increasing",
    ),
    ("type12-inf-state", 12, spoiled(12, 3, float("inf")), ValueError, "SpkSegmentEvaluator: states must be finite"),
    ("type18-subtype-2", 18, spoiled(18, -3, 2.0), RuntimeError, "invalid SPK type 18 payload sizing"),
    (
        "type18-count-off",
        18,
        spoiled(18, -1, 4.0),
        RuntimeError,
        "SPK type 18 payload length does not match descriptor bounds",
    ),
    # Type 5 words: 5 states (0-29), 5 epochs (30-34), GM (35), N (36).
    ("type5-count-not-whole", 5, spoiled(5, -1, 4.5), RuntimeError, "invalid SPK type 5 payload sizing"),
    (
        "type5-count-off",
        5,
        spoiled(5, -1, 4.0),
        RuntimeError,
        "SPK type 5 payload length does not match descriptor bounds",
    ),
    ("type5-gm-zero", 5, spoiled(5, -2, 0.0), ValueError, "SpkSegmentEvaluator: GM must be finite and positive"),
    (
        "type5-gm-nan",
        5,
        spoiled(5, -2, float("nan")),
        ValueError,
        "SpkSegmentEvaluator: GM must be finite and positive",
    ),
    (
        "type5-epochs-repeat",
        5,
        spoiled(5, 31, 0.0),
        ValueError,
        "SpkSegmentEvaluator: epochs must be finite and strictly increasing",
    ),
    (
        "type5-inf-state",
        5,
        spoiled(5, 10, float("inf")),
        ValueError,
        "SpkSegmentEvaluator: states must be finite with nonzero positions",
    ),
    (
        "type5-zero-position",
        5,
        spoiled_all(5, {6: 0.0, 7: 0.0, 8: 0.0}),
        ValueError,
        "SpkSegmentEvaluator: states must be finite with nonzero positions",
    ),
    (
        "type17-eleven-words",
        17,
        one_segment_words(17)[:-1],
        RuntimeError,
        "SPK type 17 payload length does not match descriptor bounds",
    ),
    ("type17-nan", 17, spoiled(17, 4, float("nan")), ValueError, "SpkSegmentEvaluator: elements must be finite"),
    (
        "type17-eccentricity-1",
        17,
        spoiled_all(17, {2: 0.6, 3: 0.8}),
        ValueError,
        "SpkSegmentEvaluator: semi-major axis must be positive and eccentricity below 1",
    ),
    (
        "type17-negative-axis",
        17,
        spoiled(17, 1, -4.2e5),
        ValueError,
        "SpkSegmentEvaluator: semi-major axis must be positive and eccentricity below 1",
    ),
    ("type20-rsize-not-multiple-of-3", 20, spoiled(20, -2, 13.0), RuntimeError, "invalid SPK type 20 payload sizing"),
    ("type20-rsize-5", 20, spoiled(20, -2, 5.0), RuntimeError, "invalid SPK type 20 payload sizing"),
    ("type20-count-huge", 20, spoiled(20, -1, 1e9), RuntimeError, "invalid SPK type 20 payload sizing"),
    (
        "type20-count-off",
        20,
        spoiled(20, -1, 1.0),
        RuntimeError,
        "SPK type 20 payload length does not match descriptor bounds",
    ),
    (
        "type20-zero-interval",
        20,
        spoiled(20, -3, 0.0),
        ValueError,
        "SpkSegmentEvaluator: scales and interval must be finite and positive, start finite",
    ),
    (
        "type20-negative-scale",
        20,
        spoiled(20, -7, -1.0),
        ValueError,
        "SpkSegmentEvaluator: scales and interval must be finite and positive, start finite",
    ),
    (
        "type20-nan-start",
        20,
        spoiled(20, -4, float("nan")),
        ValueError,
        "SpkSegmentEvaluator: scales and interval must be finite and positive, start finite",
    ),
    (
        "type20-nan-coefficient",
        20,
        spoiled(20, 7, float("nan")),
        ValueError,
        "SpkSegmentEvaluator: records must be finite",
    ),
]


@pytest.mark.parametrize(
    "data_type, words, error, message", [row[1:] for row in MALFORMED], ids=[row[0] for row in MALFORMED]
)
def test_malformed_payloads_are_refused_and_leave_the_cache_alone(tmp_path, data_type, words, error, message):
    from support.daf_files import spk_file

    good = one_segment_words(8)
    segments = [
        (b"good", (0.0, 4 * 86400.0, 1, 0, 1, 8), good),
        (b"bad", (0.0, 2 * 86400.0, 2, 0, 1, data_type), words),
    ]
    buf, bounds = spk_file(segments)
    path = tmp_path / "bad.bsp"
    path.write_bytes(buf)
    handle = un.open_spk_kernel(str(path))
    before = handle.segment_position(*bounds[0], 8, J2000 + 1.5)
    for load in (
        lambda: handle.load_segment_evaluator(*bounds[1], data_type),
        lambda: un.load_spk_segment_evaluator(str(path), *bounds[1], True, data_type),
    ):
        with pytest.raises(error) as exc:
            load()
        assert str(exc.value) == message
    assert handle.segment_cache_size() == 1
    assert handle.segment_position(*bounds[0], 8, J2000 + 1.5) == before


def test_segment_reaching_past_the_file_is_refused_before_reading(tmp_path):
    from support.daf_files import spk_file

    buf, bounds = spk_file([(b"t1", (0.0, 86400.0, 1, 0, 1, 1), one_segment_words(1))])
    path = tmp_path / "short.bsp"
    path.write_bytes(buf[:-2048])
    d = un.read_daf_catalog(str(path))["summaries"][0]["descriptor"]
    with pytest.raises(RuntimeError, match="^failed to read SPK segment payload$"):
        un.open_spk_kernel(str(path)).load_segment_evaluator(d[6], d[7], 1)
