"""Nutation registration, evaluation and caching, frame bias and mean obliquity.

Closed forms for one-row series, the registration error table, the shared
sine-cosine evaluation against a numpy term-by-term sum of the IERS tables, and
publication of a new series while other threads evaluate.
"""

import math
import os
import subprocess
import sys
import threading

import numpy as np
import pytest

import _ulvex_native as un

from support.nutation_tables import fundamental_arguments, load_iers_2000a_rows
from support.units import ARCSEC, UAS

ARCSEC_TO_RAD = 4.84813681109536e-6
UAS_TO_RAD = 4.84813681109536e-12
EPS = np.finfo(float).eps

# One-row series: 1" cos(Omega) in longitude, 1" sin(Omega) in obliquity.
LS_OMEGA = [[0.0, 1_000_000.0, 0, 0, 0, 0, 1]]
PL_OMEGA = [[1_000_000.0, 0.0, 0, 0, 0, 0, 1]]


@pytest.fixture(scope="module")
def iers_rows(shared_data):
    return load_iers_2000a_rows(shared_data)


@pytest.fixture
def register(iers_rows):
    """Registers the caller's series; afterwards the IERS tables are put back."""
    yield un.set_nutation_2000a_tables
    un.set_nutation_2000a_tables(*iers_rows)


def omega_rad(t):
    """Mean longitude of the Moon's ascending node, IERS Conventions 2010 eq. 5.43."""
    arcsec = 450160.398036 + t * (-6962890.5431 + t * (7.4722 + t * (0.007702 + t * -0.00005939)))
    return arcsec * ARCSEC_TO_RAD


def test_before_registration_in_a_fresh_interpreter():
    # The series is process-wide, so the unregistered state is only seen in a new process.
    code = (
        "import _ulvex_native as un\n"
        "print(un.nutation_2000r06_series_ready())\n"
        "print(un.NutationEpochCache().size)\n"
        "try:\n"
        "    un.nutation_2000a(2451545.0)\n"
        "except RuntimeError as e:\n"
        "    print(e)\n"
        "un.set_nutation_2000a_tables([[0.0, 1.0, 1]], [[1.0, 0.0, 1]], 1, 1)\n"
        "print(un.nutation_2000r06_series_ready())\n"
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, check=True)
    assert out.stdout.splitlines() == [
        "False",
        "0",
        "Native IERS 2000_R06 nutation tables are not registered",
        "True",
    ]


@pytest.mark.parametrize(
    "jd_tt, j0_count",
    [
        (2451545.0, 1),
        (2469807.5, 1),
        (2451545.0, 0),
        (2488070.0, 0),
        (2415020.0, 0),
    ],
    ids=["j0-T0-closed-form", "j0-T0.5-closed-form", "j1-T0-is-zero", "j1-T1-times-T", "j1-T-1-times-T"],
)
def test_one_row_series_closed_forms(register, jd_tt, j0_count):
    register(LS_OMEGA, PL_OMEGA, j0_count, j0_count)
    t = (jd_tt - 2451545.0) / 36525.0
    factor = 1.0 if j0_count else t
    om = omega_rad(t)
    dpsi, deps = un.nutation_2000a(jd_tt)
    assert dpsi == pytest.approx(factor * ARCSEC * math.cos(om), abs=1e-9 * UAS)
    assert deps == pytest.approx(factor * ARCSEC * math.sin(om), abs=1e-9 * UAS)


def test_missing_trailing_multipliers_are_zero(register):
    short = [[3.0, 1_000_000.0, 0, 0, 2, -2, 2]]
    full = [short[0] + [0] * 9]
    planetary = [[2.0, -1.5, 0, 0, 0, 0, 0, 0, 0, 8, -16, 4, 5, 0, 0, 0]]
    register(full + planetary, full, 1, 1)
    expected = un.nutation_2000a(2460123.4)
    register(short + planetary, short, 1, 1)
    assert un.nutation_2000a(2460123.4) == expected


