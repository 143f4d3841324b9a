"""JPL's DE421 read by the module and compared with jplephem: the catalogue,
and positions and velocities from the payloads through the Chebyshev kernels,
for every segment at epochs across 1900-2050."""

import numpy as np
import pytest

import _ulvex_native as un

from support.payload_eval import chebyshev_states, locate
from support.units import KM

# skyfield-data warns on import that its bundled Earth-orientation table is old;
# only its de421.bsp is used here.

AVX2 = un._runtime_avx2_available()
# 1900-01-01 to 2050-01-01, TDB
EPOCHS = np.concatenate([np.linspace(2415020.5, 2469807.5, 997), [2451545.0, 2451545.25]])
ULP = np.finfo(float).eps


@pytest.fixture(scope="module")
def de421(de421_path, de421_jpl):
    return de421_path, de421_jpl


def test_catalogue_matches_jplephem(de421):
    path, kernel = de421
    catalog = un.read_daf_catalog(path)
    daf = kernel.daf
    assert catalog["locidw"].encode() == daf.locidw
    assert catalog["locfmt"].encode() == daf.locfmt
    assert (catalog["nd"], catalog["ni"], catalog["fward"], catalog["bward"], catalog["free"]) == (
        daf.nd,
        daf.ni,
        daf.fward,
        daf.bward,
        daf.free,
    )
    assert catalog["little_endian"] is True
    expected = [(name, values) for name, values in daf.summaries()]
    assert len(catalog["summaries"]) == len(expected) == 15
    for summary, (name, values) in zip(catalog["summaries"], expected):
        assert summary["name"] == name
        assert summary["descriptor"] == tuple(values)


@pytest.fixture(scope="module")
def segments(de421):
    """(summary, payload, jplephem segment) for every segment of DE421."""
    path, kernel = de421
    out = []
    for summary, segment in zip(un.read_daf_catalog(path)["summaries"], kernel.segments):
        _, _, _, _, _, data_type, start_i, end_i = summary["descriptor"]
        out.append((summary, un.read_spk_chebyshev_segment_payload(path, start_i, end_i, True, data_type), segment))
    return out


@pytest.mark.parametrize("index", range(15), ids=lambda i: f"segment{i}")
def test_payload_positions_match_jplephem(segments, index):
    summary, payload, segment = segments[index]
    _, _, target, center, _, _, _, _ = summary["descriptor"]
    assert (target, center) == (segment.target, segment.center)
    init_s, intlen_s, _ = segment._data  # jplephem's raw INIT and INTLEN, seconds
    assert (payload["init"], payload["intlen"]) == (init_s, intlen_s)
    # jplephem's load_array gives [component, record, coefficient], constant first
    _, _, coefficients = segment.load_array()
    assert np.array_equal(np.array(payload["coefficients"])[:, :, ::-1], np.transpose(coefficients, (1, 0, 2)))

    position, velocity = segment.compute_and_differentiate(EPOCHS)
    values, rates = chebyshev_states(payload, EPOCHS, need_rates=True)
    scalar, _ = chebyshev_states(payload, EPOCHS, need_rates=False)
    magnitude = np.max(np.abs(position))
    # jplephem groups each Clenshaw step as a + (2s b1 - b2), as the AVX2 lane
    # form does, so with AVX2 the positions agree to the bit. The scalar form
    # groups ((b1 2s) + a) - b2: a few units in the last place, which for the
    # outer planets (|r| ~ 7e9 km, one ulp ~ 1e-6 km) exceeds 1e-9 km.
    lane_tolerance = 1e-9 * KM if AVX2 else 8 * ULP * magnitude
    assert np.max(np.abs(values - position.T)) <= lane_tolerance
    assert np.max(np.abs(scalar - position.T)) <= max(1e-9 * KM, 8 * ULP * magnitude)
    # velocity recurrences group differently from jplephem's: last-bit agreement
    assert np.max(np.abs(rates - velocity.T)) <= 64 * ULP * np.max(np.abs(velocity))


def test_two_part_dates_and_single_record_calls_agree_with_jplephem(segments):
    """Julian date split into whole and fraction, and the per-record kernels."""
    for _, payload, segment in (segments[i] for i in (0, 8, 9, 10, 11)):
        whole = np.floor(EPOCHS[::50])
        fraction = EPOCHS[::50] - whole
        position = segment.compute(whole, fraction)
        values, _ = chebyshev_states(payload, whole, fraction, need_rates=True)
        tolerance = 1e-9 * KM if AVX2 else 8 * ULP * np.max(np.abs(position))
        assert np.max(np.abs(values - position.T)) <= tolerance
        index, s = locate(payload, whole, fraction)
        for i, r, t in zip(range(len(s)), index, s):
            record = payload["coefficients"][r]
            got, _ = un.spk_chebyshev_record_with_derivative(record, t, 1.0)
            assert got == un.spk_chebyshev_series_record_with_derivative(payload["coefficients"], int(r), t, 1.0)[0]
            assert np.max(np.abs(np.array(got) - position[:, i])) <= tolerance
