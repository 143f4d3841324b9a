"""Failures of every file parser and table registration: the documented exception,
and nothing half-built left behind. Failed openings and reads leave no file
descriptor open; a failed leap-second load leaves the previous record, a failed
nutation registration the previous series, and a failed segment load the
handle's segment cache as they were, with later loads still right."""

import math
import pathlib

import pytest

import _ulvex_native as un

from support import daf_files
from support.descriptors import no_descriptor_left, open_descriptors
from support.lsk_files import shifted_lsk
from support.malformed_daf import MALFORMED, catalog
from support.spk_segments import quadratic_type2_segment, quadratic_type13_segment

pytestmark = pytest.mark.threads

J2000 = 2451545.0
REPEATS = 20


def raises_exactly(call, error, message):
    with pytest.raises(error) as info:
        call()
    if message is not None and message.startswith("Unable to cast"):
        assert str(info.value).startswith(message)
    elif message is not None:
        assert str(info.value) == message


# ---------------------------------------------------------------- opening kernels


def test_failed_openings_and_reads_leave_no_descriptor_open(tmp_path):
    # Every malformed file of the reader's table, opened as a kernel (the handle
    # parses the same catalogue) and read by the stand-alone functions, many
    # times over; plus a missing path, a directory and an identification word
    # that fails to decode once the file is closed.
    missing = str(tmp_path / "absent.bsp")
    directory = tmp_path / "a-directory.bsp"
    directory.mkdir()
    buf, _ = daf_files.spk_file([quadratic_type2_segment(0.0, 86400.0, 0.0, 86400.0, 1)])
    buf[4:8] = b"\xff\xfe\xfd "
    not_utf8 = tmp_path / "not-utf8.bsp"
    not_utf8.write_bytes(bytes(buf))
    cases = [
        (missing, un.open_spk_kernel, RuntimeError, "unable to open DAF file"),
        (missing, un.read_daf_catalog, RuntimeError, "unable to open DAF file"),
        (
            missing,
            lambda p: un.load_spk_segment_evaluator(p, 385, 410, True, 2),
            RuntimeError,
            "unable to open DAF file",
        ),
        (
            missing,
            lambda p: un.read_spk_type13_segment_payload(p, 411, 433, True),
            RuntimeError,
            "unable to open DAF file",
        ),
        (str(directory), un.open_spk_kernel, RuntimeError, "failed to read full DAF record"),
        (
            str(directory),
            lambda p: un.read_spk_type13_segment_payload(p, 411, 433, True),
            RuntimeError,
            "failed to read SPK type 13 trailer",
        ),
        (str(not_utf8), un.read_daf_catalog, UnicodeDecodeError, None),
        (str(not_utf8), lambda p: un.open_spk_kernel(p).catalog(), UnicodeDecodeError, None),
    ]
    for name, build, call, message in MALFORMED:
        path = str(tmp_path / f"{name}.bsp")
        pathlib.Path(path).write_bytes(bytes(build()))
        cases.append((path, call, RuntimeError, message))
        if call is catalog:
            cases.append((path, un.open_spk_kernel, RuntimeError, message))
            cases.append((path, lambda p: un.load_spk_segment_evaluator(p, 385, 410, True, 2), RuntimeError, message))
    with no_descriptor_left():
        for path, call, error, message in cases:
            for _ in range(REPEATS):
                raises_exactly(lambda: call(path), error, message)


def test_open_handles_hold_one_descriptor_until_closed(tmp_path):
    # A type 13 load opens a second stream by path and closes it again.
    buf, _ = daf_files.spk_file(
        [quadratic_type2_segment(0.0, 86400.0, 0.0, 86400.0, 1), quadratic_type13_segment(1002)]
    )
    path = tmp_path / "two.bsp"
    path.write_bytes(buf)
    keys = [(d[6], d[7], d[5]) for d in descriptors(str(path))]
    base = open_descriptors()
    handles = [un.open_spk_kernel(str(path)) for _ in range(5)]
    assert open_descriptors() == base + 5
    evaluators = [handle.load_segment_evaluator(*key) for handle in handles for key in keys]
    assert open_descriptors() == base + 5
    for handle in handles[:3]:
        handle.close()
    assert open_descriptors() == base + 2
    del handle, handles
    assert open_descriptors() == base
    assert evaluators[-1].position(J2000 + 0.5) == evaluators[1].position(J2000 + 0.5)


# ---------------------------------------------------------------- failed segment loads


def descriptors(path):
    return [s["descriptor"] for s in un.read_daf_catalog(path)["summaries"]]


def spoiled(segment, word, value):
    """The segment with word `word` (0-based within its words) replaced."""
    name, descriptor, words = segment
    words = list(words)
    words[word] = value
    return name, descriptor, words