ROW_OK = [0.0, 1.0, 1]
ERROR_TABLE = [
    pytest.param([ROW_OK], [ROW_OK], 2, 1, ValueError, "longitude j=0 count exceeds table size", id="ls-j0-above-rows"),
    pytest.param([ROW_OK], [ROW_OK], 1, 2, ValueError, "obliquity j=0 count exceeds table size", id="pl-j0-above-rows"),
    pytest.param([], [ROW_OK], 0, 1, ValueError, "longitude nutation table is empty", id="ls-empty"),
    pytest.param([ROW_OK], [], 1, 0, ValueError, "obliquity nutation table is empty", id="pl-empty"),
    pytest.param([], [], 0, 0, ValueError, "longitude nutation table is empty", id="both-empty-longitude-first"),
    pytest.param(
        [[1.0, 2.0]],
        [ROW_OK],
        1,
        1,
        RuntimeError,
        "Nutation term rows must contain at least 3 entries",
        id="row-without-multiplier",
    ),
    pytest.param(
        [ROW_OK],
        [[1.0, 2.0] + [0] * 15],
        1,
        1,
        RuntimeError,
        "Nutation term rows exceed the supported 14 arguments",
        id="row-of-17",
    ),
    pytest.param(
        [],
        [[1.0]],
        0,
        1,
        RuntimeError,
        "Nutation term rows must contain at least 3 entries",
        id="rows-converted-before-tables-validated",
    ),
    pytest.param(
        [[0.0, 1.0, 0.5]],
        [ROW_OK],
        1,
        1,
        RuntimeError,
        "Unable to cast Python instance of type",
        id="float-multiplier-cast-error",
    ),
    pytest.param(
        [ROW_OK],
        [["1", 0.0, 1]],
        1,
        1,
        RuntimeError,
        "Unable to cast Python instance of type",
        id="string-amplitude-cast-error",
    ),
    pytest.param(
        [ROW_OK],
        [[0.0, 1.0, 2**31]],
        1,
        1,
        RuntimeError,
        "Unable to cast Python instance of type",
        id="multiplier-beyond-int32-cast-error",
    ),
]


@pytest.mark.parametrize("ls, pl, ls_j0, pl_j0, error, message", ERROR_TABLE)
def test_registration_errors_keep_the_previous_series(register, ls, pl, ls_j0, pl_j0, error, message):
    register(LS_OMEGA, PL_OMEGA, 1, 1)
    before = un.nutation_2000a(2455000.5)
    with pytest.raises(error) as info:
        un.set_nutation_2000a_tables(ls, pl, ls_j0, pl_j0)
    if message.startswith("Unable to cast"):
        assert str(info.value).startswith(message)
    else:
        assert str(info.value) == message
    assert un.nutation_2000a(2455000.5) == before


@pytest.mark.parametrize(
    "counts", [(-1, 0), (0, -1), (1.0, 1), (1, None)], ids=["negative-ls", "negative-pl", "float-count", "none-count"]
)
def test_counts_are_unsigned_ints(counts):
    with pytest.raises(TypeError):
        un.set_nutation_2000a_tables(LS_OMEGA, PL_OMEGA, *counts)


def test_rows_accept_any_number_sequence(register):
    register([(0, 1_000_000, np.int64(0), 0, 0, 0, 1)], [np.array([1e6, 0.0, 0, 0, 0, 0, 1], dtype=object)], 1, 1)
    om = omega_rad(0.0)
    dpsi, deps = un.nutation_2000a(2451545.0)
    assert dpsi == pytest.approx(ARCSEC * math.cos(om), abs=1e-9 * UAS)
    assert deps == pytest.approx(ARCSEC * math.sin(om), abs=1e-9 * UAS)


def _phases(rows, args):
    # Same summation order as the library (k ascending, no fused multiply-add), so the
    # phases are bit-identical and only the sine-cosine and the sums round differently.
    m = rows[:, 2:]
    phase = np.zeros(len(rows))
    for k in range(m.shape[1]):
        phase = phase + m[:, k] * args[k]
    return phase


def term_by_term(rows, j0_count, t):
    """(sum in radians, rounding bound of the sum in radians) of one series at T."""
    rows = np.array([list(r) + [0] * (16 - len(r)) for r in rows], dtype=float)  # missing multipliers are 0
    phase = _phases(rows, fundamental_arguments(t))
    terms = rows[:, 0] * np.sin(phase) + rows[:, 1] * np.cos(phase)
    terms[j0_count:] *= t
    # Textbook bound of recursive summation, n eps sum|x|, with |x| <= |A| + |A"|.
    bound = len(rows) * EPS * np.abs(rows[:, :2]).sum() * max(1.0, abs(t))
    return terms.sum() * UAS_TO_RAD, bound * UAS_TO_RAD


EPOCHS = np.concatenate([np.linspace(2415020.5, 2488070.0, 61), [2451545.0, 1.0e6, 4.0e6, 2451545.0 + 1e-9]])


def test_shared_sine_cosine_pairs_match_term_by_term_sum(iers_rows):
    ls, pl, ls_j0, pl_j0 = iers_rows
    un.set_nutation_2000a_tables(ls, pl, ls_j0, pl_j0)
    for jd in EPOCHS:
        t = (jd - 2451545.0) / 36525.0
        dpsi, dpsi_bound = term_by_term(ls, ls_j0, t)
        deps, deps_bound = term_by_term(pl, pl_j0, t)
        got = np.radians(un.nutation_2000a(jd))
        # Both sides round: the library's sum and numpy's, plus the degree round trip.
        assert abs(got[0] - dpsi) <= 2 * dpsi_bound + 4 * EPS * abs(dpsi), jd
        assert abs(got[1] - deps) <= 2 * deps_bound + 4 * EPS * abs(deps), jd


