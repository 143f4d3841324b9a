"""Rows for set_nutation_2000a_tables from the IERS Conventions 2010 tables 5.3a and 5.3b.

Each table has a j = 0 block and a j = 1 block, each introduced by a line
"j = <j>  Number of terms = <N>" (5.3b spells it "Number  of terms"). A data row is
the index i, the coefficient of sin(ARG), the coefficient of cos(ARG) and the 14
integer multipliers of l l' F D Om L_Me L_Ve L_E L_Ma L_J L_Sa L_U L_Ne p_A. In 5.3b
the first amplitude column is also the sine coefficient (B"_i for j = 0), whatever
the column header calls it, so both tables map to [sin, cos, m1..m14] alike.
"""

import pathlib
import re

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
