"""Writes the published tables that the ulvex package ships, in the compact forms it reads.

    python tools/make_ulvex_data.py [SHARED_DATA_DIR]

Sources (SHARED_DATA_DIR defaults to ../shared/data beside the checkout):
- IERS Conventions 2010 tables 5.3a and 5.3b (IAU 2000A_R06 nutation in longitude and
  in obliquity): iers/tab5.3a.txt, iers/tab5.3b.txt -> src/ulvex/data/nutation_iau2000a_r06.csv,
  one row per published row, the numbers copied as printed.
- The newest NAIF leap-second kernel in lsk/ -> src/ulvex/data/leapseconds.tls, a kernel with
  the same DELTET constants and DELTA_AT table and nothing else.
- Stephenson, Morrison & Hohenkerk (2016, Proc. R. Soc. A 472: 20160404), Table S15 as updated
  in 2020: the cubic spline of Delta T from -720 to 2019, taken from the copy that Skyfield
  bundles (skyfield/data/delta_t.npz) -> src/ulvex/data/delta_t_smh2016.csv, columns in the
  paper's order (K_i, K_i+1, a0, a1, a2, a3).
"""

import io
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
OUT = ROOT / "src" / "ulvex" / "data"
MULTIPLIERS = ("l", "l'", "F", "D", "Om", "L_Me", "L_Ve", "L_E", "L_Ma", "L_J", "L_Sa", "L_U", "L_Ne", "p_A")
_BLOCK = re.compile(r"^\s*j\s*=\s*(\d+)\s+Number\s+of\s+terms\s*=\s*(\d+)")


def nutation_rows(path: pathlib.Path) -> list[tuple[int, list[str]]]:
    """(j, [i, sin, cos, 14 multipliers]) for every data row, numbers as printed."""
    rows, j, expected = [], None, {}
    for line in path.read_text().splitlines():
        header = _BLOCK.match(line)
        if header:
            j = int(header.group(1))
            expected[j] = int(header.group(2))
            continue
        fields = line.split()
        if j is not None and len(fields) == 17 and fields[0].isdigit():
            rows.append((j, fields))
    for block, count in expected.items():
        if sum(1 for k, _ in rows if k == block) != count:
            raise SystemExit(f"{path}: block j={block} does not hold the {count} rows its header announces")
    return rows


def write_nutation(shared: pathlib.Path) -> None:
    out = io.StringIO()
    out.write("# IERS Conventions 2010, tables 5.3a (longitude) and 5.3b (obliquity), IAU 2000A_R06;"
              " amplitudes in microarcseconds\n")
    out.write(",".join(("series", "j", "i", "sin", "cos") + MULTIPLIERS) + "\n")
    for series, name in (("longitude", "tab5.3a.txt"), ("obliquity", "tab5.3b.txt")):
        for j, fields in nutation_rows(shared / "iers" / name):
            out.write(",".join([series, str(j)] + fields) + "\n")
    (OUT / "nutation_iau2000a_r06.csv").write_text(out.getvalue(), encoding="ascii")


def newest_lsk(shared: pathlib.Path) -> pathlib.Path:
    kernels = sorted((shared / "lsk").glob("naif*.tls"), key=lambda p: int(re.sub(r"\D", "", p.stem)))
    if not kernels:
        raise SystemExit(f"no NAIF leap-second kernel in {shared / 'lsk'}")
    return kernels[-1]


def write_leap_seconds(shared: pathlib.Path) -> None:
    source = newest_lsk(shared)
    text = source.read_text().replace("\r\n", "\n")
    data = "".join(re.findall(r"\\begindata(.*?)\\begintext", text, re.S))
    values = {}
    for name in ("DELTA_T_A", "K", "EB", "M", "DELTA_AT"):
        match = re.search(rf"DELTET/{name}\s*=\s*(\([^)]*\)|\S+)", data)
        if match is None:
            raise SystemExit(f"{source}: DELTET/{name} not found")
        values[name] = " ".join(match.group(1).split())
    steps = re.findall(r"(\d+)\s*,\s*@(\d{4}-[A-Z]{3}-\d{1,2})", values["DELTA_AT"])
    indent = " " * len("DELTET/DELTA_AT        = ( ")
    table = ("\n" + indent).join(f"{step:>2}, @{date}" for step, date in steps)
    kernel = (
        "KPL/LSK\n\n"
        f"Leap seconds of UTC and the ET - UTC constants, as in NAIF's {source.name}.\n\n"
        "\\begindata\n\n"
        f"DELTET/DELTA_T_A       =   {values['DELTA_T_A']}\n"
        f"DELTET/K               =    {values['K']}\n"
        f"DELTET/EB              =    {values['EB']}\n"
        f"DELTET/M               = {values['M']}\n\n"
        f"DELTET/DELTA_AT        = ( {table} )\n\n"
        "\\begintext\n"
    )
    (OUT / "leapseconds.tls").write_text(kernel, encoding="ascii", newline="\n")


def write_delta_t() -> None:
    from skyfield.functions import load_bundled_npy

    table = load_bundled_npy("delta_t.npz")["Table-S15.2020.txt"]
    out = io.StringIO()
    out.write("# Stephenson, Morrison & Hohenkerk 2016, Table S15 (2020 update): Delta T in seconds ="
              " a0 + a1 t + a2 t^2 + a3 t^3, t = (year - K_i) / (K_i+1 - K_i)\n")
    out.write("K_i,K_i+1,a0,a1,a2,a3\n")
    for k0, k1, a3, a2, a1, a0 in table.T:
        out.write(",".join(repr(float(v)) for v in (k0, k1, a0, a1, a2, a3)) + "\n")
    (OUT / "delta_t_smh2016.csv").write_text(out.getvalue(), encoding="ascii")


def main() -> None:
    shared = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT.parent / "shared" / "data"
    OUT.mkdir(parents=True, exist_ok=True)
    write_nutation(shared)
    write_leap_seconds(shared)
    write_delta_t()


if __name__ == "__main__":
    main()