def with_descriptor(segment, **changes):
    name, (start_et, end_et, target, center, frame, data_type), words = segment
    fields = dict(start_et=start_et, end_et=end_et, data_type=data_type) | changes
    return name, (fields["start_et"], fields["end_et"], target, center, frame, fields["data_type"]), words


GOOD = [
    quadratic_type2_segment(0.0, 86400.0, 0.0, 86400.0, 1, target=1001),
    quadratic_type2_segment(0.0, 2 * 86400.0, 0.0, 86400.0, 2, target=1002),
    quadratic_type2_segment(0.0, 3 * 86400.0, 0.0, 86400.0, 3, target=1003),
    quadratic_type13_segment(1004),
]
# Words of a one-record type 2 segment: MID, RADIUS, 9 coefficients, then INIT,
# INTLEN, RSIZE, N. Of a 5-state type 13 segment: 30 state words, 5 epochs, W - 1, N.
BAD = [
    ("nan-coefficient", spoiled(GOOD[0], 4, math.nan), ValueError, "SpkSegmentEvaluator: coefficients must be finite"),
    (
        "zero-interval",
        spoiled(GOOD[0], 12, 0.0),
        ValueError,
        "SpkSegmentEvaluator: init and interval must be finite with interval > 0",
    ),
    ("rsize-2", spoiled(GOOD[0], 13, 2.0), RuntimeError, "invalid SPK record sizing in segment payload"),
    ("records-past-end", spoiled(GOOD[0], 14, 1.0e6), RuntimeError, "failed to read SPK coefficient payload"),
    (
        "reversed-coverage",
        with_descriptor(GOOD[0], start_et=86400.0, end_et=0.0),
        ValueError,
        "SPK descriptor coverage is invalid",
    ),
    ("nan-coverage", with_descriptor(GOOD[0], end_et=math.nan), ValueError, "SPK descriptor coverage is invalid"),
    (
        "type-10",
        with_descriptor(GOOD[0], data_type=10),
        RuntimeError,
        "only SPK type 2 and type 3 payloads are supported",
    ),
    (
        "type13-count-off",
        spoiled(GOOD[3], 36, 6.0),
        RuntimeError,
        "SPK type 13 payload length does not match descriptor bounds",
    ),
    (
        "type13-window-above-count",
        spoiled(GOOD[3], 35, 5.0),
        ValueError,
        "SpkSegmentEvaluator: window must be in [1, epoch_count]",
    ),
    (
        "type13-epochs-repeat",
        spoiled(GOOD[3], 31, 0.0),
        ValueError,
        "SpkSegmentEvaluator: epochs must be finite and strictly increasing",
    ),
    ("type13-infinite-state", spoiled(GOOD[3], 7, math.inf), ValueError, "SpkSegmentEvaluator: states must be finite"),
]


@pytest.fixture
def mixed_kernel(tmp_path, monkeypatch):
    """A kernel of four good and many bad segments, a handle on it with a cache of
    three, and the good segments' keys."""
    monkeypatch.setenv("ULVEX_NATIVE_SEGMENT_CACHE_MAX", "3")
    buf, bounds = daf_files.spk_file(GOOD + [segment for _, segment, _, _ in BAD])
    path = tmp_path / "mixed.bsp"
    path.write_bytes(buf)
    keys = [(start, end, seg[1][5]) for (start, end), seg in zip(bounds, GOOD + [b[1] for b in BAD])]
    return str(path), keys[: len(GOOD)], keys[len(GOOD) :]


def positions(evaluator, key):
    return (
        [evaluator.position(J2000 + f) for f in (0.0, 0.25, 0.5, 1.0)]
        if key[2] != 13
        else [evaluator.position(J2000 + f) for f in (0.0, 0.3, 0.9)]
    )


@pytest.mark.parametrize("name, error, message", [(b[0], b[2], b[3]) for b in BAD], ids=[b[0] for b in BAD])
def test_failed_segment_load_leaves_the_cache_as_it_was(mixed_kernel, name, error, message):
    path, good, bad = mixed_kernel
    key = bad[[b[0] for b in BAD].index(name)]
    reference = un.open_spk_kernel(path)
    expected = {k: positions(reference.load_segment_evaluator(*k), k) for k in good}
    reference.close()

    handle = un.open_spk_kernel(path)
    a, b, c, d = good
    held = {k: handle.load_segment_evaluator(*k) for k in (a, d, b)}  # recency: B, D, A
    with no_descriptor_left():
        for load in (
            lambda: handle.load_segment_evaluator(*key),
            lambda: handle.segment_position(*key, J2000 + 0.5),
            lambda: handle.segment_position_and_velocity(*key, J2000 + 0.5),
            lambda: handle.batch_segment_position_requests([(*b, J2000), (*key, J2000)]),
            lambda: handle.batch_segment_position_and_velocity([b, key], J2000),
        ):
            raises_exactly(load, error, message)
            assert handle.segment_cache_size() == 3
    # Recency unchanged too: C evicts A, the least recently used, and B and D stay.
    ev_c = handle.load_segment_evaluator(*c)
    assert handle.segment_cache_size() == 3
    assert handle.load_segment_evaluator(*b) is held[b]
    assert handle.load_segment_evaluator(*d) is held[d]
    ev_a = handle.load_segment_evaluator(*a)
    assert ev_a is not held[a]
    for k, ev in ((a, ev_a), (b, held[b]), (c, ev_c), (d, held[d])):
        assert positions(ev, k) == expected[k]
    # The closed form of the type 2 records.
    assert ev_c.position(J2000 + 2.5) == [3000.0 - 1.0, 2000.0 - 0.5, 3000.0 + 0.25]


