"""IAU 2000A_R06 nutation, frame bias and IAU 2006 mean obliquity against ERFA.

ERFA's nut06a is IAU 2000A (SOFA's MHB2000 coefficients) scaled by the IAU 2006
factors. The IERS 2010 tables 5.3a/5.3b carry, besides, out-of-phase t-terms
(A"'_i cos in longitude, B"'_i sin in obliquity; 2.89 uas T cos(Omega) is the
largest) that nut06a omits, and they are cut at 0.1 uas. Over 1900-2100 the two
differ by up to 5.6 uas in longitude and 1.04 uas in obliquity; with the
out-of-phase terms taken off, by at most 0.30 and 0.25 uas (20001 epochs).
"""

import erfa
import numpy as np
import pytest

import _ulvex_native as un

from support.nutation_tables import fundamental_arguments, load_iers_2000a_rows
from support.units import UAS

RNG = np.random.default_rng(20100)
EPOCHS_1900_2100 = np.sort(
    np.concatenate(
        [
            RNG.uniform(2415020.5, 2488070.5, 400),
            [2415020.5, 2451545.0, 2488070.5],
        ]
    )
)


@pytest.fixture(scope="module")
def iers_rows(shared_data):
    return load_iers_2000a_rows(shared_data)


def out_of_phase_t_terms(iers_rows, jd):
    """(longitude, obliquity) radians of the tables' t-terms that nut06a does not have."""
    ls, pl, ls_j0, pl_j0 = iers_rows
    t = (jd - 2451545.0) / 36525.0
    args = fundamental_arguments(t)
    lon = np.array(ls[ls_j0:], dtype=float)
    obl = np.array(pl[pl_j0:], dtype=float)
    dpsi = t * np.sum(lon[:, 1] * np.cos(lon[:, 2:] @ args))
    deps = t * np.sum(obl[:, 0] * np.sin(obl[:, 2:] @ args))
    return np.radians(np.array([dpsi, deps]) * UAS)


@pytest.mark.parametrize(
    "remove_out_of_phase, tol_dpsi, tol_deps",
    [
        pytest.param(False, 6.0 * UAS, 1.1 * UAS, id="erfa.nut06a-as-is"),
        pytest.param(True, 0.5 * UAS, 0.5 * UAS, id="erfa.nut06a-without-the-tables-out-of-phase-t-terms"),
    ],
)
def test_nutation_against_erfa_nut06a_1900_2100(iers_rows, remove_out_of_phase, tol_dpsi, tol_deps):
    un.set_nutation_2000a_tables(*iers_rows)
    ref_dpsi, ref_deps = erfa.nut06a(EPOCHS_1900_2100, 0.0)
    worst = np.zeros(2)
    for jd, rd, re in zip(EPOCHS_1900_2100, ref_dpsi, ref_deps):
        got = np.radians(np.array(un.nutation_2000a(jd)))
        if remove_out_of_phase:
            got -= out_of_phase_t_terms(iers_rows, jd)
        worst = np.maximum(worst, np.abs(np.degrees(got - [rd, re])))
    assert worst[0] <= tol_dpsi
    assert worst[1] <= tol_deps


def test_reference_fundamental_arguments_against_erfa():
    # The numpy arguments behind the term-by-term reference, against ERFA's IERS 2003 ones.
    fa = [
        erfa.fal03,
        erfa.falp03,
        erfa.faf03,
        erfa.fad03,
        erfa.faom03,
        erfa.fame03,
        erfa.fave03,
        erfa.fae03,
        erfa.fama03,
        erfa.faju03,
        erfa.fasa03,
        erfa.faur03,
        erfa.fane03,
        erfa.fapa03,
    ]
    for t in (-1.0, -0.37, 0.0, 0.5, 1.0):
        ours = fundamental_arguments(t)
        ref = np.array([f(t) for f in fa])
        diff = np.remainder(ours - ref + np.pi, 2 * np.pi) - np.pi
        assert np.abs(diff).max() < 1e-11, t


@pytest.mark.parametrize(
    "jd_tt",
    [2451545.0, 2415020.5, 2488070.5, 2299160.5, 2816788.0, 2086302.5],
    ids=["J2000", "1900", "2100", "1582", "3000", "1000"],
)
def test_mean_obliquity_against_erfa_obl06(jd_tt):
    assert un.mean_obliquity_p03(jd_tt) == pytest.approx(np.degrees(erfa.obl06(jd_tt, 0.0)), abs=1e-3 * UAS)


def rigorous_bias_from_the_same_offsets():
    da0, xi0, eta0 = -7.078279744199226e-8, -8.056148938997159e-8, -3.3060414542221477e-8
    return erfa.rx(-eta0, erfa.ry(xi0, erfa.rz(da0, np.eye(3))))


# The first-order matrix departs from the rotation it linearises by products of two
# offsets, below (8.1e-8)^2 = 6.5e-15. ERFA's IAU 2006 bias (bp06, from the
# Fukushima-Williams angles of P03 at J2000) is the same rotation, but xi0 and eta0
# above are published to 1 and 0.1 uas: 1e-12 rad (0.2 uas) separates the two.
@pytest.mark.parametrize(
    "reference, tol",
    [
        pytest.param(rigorous_bias_from_the_same_offsets(), 1e-14, id="rigorous-rotation-erfa.rx-ry-rz"),
        pytest.param(erfa.bp06(2451545.0, 0.0)[0], 2.5e-12, id="erfa.bp06-bias-matrix"),
    ],
)
def test_frame_bias_against_erfa(reference, tol):
    for v in np.eye(3).tolist() + RNG.normal(size=(20, 3)).tolist():
        got = np.array(un.apply_frame_bias(v))
        assert np.abs(got - reference @ np.array(v)).max() <= tol * max(1.0, np.linalg.norm(v))
