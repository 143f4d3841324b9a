"""Segments read by the module and evaluated through its kernels, against CSPICE
(spiceypy) evaluating the same files: kernels spiceypy writes here from known
polynomials and states (types 2, 3 and 13, and their big-endian twins), and the
published kernels of the shared data folder."""

import contextlib

import numpy as np
import pytest
import spiceypy

import _ulvex_native as un

from support.daf_files import CENTER, FRAME, byteswap_daf, write_spiceypy_kernels
from support.payload_eval import DAY_S, J2000, chebyshev_states, type13_states
from support.units import KM

ULP = np.finfo(float).eps


@contextlib.contextmanager
def cspice_segments(path):
    """CSPICE's handle and descriptors of every segment, in DAF chain order."""
    handle = spiceypy.dafopr(path)
    try:
        spiceypy.dafbfs(handle)
        descriptors = []
        while spiceypy.daffna():
            descriptors.append(spiceypy.dafgs(5))  # ND + (NI + 1) // 2 doubles
        yield handle, descriptors
    finally:
        spiceypy.dafcls(handle)


def cspice_states(handle, descriptor, et):
    """States (km, km/s) of one segment by CSPICE's own segment evaluator."""
    return np.array([spiceypy.spkpvn(handle, descriptor, t)[1] for t in et])


def read_payload(path, summary, little_endian):
    _, _, _, _, _, data_type, start_i, end_i = summary["descriptor"]
    if data_type == 13:
        return un.read_spk_type13_segment_payload(path, start_i, end_i, little_endian)
    return un.read_spk_chebyshev_segment_payload(path, start_i, end_i, little_endian, data_type)


def chebyshev_states_per_second(payload, et, s=None):
    """Positions and km/s rates: type 2 differentiated, type 3 as stored. At the
    normalised times s when given, else where the payload's INIT and INTLEN put et."""
    if s is None:
        values, rates = chebyshev_states(payload, None, et=et, need_rates=True, rate_scale_per_s=1.0)
    else:
        index = records_of(payload, et)
        scales = [2.0 / payload["intlen"]] * len(et)
        values, rates = (
            np.array(v)
            for v in un.spk_chebyshev_series_bulk_evaluate(
                payload["coefficients"], index.tolist(), list(s), scales, True
            )
        )
    if payload["component_count"] == 6:
        return values
    return np.hstack([values, rates])


def records_of(payload, et):
    """Record of each epoch as CSPICE's SPKR02/SPKR03 pick it: INIT and INTLEN,
    the end of the last record included."""
    index = np.floor((np.asarray(et) - payload["init"]) / payload["intlen"]).astype(int)
    return np.clip(index, 0, payload["record_count"] - 1)


def record_midpoints(path, summary, little_endian):
    """MID and RADIUS of every record, read straight from the file with numpy."""
    _, _, _, _, _, data_type, start_i, end_i = summary["descriptor"]
    words = np.fromfile(path, dtype="<f8" if little_endian else ">f8", count=end_i)[start_i - 1 :]
    rsize, count = int(words[-2]), int(words[-1])
    records = words[: rsize * count].reshape(count, rsize)
    return records[:, 0], records[:, 1]


