"""Positions from payloads read by the reader, through the module's kernels:
the record location jplephem uses (two-part TDB Julian dates), then
spk_chebyshev_series_bulk_evaluate or spk_type13_record."""

import numpy as np

import _ulvex_native as un

J2000 = 2451545.0
DAY_S = 86400.0


def locate(payload, tdb, tdb2=0.0):
    """Record indices and normalised times s of Julian dates tdb + tdb2 (TDB),
    split as jplephem splits them so the results can be compared bit for bit."""
    init, intlen = payload["init"], payload["intlen"]
    tdb = np.atleast_1d(np.asarray(tdb, dtype=float))
    tdb2 = np.broadcast_to(np.asarray(tdb2, dtype=float), tdb.shape)
    index1, offset1 = np.divmod((tdb - J2000) * DAY_S - init, intlen)
    index2, offset2 = np.divmod(tdb2 * DAY_S, intlen)
    index3, offset = np.divmod(offset1 + offset2, intlen)
    return _last_record_closed(payload, (index1 + index2 + index3).astype(int), offset)


def locate_seconds(payload, et):
    """The same for epochs given as TDB seconds past J2000."""
    index, offset = np.divmod(np.atleast_1d(np.asarray(et, dtype=float)) - payload["init"], payload["intlen"])
    return _last_record_closed(payload, index.astype(int), offset)


def _last_record_closed(payload, index, offset):
    # the end of the last record belongs to it (s = 1)
    last = index == payload["record_count"]
    index[last] -= 1
    offset[last] += payload["intlen"]
    return index, 2.0 * offset / payload["intlen"] - 1.0


def chebyshev_states(payload, tdb, tdb2=0.0, need_rates=True, rate_scale_per_s=DAY_S, et=None):
    """(values[M, C], rates[M, C] or None) at Julian dates tdb + tdb2, or at TDB
    seconds `et` when given; rates per day by default (d/ds * 2 / INTLEN * 86400)."""
    index, s = locate(payload, tdb, tdb2) if et is None else locate_seconds(payload, et)
    scales = np.full(len(s), 2.0 / payload["intlen"] * rate_scale_per_s)
    values, rates = un.spk_chebyshev_series_bulk_evaluate(
        payload["coefficients"], index.tolist(), s.tolist(), scales.tolist(), need_rates
    )
    return np.array(values), (np.array(rates) if need_rates else None)


def type13_states(payload, jd):
    """[M, 6] states (km, km/day) at the Julian dates jd (TDB)."""
    return np.array(
        [
            un.spk_type13_record(payload["epochs_jd"], payload["states"], payload["window_size"], t)
            for t in np.atleast_1d(jd)
        ]
    )
