"""Kernels of the SPK types beyond 2, 3 and 13 for the tests: types 8, 9, 12
and 18 written by spiceypy (SPKW08, SPKW09, SPKW12, SPKW18); types 1 and 21,
for which CSPICE has no writer, laid out here word by word after NAIF's SPK
Required Reading and put into a DAF file by daf_files.build_daf. Every epoch
lies on a grid of GRID_S seconds, so Julian dates built from them are exact and
the module and CSPICE evaluate at the same instant."""

import numpy as np

from .daf_files import CENTER, FRAME, GRID_S, T0_ET, spk_file

FRAME_CODE = 1  # J2000


def on_grid(et):
    return np.round(np.asarray(et, dtype=float) / GRID_S) * GRID_S


# --- difference lines (types 1 and 21) ---------------------------------------------


def difference_line_record(rng, final_epoch, step, dimension):
    """One record of 4 D + 11 words: TL, G(D), reference position and velocity
    interleaved (x, vx, y, vy, z, vz), DT(D, 3) column by column, KQMAX1, KQ(3).
    Orders, step sizes and differences are drawn at random within the
    constraints an integrator's output obeys (2 <= KQMAX1 <= D,
    KQ <= KQMAX1 - 1, the step sizes in use nonzero)."""
    kqmax1 = int(rng.integers(2, dimension + 1))
    kq = rng.integers(0, kqmax1, size=3)
    kq[rng.integers(0, 3)] = kqmax1 - 1
    g = np.zeros(dimension)
    g[:kqmax1 - 2] = step * np.arange(1, kqmax1 - 1) * rng.uniform(0.8, 1.2, size=kqmax1 - 2)
    reference = np.empty(6)
    reference[0::2] = rng.normal(size=3) * 2.0e8
    reference[1::2] = rng.normal(size=3) * 20.0
    differences = np.zeros((3, dimension))
    for i in range(3):
        differences[i, :kq[i]] = rng.normal(size=kq[i]) * 1.0e-6 * 0.5 ** np.arange(kq[i])
    return np.concatenate([[final_epoch], g, reference, differences.ravel(), [kqmax1], kq.astype(float)])


def difference_line_words(records, final_epochs, dimension, data_type):
    """Records, final epochs, every 100th final epoch (N div 100 of them), then N
    (type 1) or D and N (type 21)."""
    n = len(final_epochs)
    words = [w for record in records for w in record] + list(final_epochs)
    words += [final_epochs[100 * (j + 1) - 1] for j in range(n // 100)]
    return words + ([float(dimension)] if data_type == 21 else []) + [float(n)]


def difference_line_segment(rng, target, count, dimension, data_type, step=GRID_S * 4096):
    """(name, descriptor fields, words) of one segment covering its records'
    steps: from a step before the first final epoch to the last one."""
    final_epochs = T0_ET + step * np.cumsum(rng.integers(1, 3, size=count)).astype(float)
    records = [difference_line_record(rng, tl, step, dimension) for tl in final_epochs]
    words = difference_line_words(records, list(final_epochs), dimension, data_type)
    start = final_epochs[0] - step
    return (f"type{data_type} {target}".encode(), (start, final_epochs[-1], target, CENTER, FRAME_CODE, data_type),
            words)


# (target, record count, dimension, data type): one and many records, the
# directory at exactly 100 and beyond, the type 21 dimensions either side of 15.
DIFFERENCE_LINE_SEGMENTS = [
    (2001, 1, 15, 1), (2002, 37, 15, 1), (2003, 100, 15, 1), (2004, 237, 15, 1),
    (2101, 1, 5, 21), (2102, 64, 15, 21), (2103, 101, 20, 21), (2104, 30, 25, 21),
]


def write_difference_line_kernel(path, big_endian=False, segments=DIFFERENCE_LINE_SEGMENTS, seed=20240921):
    rng = np.random.default_rng(seed)
    buf, _ = spk_file([difference_line_segment(rng, *row) for row in segments], big_endian=big_endian)
    with open(path, "wb") as f:
        f.write(buf)
    return str(path)


# --- discrete state tables (types 8, 9, 12, 18) ----------------------------------


def wobbling_states(et):
    """Positions, velocities and accelerations (km, km/s, km/s^2) of an
    eccentric-looking path with a 40-day period: sampled at a few days, every
    window gives a visibly different polynomial, so a misplaced window shows."""
    w = 2.0 * np.pi / (40.0 * 86400.0)
    t = np.asarray(et, dtype=float) - T0_ET
    amplitudes = np.array([1.0e6, 9.0e5, 3.0e5])
    rates = np.array([w, w, 0.7 * w])
    phases = np.array([0.0, np.pi / 2, 0.3])
    arg = t[:, None] * rates + phases
    return (amplitudes * np.sin(arg), amplitudes * rates * np.cos(arg), -amplitudes * rates ** 2 * np.sin(arg))


# (writer, target, degree): the degrees each writer accepts, odd and even windows.
STATE_TABLE_SEGMENTS = (
    [("type8", 3000 + d, d) for d in (1, 2, 3, 4, 7)]
    + [("type9", 3100 + d, d) for d in (1, 2, 3, 4, 7)]
    + [("type12", 3200 + d, d) for d in (1, 3, 5, 9)]
    + [("type18/1", 3300 + d, d) for d in (1, 3, 5, 7)]
    + [("type18/0", 3400 + d, d) for d in (3, 7, 11)]
)
STATE_COUNT = 230  # two epoch-directory words for types 9 and 18
STEP_S = GRID_S * 2048  # two days


def uneven_epochs(rng, count):
    return T0_ET + np.cumsum(on_grid(rng.uniform(0.5, 1.5, size=count) * STEP_S))


def write_state_table_kernel(path, segments=STATE_TABLE_SEGMENTS, seed=20240922):
    """One kernel holding every segment of `segments` (spiceypy's writers)."""
    import spiceypy

    rng = np.random.default_rng(seed)
    handle = spiceypy.spkopn(str(path), "state tables", 0)
    even = T0_ET + STEP_S * np.arange(STATE_COUNT)
    for kind, target, degree in segments:
        epochs = even if kind in ("type8", "type12") else uneven_epochs(rng, STATE_COUNT)
        p, v, a = wobbling_states(epochs)
        states = np.hstack([p, v])
        first, last = epochs[0], epochs[-1]
        name = f"{kind} {target}"
        if kind == "type8":
            spiceypy.spkw08(handle, target, CENTER, FRAME, first, last, name, degree, STATE_COUNT, states,
                            epochs[0], STEP_S)
        elif kind == "type12":
            spiceypy.spkw12(handle, target, CENTER, FRAME, first, last, name, degree, STATE_COUNT, states,
                            epochs[0], STEP_S)
        elif kind == "type9":
            spiceypy.spkw09(handle, target, CENTER, FRAME, first, last, name, degree, STATE_COUNT, states, epochs)
        else:
            subtype = int(kind[-1])
            packets = states if subtype == 1 else np.hstack([p, v, v, a])
            spiceypy.spkw18(handle, subtype, target, CENTER, FRAME, first, last, name, degree, packets, epochs)
    spiceypy.spkcls(handle)
    return str(path)
