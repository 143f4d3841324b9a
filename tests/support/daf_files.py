"""Test helpers that write small DAF/SPK files byte by byte, and turn a
little-endian DAF file into its big-endian twin.

The layout follows NAIF's DAF Required Reading: 1024-byte records, record 1 the
file record, then pairs of summary and name records, then segment data addressed
by 1-based 8-byte words.
"""

import pathlib
import struct

RECORD = 1024
WORD = 8


def _order(big_endian):
    return ">" if big_endian else "<"


def put_f64(buf, offset, value, big_endian=False):
    struct.pack_into(_order(big_endian) + "d", buf, offset, value)


def put_i32(buf, offset, value, big_endian=False):
    struct.pack_into(_order(big_endian) + "i", buf, offset, value)


def word_offset(word):
    return (word - 1) * WORD


def summary_record_offset(record_number):
    return (record_number - 1) * RECORD


def type13_words(states, epochs_et, window):
    """Words of a type 13 segment: states, epochs, the epoch directory (every
    100th epoch), the window size minus one (as SPKW13 stores it) and the state
    count."""
    words = [v for state in states for v in state]
    words += list(epochs_et)
    words += [epochs_et[i] for i in range(99, len(epochs_et) - 1, 100)]
    return words + [float(window - 1), float(len(states))]


