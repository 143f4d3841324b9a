"""Writes starting inputs for the fuzz targets into a scratch directory.

The committed corpora are what the fuzzer grew from these and minimised; the
reference files themselves are never copied. DAF seeds are small kernels
rebuilt from real segments (a few records or states of each, with their
descriptors and file records), in the source file's byte order and also as
old-style "NAIF/DAF" files; the SPK targets get a nine-byte tail addressing
the first segment. LSK seeds hold only the DELTET assignments of the
reference kernels, in a few layouts. Nutation seeds encode subsets of the IERS
rows in the nutation target's input layout.

Usage: python make_seeds.py SHARED_DATA_DIR OUT_DIR
"""

import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from support.nutation_tables import load_iers_2000a_rows  # noqa: E402

RECORD = 1024
SPK_FILES = [
    "de405s_littleendian.bsp",
    "de405s_bigendian.bsp",
    "mar022-1.bsp",
    "allspk_littleendian.bsp",
    "allspk_bigendian.bsp",
    "example1spk_seg13.bsp",
    "230965_2004XA192_nima_v6.bsp",
]
MAX_SEED_BYTES = 32768


def file_order(record):
    if record[:8] == b"NAIF/DAF":
        return "<" if struct.unpack("<i", record[8:12])[0] == 2 else ">"
    return "<" if record[88:96] == b"LTL-IEEE" else ">"


def read_segments(data):
    """(order, file record, [(summary doubles, summary ints, name, words)])."""
    order = file_order(data[:RECORD])
    nd, ni = struct.unpack(order + "ii", data[8:16])
    fward = struct.unpack(order + "i", data[76:80])[0]
    slot = 8 * nd + 4 * (ni + ni % 2)
    segments = []
    record = fward
    while record:
        base = (record - 1) * RECORD
        nxt, _, nsum = struct.unpack(order + "3d", data[base : base + 24])
        for i in range(int(nsum)):
            at = base + 24 + i * slot
            doubles = list(struct.unpack(order + f"{nd}d", data[at : at + 8 * nd]))
            ints = list(struct.unpack(order + f"{ni}i", data[at + 8 * nd : at + 8 * nd + 4 * ni]))
            name = data[base + RECORD + i * slot : base + RECORD + (i + 1) * slot]
            start, end = ints[-2], ints[-1]
            words = list(struct.unpack(order + f"{end - start + 1}d", data[(start - 1) * 8 : end * 8]))
            segments.append((doubles, ints, name, words))
        record = int(nxt)
    return order, data[:RECORD], nd, ni, segments