def chebyshev_epochs(payload, summary, count):
    """TDB seconds across the coverage, both ends and some record boundaries."""
    start_et, end_et = summary["descriptor"][:2]
    boundaries = payload["init"] + payload["intlen"] * np.arange(payload["record_count"] + 1)
    et = np.concatenate([np.linspace(start_et, end_et, count), boundaries[:: max(1, len(boundaries) // 10)]])
    return et[(et >= start_et) & (et <= end_et)]


def assert_close_to_cspice(ours, reference, position_tolerance, velocity_rel, velocity_abs=0.0):
    """Positions within position_tolerance (km), velocities within velocity_rel
    of the largest |v| plus velocity_abs (km/s)."""
    assert np.max(np.abs(ours[:, :3] - reference[:, :3])) <= position_tolerance
    assert np.max(np.abs(ours[:, 3:] - reference[:, 3:])) <= (
        velocity_rel * np.max(np.abs(reference[:, 3:])) + velocity_abs
    )


def rounding_tolerance(reference, et, payload):
    """A few units in the last place of |r|, plus the motion over a few units in
    the last place of the epoch offsets both sides form in seconds."""
    speed = np.max(np.linalg.norm(reference[:, 3:], axis=1))
    offsets = np.max(np.abs(np.asarray(et) - payload["init"])) + np.max(np.abs(et))
    return 8 * ULP * np.max(np.abs(reference[:, :3])) + 8 * speed * ULP * offsets + 1e-9 * KM


def compare_chebyshev_file(path, little_endian, count=60):
    """Every type 2 and 3 segment against CSPICE's SPKPVN, twice: at CSPICE's own
    normalised times (each record's MID and RADIUS), where only rounding may
    differ; and where INIT and INTLEN put the epoch, which is how the reader's
    payload locates records. Some published files store midpoints that stray
    from INIT + (k + 1/2) INTLEN by up to 2e-5 s; that shift, times the speed,
    is the allowed difference of the second comparison."""
    catalog = un.read_daf_catalog(path)
    compared = 0
    with cspice_segments(path) as (handle, descriptors):
        assert len(descriptors) == len(catalog["summaries"])
        for summary, descriptor in zip(catalog["summaries"], descriptors):
            dc, ic = spiceypy.dafus(descriptor, 2, 6)
            assert tuple(dc) == summary["descriptor"][:2]
            assert tuple(ic) == summary["descriptor"][2:]
            if summary["descriptor"][5] not in (2, 3):
                continue
            payload = read_payload(path, summary, little_endian)
            et = chebyshev_epochs(payload, summary, count)
            reference = cspice_states(handle, descriptor, et)
            mid, radius = record_midpoints(path, summary, little_endian)
            index = records_of(payload, et)
            at_cspice_s = chebyshev_states_per_second(payload, et, (et - mid[index]) / radius[index])
            tolerance = rounding_tolerance(reference, et, payload)
            assert_close_to_cspice(at_cspice_s, reference, tolerance, 1e-13)
            nominal = payload["init"] + (np.arange(payload["record_count"]) + 0.5) * payload["intlen"]
            shift = np.max(np.abs(mid - nominal))
            stretch = np.max(np.abs(radius / (payload["intlen"] / 2) - 1.0))
            speed = np.max(np.linalg.norm(reference[:, 3:], axis=1))
            start_et, end_et = summary["descriptor"][:2]
            acceleration = (
                np.max(
                    np.linalg.norm(
                        cspice_states(handle, descriptor, np.clip(et + 1.0, start_et, end_et))[:, 3:]
                        - cspice_states(handle, descriptor, np.clip(et - 1.0, start_et, end_et))[:, 3:],
                        axis=1,
                    )
                )
                / 2.0
            )
            time_error = 2 * (shift + stretch * payload["intlen"])
            assert_close_to_cspice(
                chebyshev_states_per_second(payload, et),
                reference,
                tolerance + speed * time_error,
                1e-13 + 2 * stretch,
                acceleration * time_error,
            )
            compared += 1
    return compared


# --- Kernels written by spiceypy ---------------------------------------------------


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    directory = tmp_path_factory.mktemp("written")
    kernels = write_spiceypy_kernels(directory)
    for kind in ("type2", "type3", "type13"):
        kernels[kind + "_big"] = str(directory / f"{kind}_big.bsp")
        byteswap_daf(kernels[kind], kernels[kind + "_big"])
    return kernels


@pytest.fixture
def furnished(cspice_furnish):
    return cspice_furnish


@pytest.mark.parametrize("kind", ["type2", "type3", "type2_big", "type3_big"])
def test_written_chebyshev_segments_against_spkgeo_and_the_polynomials(written, furnished, kind):
    path = written[kind]
    furnished(path)
    little = not kind.endswith("_big")
    for summary in un.read_daf_catalog(path)["summaries"]:
        _, _, target, center, _, _, _, _ = summary["descriptor"]
        assert center == CENTER
        payload = read_payload(path, summary, little)
        et = chebyshev_epochs(payload, summary, 80)
        ours = chebyshev_states_per_second(payload, et)
        reference = np.array([spiceypy.spkgeo(target, t, FRAME, center)[0] for t in et])
        assert_close_to_cspice(ours, reference, rounding_tolerance(reference, et, payload), 1e-13)
        # and the written polynomials themselves (numpy, constant term first)
        _, init, intlen, coefficients = written["inputs"][target]
        index = np.minimum(np.floor((et - init) / intlen).astype(int), len(coefficients) - 1)
        s = 2.0 * (et - init - index * intlen) / intlen - 1.0
        truth = np.array(
            [[np.polynomial.chebyshev.chebval(si, row) for row in coefficients[r]] for r, si in zip(index, s)]
        )
        assert np.max(np.abs(ours[:, : truth.shape[1]] - truth)) <= 1e-9 * KM


def grid_epochs(start_et, end_et, count):
    """Epochs whose Julian dates are exact (multiples of 2^-20 day), so the
    kernel and CSPICE interpolate at the same instant."""
    jd = np.round((np.linspace(start_et, end_et, count) / DAY_S) * 2.0**20) / 2.0**20 + J2000
    et = (jd - J2000) * DAY_S
    keep = (et >= start_et) & (et <= end_et)
    return jd[keep], et[keep]


@pytest.mark.parametrize("kind", ["type13", "type13_big"])
def test_written_type13_segments_against_spkgeo(written, furnished, kind):
    """Windows of 1 to 5 states, 1 to 250 states (up to two directory words);
    the single-state segment moves along its velocity."""
    path = written[kind]
    furnished(path)
    seen = set()
    for summary in un.read_daf_catalog(path)["summaries"]:
        start_et, end_et, target, center, _, _, _, _ = summary["descriptor"]
        payload = read_payload(path, summary, not kind.endswith("_big"))
        _, epochs, states, window = written["inputs"][target]
        assert payload["window_size"] == window
        jd, et = grid_epochs(start_et, end_et, 150)
        jd = np.concatenate([jd, epochs[:5] / DAY_S + J2000])
        et = np.concatenate([et, epochs[:5]])
        ours = type13_states(payload, jd)
        ours[:, 3:] /= DAY_S
        reference = np.array([spiceypy.spkgeo(target, t, FRAME, center)[0] for t in et])
        assert_close_to_cspice(ours, reference, 8 * ULP * np.max(np.abs(reference[:, :3])) + 1e-9 * KM, 1e-12)
        if len(epochs) == 1:
            line = states[0][:3] + np.outer(et - epochs[0], states[0][3:])
            assert np.max(np.abs(ours[:, :3] - line)) <= 1e-9 * KM
        seen.add((len(epochs), window))
    assert {(250, 4), (101, 3), (100, 2), (1, 1), (60, 5)} <= seen


# --- Published kernels ---------------------------------------------------------------


def spk(shared_data, name):
    return str(shared_data / "spk" / name)


def test_de405_old_style_twins_agree_with_each_other_and_cspice(shared_data):
    big, little = spk(shared_data, "de405s_bigendian.bsp"), spk(shared_data, "de405s_littleendian.bsp")
    catalog_big, catalog_little = un.read_daf_catalog(big), un.read_daf_catalog(little)
    assert (catalog_big["locidw"], catalog_big["locfmt"], catalog_big["little_endian"]) == (
        "NAIF/DAF",
        "BIG-IEEE",
        False,
    )
    assert (catalog_little["locidw"], catalog_little["locfmt"], catalog_little["little_endian"]) == (
        "NAIF/DAF",
        "LTL-IEEE",
        True,
    )
    assert catalog_big["summaries"] == catalog_little["summaries"]
    assert len(catalog_big["summaries"]) == 15
    for summary in catalog_big["summaries"]:
        assert read_payload(big, summary, False) == read_payload(little, summary, True)
    assert compare_chebyshev_file(big, False) == 15
    assert compare_chebyshev_file(little, True) == 15


def test_mars_satellites_big_endian_types_2_and_3(shared_data):
    path = spk(shared_data, "mar022-1.bsp")
    catalog = un.read_daf_catalog(path)
    assert (catalog["locidw"], catalog["little_endian"]) == ("NAIF/DAF", False)
    types = sorted(s["descriptor"][5] for s in catalog["summaries"])
    assert types == [2, 2, 2, 2, 3, 3, 3]
    assert compare_chebyshev_file(path, False) == 7


@pytest.mark.parametrize("name, little_endian", [("allspk_bigendian.bsp", False), ("allspk_littleendian.bsp", True)])
def test_allspk_catalogue_refusals_and_positions(shared_data, name, little_endian):
    path = spk(shared_data, name)
    catalog = un.read_daf_catalog(path)
    assert catalog["little_endian"] is little_endian
    assert catalog["locidw"] == "DAF/SPK"
    assert len(catalog["summaries"]) == 71
    refused = 0
    for summary in catalog["summaries"]:
        if summary["descriptor"][5] in (1, 8):
            with pytest.raises(RuntimeError, match="^only SPK type 2 and type 3 payloads are supported$"):
                read_payload(path, summary, little_endian)
            refused += 1
    assert refused == 3
    assert compare_chebyshev_file(path, little_endian, count=12) == 68


def test_allspk_twins_give_identical_catalogues_and_payloads(shared_data):
    big, little = spk(shared_data, "allspk_bigendian.bsp"), spk(shared_data, "allspk_littleendian.bsp")
    catalog_big, catalog_little = un.read_daf_catalog(big), un.read_daf_catalog(little)
    assert catalog_big["summaries"] == catalog_little["summaries"]
    for summary in catalog_big["summaries"]:
        if summary["descriptor"][5] in (2, 3):
            assert read_payload(big, summary, False) == read_payload(little, summary, True)


def test_asteroid_type3_segment(shared_data):
    assert compare_chebyshev_file(spk(shared_data, "230965_2004XA192_nima_v6.bsp"), True, count=200) == 1


def test_published_type13_segments(shared_data):
    """Epochs as Julian dates carry about 20 microseconds of rounding each, at
    some 30 km/s: 1 metre covers that, while a window one state too small (the
    trailer's stored value taken as the window) is off by 10 to 40 metres."""
    path = spk(shared_data, "example1spk_seg13.bsp")
    catalog = un.read_daf_catalog(path)
    with cspice_segments(path) as (handle, descriptors):
        for summary, descriptor in zip(catalog["summaries"], descriptors):
            payload = read_payload(path, summary, True)
            assert payload["window_size"] == 5
            start_et, end_et = summary["descriptor"][:2]
            jd = np.linspace(start_et, end_et, 300) / DAY_S + J2000
            et = np.clip((jd - J2000) * DAY_S, start_et, end_et)
            ours = type13_states(payload, jd)
            ours[:, 3:] /= DAY_S
            reference = cspice_states(handle, descriptor, et)
            assert np.max(np.abs(ours[:, :3] - reference[:, :3])) <= 1e-3 * KM
            assert np.max(np.abs(ours[:, 3:] - reference[:, 3:])) <= 1e-8 * KM  # per second
