"""DE421's planetary segments copied by spiceypy into kernels of pieces: the same
records cut into consecutive segments of one body, or filed under another id, for
the tests of routes that span several segments and of bodies given by id."""

import math

import numpy as np
import spiceypy

import _ulvex_native as un

from .planetary_routes import BODY_PAIRS, PUBLIC_PAIRS, segment_specs

J2000 = 2451545.0
DAY_S = 86400.0
# Window of DE421 copied, TDB Julian dates (DE421's records all start on whole days).
FIRST_JD, LAST_JD = 2451536.5, 2455232.5
PIECES = 3


def records_between(payload, first_jd, last_jd):
    """Indices of the records of a Chebyshev payload overlapping [first_jd, last_jd]."""
    first = int((first_jd - J2000) * DAY_S - payload["init"]) // int(payload["intlen"])
    last = math.ceil(((last_jd - J2000) * DAY_S - payload["init"]) / payload["intlen"])
    return list(range(max(first, 0), min(last, payload["record_count"])))


def write_piece(handle, target, centre, payload, records, name, offset_km=0.0):
    """SPKW02 of the given records (coefficients back to constant term first),
    the constant x term moved by offset_km."""
    intlen = payload["intlen"]
    init = payload["init"] + records[0] * intlen
    data = []
    for r in records:
        components = [list(reversed(c)) for c in payload["coefficients"][r]]
        components[0][0] += offset_km
        data += [v for c in components for v in c]
    degree = payload["coefficient_count"] - 1
    spiceypy.spkw02(
        handle,
        target,
        centre,
        "J2000",
        init,
        init + len(records) * intlen,
        name,
        intlen,
        len(records),
        degree,
        data,
        init,
    )
    return init, init + len(records) * intlen


def write_cut_kernel(path, de421_path):
    """DE421's 14 public segments over FIRST_JD-LAST_JD, each in PIECES
    consecutive pieces; returns {pair: the epochs (TDB seconds) where its pieces
    meet}."""
    specs = segment_specs(un.read_daf_catalog(de421_path))
    handle = spiceypy.spkopn(str(path), "cut DE421", 0)
    splits = {}
    for pair in PUBLIC_PAIRS:
        payload = un.read_spk_chebyshev_segment_payload(de421_path, *specs[pair][:2], True, 2)
        records = records_between(payload, FIRST_JD, LAST_JD)
        # (Mercury and Venus about their barycentres hold one record: one piece.)
        cuts = np.array_split(np.array(records), min(PIECES, len(records)))
        ends = [write_piece(handle, *pair, payload, list(piece), f"{pair} {i}") for i, piece in enumerate(cuts)]
        splits[pair] = [end for _, end in ends[:-1]]
    spiceypy.spkcls(handle)
    return splits


def write_relabelled_copy(path, de421_path, pair, target, split=50):
    """DE421's segment of `pair` over FIRST_JD-LAST_JD filed as `target` about the
    same centre, in two pieces split after `split` records."""
    specs = segment_specs(un.read_daf_catalog(de421_path))
    payload = un.read_spk_chebyshev_segment_payload(de421_path, *specs[pair][:2], True, 2)
    records = records_between(payload, FIRST_JD, LAST_JD)
    handle = spiceypy.spkopn(str(path), f"{pair} as {target}", 0)
    write_piece(handle, target, pair[1], payload, records[:split], "early")
    write_piece(handle, target, pair[1], payload, records[split:], "late")
    spiceypy.spkcls(handle)
    return str(path)


def cut_routes(path):
    """Public steps and body routes naming every piece of each pair, in file order."""
    steps = {}
    for summary in un.read_daf_catalog(path)["summaries"]:
        _, _, target, centre, _, data_type, start_i, end_i = summary["descriptor"]
        steps.setdefault((target, centre), []).append((start_i, end_i, data_type))
    public = [steps[pair] for pair in PUBLIC_PAIRS]
    bodies = {name: [steps[pair] for pair in pairs] for name, pairs in BODY_PAIRS.items()}
    return public, bodies