def build_daf(groups, *, big_endian=False, locidw="DAF/SPK", locfmt=None, nd=2, ni=6, fward=2):
    """A DAF file as a bytearray, and the (start_i, end_i) of every segment.

    groups: one list per summary record, each of segments given as
    (name: bytes, (start_et, end_et, target, center, frame, data_type), words).
    Summary record i is record 2 + 2i, its name record follows; segment data
    starts after the last name record. start_i and end_i are filled in.
    """
    data_word = (1 + 2 * len(groups)) * (RECORD // WORD) + 1
    data = []
    slots = []
    for group in groups:
        placed = []
        for name, (start_et, end_et, target, center, frame, data_type), words in group:
            start_i = data_word + len(data)
            data += words
            end_i = start_i + len(words) - 1
            placed.append((name, start_et, end_et, (target, center, frame, data_type, start_i, end_i)))
        slots.append(placed)
    size = (1 + 2 * len(groups)) * RECORD + len(data) * WORD
    size += (-size) % RECORD
    buf = bytearray(size)
    e = _order(big_endian)
    struct.pack_into("8s", buf, 0, locidw.encode().ljust(8))
    struct.pack_into(e + "ii", buf, 8, nd, ni)
    struct.pack_into("60s", buf, 16, b"ulvex test file".ljust(60))
    free = data_word + len(data)
    struct.pack_into(e + "iii", buf, 76, fward, 2 * len(groups), free)
    fmt = locfmt if locfmt is not None else ("BIG-IEEE" if big_endian else "LTL-IEEE")
    struct.pack_into("8s", buf, 88, fmt.encode().ljust(8))
    slot_bytes = 8 * nd + 4 * (ni + ni % 2)
    for g, placed in enumerate(slots):
        base = summary_record_offset(2 + 2 * g)
        nxt = 2 + 2 * (g + 1) if g + 1 < len(slots) else 0
        prv = 2 + 2 * (g - 1) if g > 0 else 0
        struct.pack_into(e + "ddd", buf, base, nxt, prv, len(placed))
        for i, (name, start_et, end_et, ints) in enumerate(placed):
            struct.pack_into(e + "dd6i", buf, base + 24 + i * slot_bytes, start_et, end_et, *ints)
            struct.pack_into(f"{slot_bytes}s", buf, base + RECORD + i * slot_bytes, name.ljust(slot_bytes))
    struct.pack_into(e + f"{len(data)}d", buf, word_offset(data_word), *data)
    return buf, [ints[4:6] for placed in slots for _, _, _, ints in placed]


def spk_file(segments, **options):
    """One summary record holding every segment."""
    return build_daf([segments], **options)


def byteswap_daf(src, dst):
    """Write the big-endian twin of the little-endian DAF file src.

    File record integers, summary-record control words and summaries, and every
    word of every segment are byte-reversed; text (identification word, internal
    name, comments, segment names, the FTP string) is kept, and the format
    marker becomes BIG-IEEE. Independent of the reader under test.
    """
    buf = bytearray(pathlib.Path(src).read_bytes())
    assert buf[88:96] == b"LTL-IEEE"
    nd, ni = struct.unpack_from("<ii", buf, 8)
    fward, bward, free = struct.unpack_from("<iii", buf, 76)
    struct.pack_into(">ii", buf, 8, nd, ni)
    struct.pack_into(">iii", buf, 76, fward, bward, free)
    buf[88:96] = b"BIG-IEEE"
    slot_bytes = 8 * nd + 4 * (ni + ni % 2)
    record = fward
    ranges = []
    while record:
        base = summary_record_offset(record)
        nxt, prv, nsum = struct.unpack_from("<ddd", buf, base)
        struct.pack_into(">ddd", buf, base, nxt, prv, nsum)
        for i in range(int(nsum)):
            at = base + 24 + i * slot_bytes
            values = struct.unpack_from(f"<{nd}d{ni}i", buf, at)
            struct.pack_into(f">{nd}d{ni}i", buf, at, *values)
            ranges.append(values[nd + ni - 2 : nd + ni])
        record = int(nxt)
    for start_i, end_i in ranges:
        count = end_i - start_i + 1
        values = struct.unpack_from(f"<{count}d", buf, word_offset(start_i))
        struct.pack_into(f">{count}d", buf, word_offset(start_i), *values)
    pathlib.Path(dst).write_bytes(bytes(buf))


# Kernels written by CSPICE (through spiceypy) from known inputs ---------------

# TDB seconds past J2000 at the start of every written segment. Epochs of the
# type 13 segments lie on a grid of 84.375 s (1/1024 day) from it, so that they
# and their Julian dates (seconds / 86400 + 2451545) convert into each other
# exactly, and the interpolation is compared at the same instants.
T0_ET = 84.375 * 2.0**20
GRID_S = 84.375
FRAME = "J2000"
CENTER = 399


def _chebyshev_records(rng, records, components, coefficients, scale):
    """Coefficients constant term first, shrinking with degree like a real fit."""
    degrees = 1.0 + np_arange(coefficients)
    return rng.normal(size=(records, components, coefficients)) * scale / degrees**2


def np_arange(n):
    import numpy

    return numpy.arange(n, dtype=float)


def _circular_states(epochs_et):
    """A tilted circular orbit of 1.5e8 km and a one-year period, km and km/s."""
    import numpy

    omega = 2.0 * numpy.pi / (365.25 * 86400.0)
    radius = 1.5e8
    tilt = 0.4
    phase = omega * (epochs_et - T0_ET)
    x = radius * numpy.cos(phase)
    y = radius * numpy.sin(phase)
    vx = -radius * omega * numpy.sin(phase)
    vy = radius * omega * numpy.cos(phase)
    c, s = numpy.cos(tilt), numpy.sin(tilt)
    return numpy.column_stack([x, c * y, s * y, vx, c * vy, s * vy])


def _cubic_states(epochs_et):
    """A cubic trajectory, reproduced exactly by every Hermite window of two or more states."""
    import numpy

    t = (epochs_et - T0_ET) / 86400.0
    coefficients = numpy.array([[1.0e6, -2.0e4, 3.0e1, -0.5], [-4.0e5, 1.0e4, 2.0, 0.25], [2.5e5, 5.0e3, -1.5, 0.1]])
    positions = [numpy.polyval(c[::-1], t) for c in coefficients]
    rates = [numpy.polyval((c[1:] * numpy.arange(1, 4))[::-1], t) / 86400.0 for c in coefficients]
    return numpy.column_stack(positions + rates)


def _epochs(rng, count, step_days):
    import numpy

    base = round(step_days * 86400.0 / GRID_S)
    steps = rng.integers(int(0.7 * base), int(1.3 * base), size=count - 1) * GRID_S
    return T0_ET + numpy.concatenate([[0.0], numpy.cumsum(steps)])


def _write_daf_array(handle, doubles, integers, name, words):
    """Adds one array to a DAF open for writing, through CSPICE's own DAF writer
    (DAFBNA/DAFADA/DAFENA, which spiceypy's library exports without wrappers)."""
    import ctypes

    import spiceypy
    from spiceypy.utils.libspicehelper import libspice

    summary = spiceypy.dafps(2, 6, doubles, integers)
    summary = (ctypes.c_double * len(summary))(*summary)
    name = name.encode()
    libspice.dafbna_(ctypes.byref(ctypes.c_int(handle)), summary, ctypes.c_char_p(name), ctypes.c_long(len(name)))
    data = (ctypes.c_double * len(words))(*words)
    libspice.dafada_(data, ctypes.byref(ctypes.c_int(len(words))))
    libspice.dafena_()
    assert not spiceypy.failed()


# (target, records, polynomial degree, interval days) of the Chebyshev segments;
# (target, state count, window, trajectory) of the type 13 segments.
TYPE2_SEGMENTS = [(1001, 8, 11, 4.0), (1002, 3, 0, 2.0)]
TYPE3_SEGMENTS = [(1003, 5, 7, 8.0)]
TYPE13_SEGMENTS = [
    (1004, 250, 4, "circular"),
    (1005, 101, 3, "cubic"),
    (1006, 100, 2, "circular"),
    (1007, 1, 1, "circular"),
    (1008, 60, 5, "circular"),
]
SPAN_OF_SINGLE_STATE_S = 86400.0


def write_spiceypy_kernels(directory):
    """Writes type2.bsp, type3.bsp and type13.bsp with spiceypy into directory.

    Returns {"type2": path, "type3": path, "type13": path, "inputs": {target: ...}}
    where inputs[target] is ("chebyshev", init, intlen, coefficients[R, C, K]
    ascending) or ("type13", epochs_et, states[N, 6], window).
    """
    import numpy
    import spiceypy

    rng = numpy.random.default_rng(20240611)
    inputs = {}
    paths = {}

    def chebyshev_file(name, segments, components, writer):
        path = str(directory / f"{name}.bsp")
        handle = spiceypy.spkopn(path, name, 0)
        for target, records, degree, days in segments:
            intlen = days * 86400.0
            coefficients = _chebyshev_records(rng, records, components, degree + 1, 1.0e5)
            writer(
                handle,
                target,
                CENTER,
                FRAME,
                T0_ET,
                T0_ET + records * intlen,
                f"{name} {target}",
                intlen,
                records,
                degree,
                coefficients.ravel(),
                T0_ET,
            )
            inputs[target] = ("chebyshev", T0_ET, intlen, coefficients)
        spiceypy.spkcls(handle)
        paths[name] = path

    chebyshev_file("type2", TYPE2_SEGMENTS, 3, spiceypy.spkw02)
    chebyshev_file("type3", TYPE3_SEGMENTS, 6, spiceypy.spkw03)

    path = str(directory / "type13.bsp")
    handle = spiceypy.spkopn(path, "type13", 0)
    for target, count, window, trajectory in TYPE13_SEGMENTS:
        epochs = _epochs(rng, count, 3.0)
        states = _circular_states(epochs) if trajectory == "circular" else _cubic_states(epochs)
        if count > 1:
            spiceypy.spkw13(
                handle,
                target,
                CENTER,
                FRAME,
                epochs[0],
                epochs[-1],
                f"type13 {target}",
                2 * window - 1,
                count,
                states,
                epochs,
            )
        else:
            # SPKW13 insists on a coverage interval of positive length inside the
            # epoch table; a lone state (window size - 1 = 0 stored) is written as
            # a plain DAF array covering a day either side of it.
            words = type13_words(states, epochs, 1)
            span = (epochs[0] - SPAN_OF_SINGLE_STATE_S, epochs[0] + SPAN_OF_SINGLE_STATE_S)
            _write_daf_array(handle, span, [target, CENTER, 1, 13, 0, 0], f"type13 {target}", words)
        inputs[target] = ("type13", epochs, states, window)
    spiceypy.spkcls(handle)
    paths["type13"] = path
    paths["inputs"] = inputs
    return paths