def shrink(doubles, ints, words, keep):
    """The segment cut to its first `keep` records (types 2, 3) or states (13);
    None for other types."""
    kind = ints[3]
    if kind in (2, 3):
        init, intlen, rsize, n = words[-4:]
        k = min(int(n), keep)
        body = words[: int(rsize) * k] + [init, intlen, rsize, float(k)]
        return [init, init + k * intlen], body
    if kind == 13:
        window, n = words[-2:]
        n = int(n)
        k = min(n, max(keep * 4, int(window) + 1))
        states = words[: 6 * k]
        epochs = words[6 * n : 6 * n + k]
        directory = [epochs[100 * (j + 1) - 1] for j in range((k - 1) // 100)]
        return [epochs[0], epochs[-1]], states + epochs + directory + [window, float(k)]
    return None


def build_kernel(order, file_record, nd, ni, segments, old_style=False):
    """A DAF file: file record, one summary record, one name record, data."""
    slot = 8 * nd + 4 * (ni + ni % 2)
    summary = bytearray(RECORD)
    names = bytearray(b" " * RECORD)
    data = bytearray()
    word = 3 * RECORD // 8 + 1
    struct.pack_into(order + "3d", summary, 0, 0.0, 0.0, float(len(segments)))
    for i, (doubles, ints, name, body) in enumerate(segments):
        ints = ints[:-2] + [word, word + len(body) - 1]
        at = 24 + i * slot
        struct.pack_into(order + f"{nd}d", summary, at, *doubles)
        struct.pack_into(order + f"{ni}i", summary, at + 8 * nd, *ints)
        names[i * slot : (i + 1) * slot] = name
        data += struct.pack(order + f"{len(body)}d", *body)
        word += len(body)
    head = bytearray(file_record)
    struct.pack_into(order + "3i", head, 76, 2, 2, word)
    if old_style:
        head[:8] = b"NAIF/DAF"
        head[88:96] = b" " * 8
    out = bytes(head) + bytes(summary) + bytes(names) + bytes(data)
    return out + bytes(-len(out) % RECORD)


def tail(order, start_i, end_i, kind):
    flags = (1 if order == "<" else 0) | (2 if kind == 3 else 0)
    return struct.pack("<iiB", start_i, end_i, flags)


def daf_seeds(shared, out):
    for target in ("daf_catalog", "spk_chebyshev", "spk_type13"):
        (out / target).mkdir(parents=True, exist_ok=True)
    for name in SPK_FILES:
        order, file_record, nd, ni, segments = read_segments((shared / "spk" / name).read_bytes())
        for keep in (1, 3):
            cut = []
            for doubles, ints, seg_name, words in segments:
                shrunk = shrink(doubles, ints, words, keep)
                if shrunk is not None:
                    cut.append((shrunk[0] + doubles[2:], ints, seg_name, shrunk[1]))
            by_kind = {}
            for seg in cut:
                by_kind.setdefault(seg[1][3], []).append(seg)
            for kind, segs in by_kind.items():
                for old_style in (False, True):
                    for label, chosen in (("one", segs[:1]), ("few", segs[:4])):
                        blob = build_kernel(order, file_record, nd, ni, chosen, old_style)
                        if len(blob) + 9 > MAX_SEED_BYTES:
                            continue
                        stem = f"{name}-t{kind}-k{keep}-{label}{'-old' if old_style else ''}"
                        (out / "daf_catalog" / stem).write_bytes(blob)
                        first = 3 * RECORD // 8 + 1
                        addressed = blob + tail(order, first, first + len(chosen[0][3]) - 1, kind)
                        target = "spk_type13" if kind == 13 else "spk_chebyshev"
                        (out / target / stem).write_bytes(addressed)


def lsk_seeds(shared, out):
    target = out / "lsk"
    target.mkdir(parents=True, exist_ok=True)
    for name in ("naif0010.tls", "naif0012.tls"):
        lines = (shared / "lsk" / name).read_text().replace("\r\n", "\n").splitlines()
        deltet = [
            line
            for line in lines
            if line.strip().startswith(("DELTET", "@", ")")) or (line.strip()[:1].isdigit() and "@" in line)
        ]
        (target / f"{name}-deltet").write_text("\\begindata\n" + "\n".join(deltet) + "\n\\begintext\n")
        (target / f"{name}-crlf").write_text("\r\n".join(deltet) + "\r\n")
        rows = [
            line.strip().removeprefix("DELTET/DELTA_AT").strip(" =(").rstrip(" )") for line in deltet if "@" in line
        ]
        (target / f"{name}-oneline").write_text("DELTET/DELTA_AT = ( " + rows[0] + " )\n")
        (target / f"{name}-table-only").write_text("DELTET/DELTA_AT = (\n" + "\n".join(rows[:4]) + " )\n")


def nutation_row(row, wide=False, raw=False):
    n = len(row) - 2
    flags = (1 if raw else 0) | (2 if wide else 0)
    out = struct.pack("<BBii", n, flags, round(row[0] * 100), round(row[1] * 100))
    if raw:
        out += struct.pack("<dd", row[0], row[1])
    return out + struct.pack(f"<{n}{'i' if wide else 'b'}", *row[2:])


def nutation_seed(longitude, obliquity, ls_j0, pl_j0, **row_options):
    out = struct.pack("<HHHB", len(longitude), ls_j0, pl_j0, 0)
    return out + b"".join(nutation_row(r, **row_options) for r in longitude + obliquity)


def nutation_seeds(shared, out):
    target = out / "nutation"
    target.mkdir(parents=True, exist_ok=True)
    ls, pl, ls_j0, pl_j0 = load_iers_2000a_rows(shared)
    for count in (1, 8, 64):
        longitude = ls[:count] + ls[ls_j0 : ls_j0 + count]
        obliquity = pl[:count] + pl[pl_j0 : pl_j0 + count]
        j0 = min(count, ls_j0)
        (target / f"iers-{count}").write_bytes(nutation_seed(longitude, obliquity, j0, min(count, pl_j0)))
        (target / f"iers-{count}-wide").write_bytes(nutation_seed(longitude, obliquity, j0, j0, wide=True))
        (target / f"iers-{count}-raw").write_bytes(nutation_seed(longitude, obliquity, j0, j0, raw=True))
        short = [r[: 2 + (i % 14) + 1] for i, r in enumerate(longitude)]
        (target / f"iers-{count}-short-rows").write_bytes(nutation_seed(short, obliquity, j0, j0))


def main():
    shared, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    daf_seeds(shared, out)
    lsk_seeds(shared, out)
    nutation_seeds(shared, out)


if __name__ == "__main__":
    main()
