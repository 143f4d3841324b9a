"""Rows for set_nutation_2000a_tables from the IERS Conventions 2010 tables 5.3a and 5.3b.

Each table has a j = 0 block and a j = 1 block, each introduced by a line
"j = <j>  Number of terms = <N>" (5.3b spells it "Number  of terms"). A data row is
the index i, the coefficient of sin(ARG), the coefficient of cos(ARG) and the 14
integer multipliers of l l' F D Om L_Me L_Ve L_E L_Ma L_J L_Sa L_U L_Ne p_A. In 5.3b
the first amplitude column is also the sine coefficient (B"_i for j = 0), whatever
the column header calls it, so both tables map to [sin, cos, m1..m14] alike.

fundamental_arguments(t) gives the arguments those multipliers refer to, for
term-by-term reference sums in numpy.
"""

import pathlib
import re

import numpy as np

ARCSEC_TO_RAD = 4.84813681109536e-6

_BLOCK = re.compile(r"^\s*j\s*=\s*(\d+)\s+Number\s+of\s+terms\s*=\s*(\d+)")


def _read_table(path):
    """Blocks of one table: {j: rows}, rows as [sin, cos, m1, ..., m14]."""
    blocks = {}
    expected = {}
    current = None
    for line in pathlib.Path(path).read_text().splitlines():
        header = _BLOCK.match(line)
        if header:
            current = int(header.group(1))
            expected[current] = int(header.group(2))
            blocks[current] = []
            continue
        fields = line.split()
        if current is None or len(fields) != 17 or not fields[0].isdigit():
            continue
        blocks[current].append([float(fields[1]), float(fields[2])] + [int(f) for f in fields[3:]])
    for j, count in expected.items():
        if len(blocks[j]) != count:
            raise ValueError(f"{path}: j={j} block has {len(blocks[j])} rows, header says {count}")
    if sorted(blocks) != [0, 1]:
        raise ValueError(f"{path}: expected blocks j=0 and j=1, found {sorted(blocks)}")
    return blocks


def load_iers_2000a_rows(shared_data_dir):
    """(ls_terms, pl_terms, ls_j0_count, pl_j0_count), each series j=0 rows first."""
    iers = pathlib.Path(shared_data_dir) / "iers"
    longitude = _read_table(iers / "tab5.3a.txt")
    obliquity = _read_table(iers / "tab5.3b.txt")
    return (
        longitude[0] + longitude[1],
        obliquity[0] + obliquity[1],
        len(longitude[0]),
        len(obliquity[0]),
    )


def fundamental_arguments(t):
    """The 14 arguments the multipliers refer to at T (TT Julian centuries), radians.

    IERS Conventions 2010 eqs. 5.43 (Delaunay, not reduced) and 5.44 (planetary
    longitudes reduced into [0, 2 pi), then the accumulated precession p_A).
    """
    delaunay = [
        (485868.249036, 1717915923.2178, 31.8792, 0.051635, -0.00024470),
        (1287104.793048, 129596581.0481, -0.5532, 0.000136, -0.00001149),
        (335779.526232, 1739527262.8478, -12.7512, -0.001037, 0.00000417),
        (1072260.703692, 1602961601.209, -6.3706, 0.006593, -0.00003169),
        (450160.398036, -6962890.5431, 7.4722, 0.007702, -0.00005939),
    ]
    planetary = [
        (4.402608842, 2608.7903141574),
        (3.176146697, 1021.3285546211),
        (1.753470314, 628.3075849991),
        (6.203480913, 334.06124267),
        (0.599546497, 52.9690962641),
        (0.874016757, 21.329910496),
        (5.481293872, 7.4781598567),
        (5.311886287, 3.8133035638),
    ]
    out = [(c0 + t * (c1 + t * (c2 + t * (c3 + t * c4)))) * ARCSEC_TO_RAD for c0, c1, c2, c3, c4 in delaunay]
    out += [np.mod(c0 + c1 * t, 2 * np.pi) for c0, c1 in planetary]
    out.append((0.02438175 + 0.00000538691 * t) * t)
    return np.array(out)