def test_file_cut_short_while_open_fails_loads_until_restored(tmp_path):
    # A kernel rewritten shorter behind an open handle: loads reading past the new
    # end fail (type 2 on the handle's stream, type 13 on its own), the cache keeps
    # what it had, and once the file is whole again the same handle loads again.
    buf, bounds = daf_files.spk_file(GOOD)
    path = tmp_path / "cut.bsp"
    path.write_bytes(buf)
    keys = [(start, end, seg[1][5]) for (start, end), seg in zip(bounds, GOOD)]
    reference = un.open_spk_kernel(str(path))
    expected = {k: positions(reference.load_segment_evaluator(*k), k) for k in keys}
    reference.close()

    handle = un.open_spk_kernel(str(path))
    first = handle.load_segment_evaluator(*keys[0])
    path.write_bytes(buf[: daf_files.word_offset(keys[1][0] + 3)])
    for key, message in (
        (keys[1], "failed to read SPK segment metadata"),
        (keys[3], "failed to read SPK type 13 trailer"),
    ):
        raises_exactly(lambda: handle.load_segment_evaluator(*key), RuntimeError, message)
    assert handle.segment_cache_size() == 1
    path.write_bytes(buf)
    for key in keys:
        assert positions(handle.load_segment_evaluator(*key), key) == expected[key]
    assert handle.load_segment_evaluator(*keys[0]) is first


# ---------------------------------------------------------------- leap-second kernels

STANDARD = """\
DELTET/DELTA_T_A       =   32.184
DELTET/K               =    1.657D-3
DELTET/EB              =    1.671D-2
DELTET/M               = (  6.239996D0   1.99096871D-7 )
"""
TABLE_OPEN = "DELTET/DELTA_AT        = ( 10,   @1972-JAN-1\n" + "".join(
    f"                           {11 + k},   @{1973 + k}-JAN-1\n" for k in range(20)
)


def lsk_text(body):
    return "KPL/LSK\n\n\\begindata\n\n" + body + "\n\\begintext\n"


# (id, file contents or None for a directory, exception, message with {path})
LSK_FAILURES = [
    ("missing", "absent", RuntimeError, "Could not open NAIF LSK: {path}"),
    ("directory", None, RuntimeError, "Could not open NAIF LSK: {path}"),
    ("empty", "", RuntimeError, "NAIF LSK did not provide any DELTET/DELTA_AT entries: {path}"),
    (
        "constants-only",
        lsk_text(STANDARD),
        RuntimeError,
        "NAIF LSK did not provide any DELTET/DELTA_AT entries: {path}",
    ),
    (
        "bad-last-row",
        lsk_text(STANDARD + TABLE_OPEN + "  31, @1993-JUL )\n"),
        RuntimeError,
        "Unsupported NAIF date token format in LSK: @1993-JUL",
    ),
    (
        "row-without-comma",
        lsk_text(STANDARD + TABLE_OPEN + "  31 @1993-JUL-1 )\n"),
        RuntimeError,
        "Malformed DELTET/DELTA_AT row in LSK: 31 @1993-JUL-1",
    ),
    (
        "bad-constant-after-table",
        lsk_text(TABLE_OPEN + "  31, @1993-JUL-1 )\n" + STANDARD.replace("1.99096871D-7", "")),
        ValueError,
        'Invalid number "" for DELTET/M in NAIF LSK line 30',
    ),
    (
        "year-out-of-range",
        lsk_text(STANDARD + TABLE_OPEN + "  31, @99999999999-JUL-1 )\n"),
        IndexError,
        'Out-of-range number "99999999999" for DELTET/DELTA_AT in NAIF LSK line 30',
    ),
    # Quoted bytes that are not UTF-8 come back escaped, in the same RuntimeError.
    (
        "binary-row",
        "\x00\x01\xff\n\\begindata\nDELTET/DELTA_AT = ( \x7f\x80 )",
        RuntimeError,
        "Malformed DELTET/DELTA_AT row in LSK: \x7f\\x80",
    ),
    (
        "latin-1-month",
        lsk_text(STANDARD + TABLE_OPEN + "  31, @1993-F\xc9V-1 )\n"),
        RuntimeError,
        "Unsupported NAIF month token in LSK: F\\xc9V",
    ),
]


