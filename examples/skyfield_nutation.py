"""IAU 2000A nutation rows for `set_nutation_2000a_tables`, built from the
coefficients that the PyPI package Skyfield ships (skyfield/data/nutation.npz,
read through skyfield.nutationlib).

    import _ulvex_native as un
    from skyfield_nutation import iau2000a_tables
    un.set_nutation_2000a_tables(*iau2000a_tables())

Skyfield carries the IAU 2000A series in the layout of the MHB2000 code: 678
luni-solar terms (5 Delaunay multipliers; longitude sin, t*sin, cos and
obliquity cos, t*cos, sin, in units of 0.1 microarcsecond) and 687 planetary
terms (14 multipliers l l' F D Om L_Me .. L_Ne p_A with l' always zero;
longitude sin, cos and obliquity sin, cos). The module wants each series as rows
[sin, cos, m1, ..., mn] in microarcseconds, the time-independent (j = 0) rows
first, then the rows multiplied by T (j = 1).

The rows carry the IAU 2006 adjustments that turn IAU 2000A into the
IAU 2000A_R06 expression of the IERS Conventions 2010 (tables 5.3a, 5.3b):
Delta-psi is scaled by 1 + 0.4697e-6 (the change in the obliquity at J2000) and
both angles by 1 - 2.7774e-6 T (the secular change of J2). The T^2 part of that
product (at most 0.051 microarcsecond per century squared) has no place in a
j = 0 / j = 1 series and is left out; so are j = 1 rows whose amplitudes are so
small that all of them together stay below SMALL_J1_BUDGET_UAS per century.

What the published tables carry beyond Skyfield's coefficients (and ERFA's): a
handful of out-of-phase T terms, 2.89 T cos Omega in longitude and a few smaller
ones, about 6 microarcseconds per century together. They are added here from
the tables (OUT_OF_PHASE_T_TERMS), so that the rows reproduce the IERS
Conventions 2010 series to a fraction of a microarcsecond; without them
(`out_of_phase_t_terms=False`) the rows agree with ERFA's nut06a instead.
"""

import numpy as np

# IAU 2006 adjustments of IAU 2000A, as ERFA's nut06a applies them: the longitude
# scale for the new J2000 obliquity and the J2 rate per century.
PSI_SCALE = 1.0 + 0.4697e-6
J2_RATE = -2.7774e-6

# The j = 1 out-of-phase terms of IERS Conventions 2010 tables 5.3a (A"'_i, T cos
# in longitude) and 5.3b (B"'_i, T sin in obliquity), microarcseconds per century,
# with their Delaunay multipliers l l' F D Om. The MHB2000 series as Skyfield
# and ERFA carry it has no such terms.
OUT_OF_PHASE_T_TERMS = {
    "longitude": (
        (2.89, (0, 0, 0, 0, 1)),
        (-1.50, (0, 1, 0, 0, 0)),
        (1.20, (0, 0, 2, -2, 2)),
        (0.20, (0, 1, 2, -2, 2)),
        (0.10, (0, 0, 2, 0, 1)),
        (0.20, (0, 0, 2, 0, 2)),
    ),
    "obliquity": (
        (0.20, (0, 0, 0, 0, 1)),
        (-0.30, (0, 0, 2, -2, 2)),
        (-0.10, (0, 0, 2, 0, 2)),
        (0.10, (0, 1, -2, 2, -2)),
        (0.50, (0, 1, 0, 0, 0)),
    ),
}

# Sum of the |amplitudes| (microarcseconds per century) of the j = 1 rows left out.
SMALL_J1_BUDGET_UAS = 0.05


def _rows(multipliers, sin_amp, cos_amp):
    """Rows [sin, cos, m...] in microarcseconds from amplitudes in 0.1 uas; zero rows dropped."""
    rows = []
    for m, s, c in zip(multipliers, sin_amp, cos_amp):
        if s != 0.0 or c != 0.0:
            rows.append([float(s) / 10.0, float(c) / 10.0] + [int(k) for k in m])
    return rows


def _without_smallest(rows, budget):
    """Drops the smallest rows while their summed |sin| + |cos| stays within the budget."""
    size = sorted(range(len(rows)), key=lambda i: abs(rows[i][0]) + abs(rows[i][1]))
    spent, dropped = 0.0, set()
    for i in size:
        spent += abs(rows[i][0]) + abs(rows[i][1])
        if spent > budget:
            break
        dropped.add(i)
    return [row for i, row in enumerate(rows) if i not in dropped]


def _series(ls_mult, ls_sin, ls_sin_t, ls_cos, ls_cos_t, pl_mult, pl_sin, pl_cos, scale):
    """(rows, j0_count) of one angle: the scaled j = 0 rows, then the j = 1 rows
    (the series' own T terms plus the J2-rate share of the j = 0 amplitudes)."""
    j0 = _rows(ls_mult, ls_sin * scale, ls_cos * scale) + _rows(pl_mult, pl_sin * scale, pl_cos * scale)
    j1 = _rows(ls_mult, ls_sin_t * scale + J2_RATE * ls_sin, ls_cos_t * scale + J2_RATE * ls_cos)
    j1 += _rows(pl_mult, J2_RATE * pl_sin, J2_RATE * pl_cos)
    return j0 + _without_smallest(j1, SMALL_J1_BUDGET_UAS), len(j0)


def iau2000a_tables(out_of_phase_t_terms=True):
    """(ls_terms, pl_terms, ls_j0_count, pl_j0_count) for set_nutation_2000a_tables.

    With out_of_phase_t_terms the published tables' out-of-phase T terms are added
    (IERS Conventions 2010); without them the series is ERFA's nut06a."""
    from skyfield import nutationlib as nl

    ls_mult = nl.nals_t
    lon = np.asarray(nl.lunisolar_longitude_coefficients, dtype=float)  # sin, t*sin, cos
    obl = np.asarray(nl.lunisolar_obliquity_coefficients, dtype=float)  # cos, t*cos, sin
    pl_mult = nl.napl_t
    pl_lon = np.asarray(nl.nutation_coefficients_longitude, dtype=float)  # sin, cos
    pl_obl = np.asarray(nl.nutation_coefficients_obliquity, dtype=float)  # sin, cos
    if ls_mult.shape[1] != 5 or pl_mult.shape[1] != 14 or np.any(pl_mult[:, 1]):
        raise RuntimeError("unexpected layout of Skyfield's IAU 2000A coefficients")
    zero = np.zeros(len(ls_mult))
    ls_terms, ls_j0 = _series(
        ls_mult, lon[:, 0], lon[:, 1], lon[:, 2], zero, pl_mult, pl_lon[:, 0], pl_lon[:, 1], PSI_SCALE
    )
    pl_terms, pl_j0 = _series(ls_mult, obl[:, 2], zero, obl[:, 0], obl[:, 1], pl_mult, pl_obl[:, 0], pl_obl[:, 1], 1.0)
    if out_of_phase_t_terms:
        # Row layout [sin, cos, multipliers]: longitude terms go with cos, obliquity terms with sin.
        ls_terms += [[0.0, a] + list(m) for a, m in OUT_OF_PHASE_T_TERMS["longitude"]]
        pl_terms += [[a, 0.0] + list(m) for a, m in OUT_OF_PHASE_T_TERMS["obliquity"]]
    return ls_terms, pl_terms, ls_j0, pl_j0
