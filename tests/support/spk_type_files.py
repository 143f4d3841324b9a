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
    g[: kqmax1 - 2] = step * np.arange(1, kqmax1 - 1) * rng.uniform(0.8, 1.2, size=kqmax1 - 2)
    reference = np.empty(6)
    reference[0::2] = rng.normal(size=3) * 2.0e8
    reference[1::2] = rng.normal(size=3) * 20.0
    differences = np.zeros((3, dimension))
    for i in range(3):
        differences[i, : kq[i]] = rng.normal(size=kq[i]) * 1.0e-6 * 0.5 ** np.arange(kq[i])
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
    return (
        f"type{data_type} {target}".encode(),
        (start, final_epochs[-1], target, CENTER, FRAME_CODE, data_type),
        words,
    )


# (target, record count, dimension, data type): one and many records, the
# directory at exactly 100 and beyond, the type 21 dimensions either side of 15.
DIFFERENCE_LINE_SEGMENTS = [
    (2001, 1, 15, 1),
    (2002, 37, 15, 1),
    (2003, 100, 15, 1),
    (2004, 237, 15, 1),
    (2101, 1, 5, 21),
    (2102, 64, 15, 21),
    (2103, 101, 20, 21),
    (2104, 30, 25, 21),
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
    return (amplitudes * np.sin(arg), amplitudes * rates * np.cos(arg), -amplitudes * rates**2 * np.sin(arg))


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
            spiceypy.spkw08(
                handle, target, CENTER, FRAME, first, last, name, degree, STATE_COUNT, states, epochs[0], STEP_S
            )
        elif kind == "type12":
            spiceypy.spkw12(
                handle, target, CENTER, FRAME, first, last, name, degree, STATE_COUNT, states, epochs[0], STEP_S
            )
        elif kind == "type9":
            spiceypy.spkw09(handle, target, CENTER, FRAME, first, last, name, degree, STATE_COUNT, states, epochs)
        else:
            subtype = int(kind[-1])
            packets = states if subtype == 1 else np.hstack([p, v, v, a])
            spiceypy.spkw18(handle, subtype, target, CENTER, FRAME, first, last, name, degree, packets, epochs)
    spiceypy.spkcls(handle)
    return str(path)


# --- two-body states, equinoctial elements, velocity series (types 5, 17, 20) -----

GM_SUN = 1.32712440041279419e11  # km^3/s^2, DE440's


def conic_states(rng, epochs, semi_major_km, eccentricity, gm=GM_SUN, wobble=0.0):
    """States (km, km/s) of one conic through spiceypy's CONICS, each nudged by
    a relative `wobble` so that neighbouring states lie on different conics and
    their blend shows."""
    import spiceypy

    q = semi_major_km * (1.0 - eccentricity)
    elements = [q, eccentricity, 0.4, 1.1, 0.7, 0.3, T0_ET, gm]
    states = np.array([spiceypy.conics(elements, t) for t in epochs])
    return states * (1.0 + wobble * rng.normal(size=states.shape))


# (kind, target, parameters): type 5 with one, two and 101 states (a directory
# epoch), elliptic and hyperbolic, coverage reaching past the first and last
# epochs; type 17 with and without rates; type 20 of degrees 0, 5 and 12.
ELEMENT_SEGMENTS = [
    ("type5", 5001, dict(count=1, a=2.0e8, e=0.2)),
    ("type5", 5002, dict(count=2, a=2.0e8, e=0.2, wobble=1e-4)),
    ("type5", 5003, dict(count=101, a=4.1e8, e=0.08, wobble=1e-5)),
    ("type5", 5004, dict(count=17, a=-3.0e8, e=1.4, wobble=1e-6)),
    ("type17", 1701, dict(rates=(0.0, 2.0e-7, 0.0))),
    ("type17", 1702, dict(rates=(1.0e-8, 2.1e-7, -3.0e-9))),
    ("type20", 2001, dict(degree=0, count=3)),
    ("type20", 2002, dict(degree=5, count=40)),
    ("type20", 2003, dict(degree=12, count=7)),
]


def write_element_kernel(path, segments=ELEMENT_SEGMENTS, seed=20240923):
    """One kernel holding every segment of `segments` (SPKW05, SPKW17, SPKW20)."""
    import spiceypy

    rng = np.random.default_rng(seed)
    handle = spiceypy.spkopn(str(path), "elements", 0)
    for kind, target, options in segments:
        name = f"{kind} {target}"
        if kind == "type5":
            count = options["count"]
            epochs = uneven_epochs(rng, count)
            states = conic_states(rng, epochs, options["a"], options["e"], wobble=options.get("wobble", 0.0))
            first, last = epochs[0] - STEP_S, epochs[-1] + STEP_S
            spiceypy.spkw05(handle, target, CENTER, FRAME, first, last, name, GM_SUN, count, states, epochs)
        elif kind == "type17":
            elements = [4.2e5, 0.01, -0.02, 1.3, 0.05, -0.02, *options["rates"]]
            first, last = T0_ET - 40 * 86400.0, T0_ET + 40 * 86400.0
            spiceypy.spkw17(handle, target, CENTER, FRAME, first, last, name, T0_ET + 1.0e5, elements, 0.7, 1.2)
        else:
            degree, count = options["degree"], options["count"]
            interval_days = 0.75
            init_jd, init_fraction = 2451545.0 + T0_ET / 86400.0 - 0.25, 0.25
            rows = []
            for _ in range(count):
                for _ in range(3):
                    rows += list(rng.normal(size=degree + 1) * 2.0 / (1.0 + np.arange(degree + 1)) ** 2)
                    rows.append(rng.normal() * 1.0e3)
            first = T0_ET
            last = T0_ET + count * interval_days * 86400.0
            spiceypy.spkw20(
                handle,
                target,
                CENTER,
                FRAME,
                first,
                last,
                name,
                interval_days,
                count,
                degree,
                np.array(rows),
                1.5e3,
                86400.0,
                init_jd,
                init_fraction,
            )
    spiceypy.spkcls(handle)
    return str(path)


# --- a minor body as JPL's Horizons writes it (type 21, about the Sun) -------------

CHIRON_NAIF_ID = 20002060
# 2GM/c^2 over 1 au, mas: the Sun deflects light from a body beyond it seen at
# elongation E by about this times cot(E / 2) (CSPICE's places leave it out).
SUN_DEFLECTION_MAS = 4.07
# Osculating elements of (2060) Chiron of about 2020 (J2000 ecliptic and equinox; the
# rounded published values): perihelion distance km, eccentricity, inclination,
# node, argument of perihelion, mean anomaly at T0_ET (rad). A stand-in for
# Horizons' integration: close to the real orbit, not the real ephemeris.
CHIRON_ELEMENTS = (8.50 * 149597870.7, 0.379, np.radians(6.93), np.radians(209.3), np.radians(339.3), np.radians(16.0))
ECLIPTIC_TO_J2000 = np.radians(23.4392911)


def heliocentric_conic_states(epochs, elements=CHIRON_ELEMENTS, gm=GM_SUN):
    """Positions and velocities (km, km/s, J2000 equator) of the conic at the
    epochs (TDB seconds past J2000), through spiceypy's CONICS."""
    import spiceypy

    q, e, inc, node, peri, mean_anomaly = elements
    rotation = np.array(spiceypy.rotate(-ECLIPTIC_TO_J2000, 1))  # ecliptic to equator
    states = np.array([spiceypy.conics([q, e, inc, node, peri, mean_anomaly, T0_ET, gm], t) for t in epochs])
    return np.hstack([states[:, :3] @ rotation.T, states[:, 3:] @ rotation.T])


def conic_difference_lines(final_epochs, dimension=15, gm=GM_SUN):
    """One record per final epoch: the conic's state there and its acceleration
    as the single difference of every component (KQMAX1 = 2, KQ = 1), so each
    record is the parabola osculating the conic at its final epoch (some km off
    it at the far end of an 8-day step at Chiron's distance)."""
    states = heliocentric_conic_states(final_epochs, gm=gm)
    records = []
    for tl, s in zip(final_epochs, states):
        r = s[:3]
        acceleration = -gm * r / np.linalg.norm(r) ** 3
        reference = np.empty(6)
        reference[0::2], reference[1::2] = r, s[3:]
        differences = np.zeros((3, dimension))
        differences[:, 0] = acceleration
        records.append(np.concatenate([[tl], np.zeros(dimension), reference, differences.ravel(), [2.0, 1, 1, 1]]))
    return records


def write_minor_body_kernel(
    path, naif_id=CHIRON_NAIF_ID, center=10, pieces=2, step_days=8.0, records=120, big_endian=False
):
    """A Horizons-style kernel of one body about the Sun in J2000, type 21 of
    dimension 15, in `pieces` consecutive segments; returns (path, the pieces'
    (start, end) coverage in TDB seconds)."""
    step = step_days * 86400.0
    final_epochs = on_grid(T0_ET + step * np.arange(1, records + 1))
    segments, spans = [], []
    for k, chunk in enumerate(np.array_split(np.arange(records), pieces)):
        epochs = final_epochs[chunk]
        lines = conic_difference_lines(epochs)
        words = difference_line_words(lines, list(epochs), 15, 21)
        start = epochs[0] - step
        spans.append((start, epochs[-1]))
        segments.append((f"{naif_id} piece {k}".encode(), (start, epochs[-1], naif_id, center, FRAME_CODE, 21), words))
    buf, _ = spk_file(segments, big_endian=big_endian)
    with open(path, "wb") as f:
        f.write(buf)
    return str(path), spans