def test_duplicate_arguments_within_and_across_blocks(register):
    # The same argument in the j=0 and j=1 blocks and twice in one block: every row counts.
    ls = [
        [1e5, 2e4, 0, 1, 2, -2, 2],
        [-3e3, 4e2, 0, 1, 2, -2, 2],
        [7e1, -5.0, 0, 1, 2, -2, 2],
        [1.5e2, 0.0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2],
    ]
    pl = [[2e3, 9e4, 0, 1, 2, -2, 2], [0.5, -1e3, 0, 1, 2, -2, 2]]
    register(ls, pl, 2, 1)
    for jd in (2440000.5, 2466666.25):
        t = (jd - 2451545.0) / 36525.0
        got = np.radians(un.nutation_2000a(jd))
        assert got[0] == pytest.approx(term_by_term(ls, 2, t)[0], rel=1e-14)
        assert got[1] == pytest.approx(term_by_term(pl, 1, t)[0], rel=1e-14)


def test_evaluations_see_the_old_or_the_new_series_while_registration_replaces_it(register, iers_rows):
    ls, pl, ls_j0, pl_j0 = iers_rows
    doubled = ([[2 * r[0], 2 * r[1]] + r[2:] for r in ls], [[2 * r[0], 2 * r[1]] + r[2:] for r in pl])
    jd = 2458000.5
    register(ls, pl, ls_j0, pl_j0)
    old = un.nutation_2000a(jd)
    register(doubled[0], doubled[1], ls_j0, pl_j0)
    new = un.nutation_2000a(jd)
    assert new != old
    stop = threading.Event()
    seen = []

    def reader():
        while not stop.is_set():
            seen.append(un.nutation_2000a(jd))

    threads = [threading.Thread(target=reader) for _ in range(3)]
    for th in threads:
        th.start()
    try:
        for i in range(6):
            rows = (ls, pl) if i % 2 == 0 else doubled
            un.set_nutation_2000a_tables(rows[0], rows[1], ls_j0, pl_j0)
    finally:
        stop.set()
        for th in threads:
            th.join()
    assert seen and set(seen) <= {old, new}


def test_epoch_cache_python_surface():
    cache = un.NutationEpochCache()
    assert cache.size == 0
    with pytest.raises(AttributeError):
        cache.size = 3
    with pytest.raises(TypeError):
        un.NutationEpochCache(4)


@pytest.mark.parametrize(
    "xyz, expected, tol",
    [
        ([1, 0, 0], (1.0, 7.078279744199226e-8, -8.056148938997159e-8), 0.0),
        ((0.0, 1.0, 0.0), (-7.078279744199226e-8, 1.0, -3.3060414542221477e-8), 0.0),
        (np.array([0.0, 0.0, 2.0]), (2 * 8.056148938997159e-8, 2 * 3.3060414542221477e-8, 2.0), 0.0),
        (
            [1.0, 2.5, True],
            (
                1 - 7.078279744199226e-8 * 2.5 + 8.056148938997159e-8,
                7.078279744199226e-8 + 2.5 + 3.3060414542221477e-8,
                -8.056148938997159e-8 - 2.5 * 3.3060414542221477e-8 + 1.0,
            ),
            1e-16,
        ),
    ],
    ids=["x-axis-closed-form", "y-axis-closed-form", "z-axis-closed-form", "mixed-sequence-closed-form"],
)
def test_frame_bias_columns(xyz, expected, tol):
    got = un.apply_frame_bias(xyz)
    assert isinstance(got, tuple)
    assert got == pytest.approx(expected, abs=tol, rel=0)


@pytest.mark.parametrize("xyz", [[1.0, 2.0], [1.0, 2.0, 3.0, 4.0], []], ids=["two", "four", "empty"])
def test_frame_bias_needs_three_components(xyz):
    with pytest.raises(RuntimeError, match="^vec3 must have exactly 3 components$"):
        un.apply_frame_bias(xyz)


def test_mean_obliquity_at_j2000_and_docstring():
    assert un.mean_obliquity_p03(2451545.0) == pytest.approx(84381.406 / 3600.0, abs=1e-12 * ARCSEC)
    assert un.mean_obliquity_p03(jd_tt=2451545) == un.mean_obliquity_p03(2451545.0)
    assert "IAU 2006 Mean Obliquity (P03 model)." in un.mean_obliquity_p03.__doc__


def test_keyword_names(register):
    register(ls_terms=LS_OMEGA, pl_terms=PL_OMEGA, ls_j0_count=1, pl_j0_count=1)
    assert un.nutation_2000a(jd_tt=2451545.0) == un.nutation_2000a(2451545.0)
    assert un.apply_frame_bias(xyz=[0.0, 0.0, 1.0]) == un.apply_frame_bias([0.0, 0.0, 1.0])