@pytest.fixture
def shifted_loaded(shared_data, tmp_path):
    """The shifted kernel loaded (not the defaults, not naif0012), with its answers;
    naif0012 is loaded again afterwards."""
    path = shifted_lsk(shared_data, tmp_path)
    un.load_naif_lsk(path)
    epochs = [2441317.5 + 97.31 * k for k in range(300)]
    yield epochs, [un.jd_utc_to_et_seconds_past_j2000(jd) for jd in epochs]
    un.load_naif_lsk(str(shared_data / "lsk" / "naif0012.tls"))


@pytest.mark.parametrize("contents, error, message", [f[1:] for f in LSK_FAILURES], ids=[f[0] for f in LSK_FAILURES])
def test_failed_lsk_load_keeps_the_previous_record(shifted_loaded, tmp_path, contents, error, message):
    epochs, answers = shifted_loaded
    path = tmp_path / "candidate.tls"
    if contents is None:
        path.mkdir()
    elif contents != "absent":
        path.write_text(contents, encoding="latin-1")
    with no_descriptor_left():
        for _ in range(REPEATS):
            raises_exactly(lambda: un.load_naif_lsk(str(path)), error, message.format(path=path))
    assert [un.jd_utc_to_et_seconds_past_j2000(jd) for jd in epochs] == answers
    raises_exactly(
        lambda: un.jd_utc_to_et_seconds_past_j2000(2441317.4),
        RuntimeError,
        "Native NAIF LSK time admission does not support pre-1972 UTC epochs",
    )


# ---------------------------------------------------------------- nutation tables


class FailingRows:
    """A sequence of rows whose item `at` raises, after the rows before it converted."""

    def __init__(self, rows, at):
        self.rows, self.at = rows, at

    def __len__(self):
        return len(self.rows)

    def __getitem__(self, i):
        if i == self.at:
            raise ZeroDivisionError("row unavailable")
        return self.rows[i]


def nutation_failures(rows):
    ls, pl, ls_j0, pl_j0 = rows
    late = len(pl) - 3
    return [
        (
            "short-row-late-in-obliquity",
            (ls, pl[:late] + [[1.0, 2.0]] + pl[late:], ls_j0, pl_j0),
            RuntimeError,
            "Nutation term rows must contain at least 3 entries",
        ),
        (
            "long-row-late-in-longitude",
            (ls[:-1] + [[1.0, 2.0] + [0] * 15], pl, ls_j0, pl_j0),
            RuntimeError,
            "Nutation term rows exceed the supported 14 arguments",
        ),
        (
            "float-multiplier",
            (ls[:-1] + [ls[-1][:2] + [0.5] + ls[-1][3:]], pl, ls_j0, pl_j0),
            RuntimeError,
            "Unable to cast Python instance of type",
        ),
        ("row-raising", (ls, FailingRows(pl, len(pl) - 1), ls_j0, pl_j0), ZeroDivisionError, "row unavailable"),
        ("row-not-a-sequence", (ls, pl[:-1] + [7], ls_j0, pl_j0), TypeError, None),
        ("rows-without-length", ((r for r in ls), pl, ls_j0, pl_j0), TypeError, None),
        ("j0-above-rows", (ls, pl, ls_j0, len(pl) + 1), ValueError, "obliquity j=0 count exceeds table size"),
        ("obliquity-empty", (ls, [], ls_j0, 0), ValueError, "obliquity nutation table is empty"),
    ]


def test_failed_nutation_registration_keeps_the_previous_series(iers_nutation):
    epochs = [2415020.5 + 1234.567 * k for k in range(60)]
    moon = un.ChebyshevEvaluator(-1e12, 2e12, 1, 3, 1, [1.0, 2.0, 3.0])
    origin = un.ChebyshevEvaluator(-1e12, 2e12, 1, 3, 1, [0.0, 0.0, 0.0])
    before = [un.nutation_2000a(jd) for jd in epochs]
    before_batch = un.ecliptic_longitude_batch(moon, origin, epochs)
    for name, arguments, error, message in nutation_failures(iers_nutation):
        raises_exactly(lambda: un.set_nutation_2000a_tables(*arguments), error, message)
        assert un.nutation_2000r06_series_ready(), name
        assert [un.nutation_2000a(jd) for jd in epochs] == before, name
        assert un.ecliptic_longitude_batch(moon, origin, epochs) == before_batch, name
