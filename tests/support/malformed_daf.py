"""A corpus of malformed DAF/SPK files, each a good file with one thing spoilt,
with the call that must fail on it and its RuntimeError message."""

import math

import _ulvex_native as un

from .daf_files import RECORD, put_f64, put_i32, spk_file, summary_record_offset, word_offset
from .spk_segments import chebyshev_segment, segment, type13_segment

# Every case starts from a good file holding one type 2 segment (2 records of
# 3 x 3 coefficients, words 385-410) and one type 13 segment (3 states, words
# 411-433) in the single summary record 2, and spoils one thing.

CHEB, HERM = (385, 410), (411, 433)


def good_file():
    buf, bounds = spk_file([segment(chebyshev_segment()), segment(type13_segment())])
    assert bounds == [CHEB, HERM]
    return buf


def spoil(**edits):
    def build():
        buf = good_file()
        for key, value in edits.items():
            kind, where = key.split("_", 1)
            offset = {
                "ndni": 8,
                "fward": 76,
                "locidw": 0,
                "locfmt": 88,
                "next": summary_record_offset(2),
                "nsum": summary_record_offset(2) + 16,
            }.get(where)
            if kind == "i32":
                put_i32(buf, offset, value)
            elif kind == "f64" and where.startswith("word"):
                put_f64(buf, word_offset(int(where[4:])), value)
            elif kind == "f64":
                put_f64(buf, offset, value)
            elif kind == "text":
                buf[offset : offset + 8] = value.ljust(8)
            elif kind == "cut":
                del buf[value:]
            elif kind == "nd":
                put_i32(buf, 8, value[0])
                put_i32(buf, 12, value[1])
        return buf

    return build


def cheb(start_i=CHEB[0], end_i=CHEB[1], data_type=2):
    return lambda path: un.read_spk_chebyshev_segment_payload(path, start_i, end_i, True, data_type)


def herm(start_i=HERM[0], end_i=HERM[1]):
    return lambda path: un.read_spk_type13_segment_payload(path, start_i, end_i, True)


catalog = un.read_daf_catalog
# word of RSIZE and N in the type 2 trailer; W-1 and N in the type 13 trailer
RSIZE, NREC, WIN, NSTATE = CHEB[1] - 1, CHEB[1], HERM[1] - 1, HERM[1]
BIG = 2.0**31 - 1

MALFORMED = [
    ("empty-file", spoil(cut_all=0), catalog, "failed to read full DAF record"),
    ("short-file-record", spoil(cut_all=1000), catalog, "failed to read full DAF record"),
    ("unknown-idword", spoil(text_locidw=b"NAIF/SPK"), catalog, "file is not a recognized DAF/SPK kernel"),
    ("das-file", spoil(text_locidw=b"DAS/EK"), catalog, "file is not a recognized DAF/SPK kernel"),
    ("vax-format", spoil(text_locfmt=b"VAX-GFLT"), catalog, "unsupported DAF format marker"),
    (
        "old-file-nd-3",
        spoil(text_locidw=b"NAIF/DAF", i32_ndni=3),
        catalog,
        "unable to determine endianness for NAIF/DAF file",
    ),
    ("fward-past-end", spoil(i32_fward=99), catalog, "failed to read full DAF record"),
    ("fward-negative", spoil(i32_fward=-3), catalog, "failed to read full DAF record"),
    ("summary-is-last-record", spoil(cut_all=2 * RECORD), catalog, "failed to read full DAF record"),
    ("name-record-truncated", spoil(cut_all=2 * RECORD + 500), catalog, "failed to read full DAF record"),
    ("next-loops-to-itself", spoil(f64_next=2.0), catalog, "DAF summary record chain revisits a record"),
    ("next-nan", spoil(f64_next=math.nan), catalog, "DAF summary record link is not a valid record number"),
    ("next-huge", spoil(f64_next=1e300), catalog, "DAF summary record link is not a valid record number"),
    ("next-negative", spoil(f64_next=-1.0), catalog, "failed to seek DAF record"),
    ("nsum-26", spoil(f64_nsum=26.0), catalog, "DAF summary record count does not fit in a summary record"),
    ("nsum-negative", spoil(f64_nsum=-1.0), catalog, "DAF summary record count does not fit in a summary record"),
    ("nsum-nan", spoil(f64_nsum=math.nan), catalog, "DAF summary record count does not fit in a summary record"),
    ("nsum-huge", spoil(f64_nsum=1e18), catalog, "DAF summary record count does not fit in a summary record"),
    ("slot-too-small", spoil(nd_ndni=(1, 2)), catalog, "DAF summary size is too small for an SPK descriptor"),
    ("slot-of-zero-bytes", spoil(nd_ndni=(0, 0)), catalog, "DAF summary size is too small for an SPK descriptor"),
    (
        "slot-larger-than-record",
        spoil(nd_ndni=(125, 2)),
        catalog,
        "DAF summary record count does not fit in a summary record",
    ),
    (
        "data-type-13-as-chebyshev",
        good_file,
        cheb(*HERM, data_type=13),
        "only SPK type 2 and type 3 payloads are supported",
    ),
    ("metadata-before-file", good_file, cheb(end_i=3), "failed to seek SPK segment metadata"),
    ("metadata-past-end", good_file, cheb(end_i=10_000), "failed to read SPK segment metadata"),
    (
        "metadata-int32-extremes",
        good_file,
        cheb(start_i=-(2**31), end_i=-(2**31)),
        "failed to seek SPK segment metadata",
    ),
    ("rsize-2", spoil(**{f"f64_word{RSIZE}": 2.0}), cheb(), "invalid SPK record sizing in segment payload"),
    ("rsize-nan", spoil(**{f"f64_word{RSIZE}": math.nan}), cheb(), "invalid SPK record sizing in segment payload"),
    ("records-0", spoil(**{f"f64_word{NREC}": 0.0}), cheb(), "invalid SPK record sizing in segment payload"),
    (
        "records-beyond-int32",
        spoil(**{f"f64_word{NREC}": 1e12}),
        cheb(),
        "invalid SPK record sizing in segment payload",
    ),
    (
        "type3-rsize-7",
        spoil(**{f"f64_word{RSIZE}": 7.0}),
        cheb(data_type=3),
        "invalid SPK coefficient count in segment payload",
    ),
    (
        "block-of-2^62-words",
        spoil(**{f"f64_word{RSIZE}": BIG, f"f64_word{NREC}": BIG}),
        cheb(),
        "failed to read SPK coefficient payload",
    ),
    ("block-past-end", spoil(**{f"f64_word{NREC}": 50.0}), cheb(), "failed to read SPK coefficient payload"),
    ("block-start-0", good_file, cheb(start_i=0), "failed to seek SPK coefficient payload"),
    ("block-start-int32-min", good_file, cheb(start_i=-(2**31)), "failed to seek SPK coefficient payload"),
    (
        "truncated-in-records",
        spoil(cut_all=word_offset(CHEB[0] + 5)),
        cheb(*CHEB),
        "failed to read SPK segment metadata",
    ),
    ("trailer-before-file", good_file, herm(end_i=1), "failed to seek SPK type 13 trailer"),
    ("trailer-past-end", good_file, herm(end_i=5000), "failed to read SPK type 13 trailer"),
    ("states-0", spoil(**{f"f64_word{NSTATE}": 0.0}), herm(), "invalid SPK type 13 payload sizing"),
    ("states-nan", spoil(**{f"f64_word{NSTATE}": math.nan}), herm(), "invalid SPK type 13 payload sizing"),
    ("window-negative", spoil(**{f"f64_word{WIN}": -1.0}), herm(), "invalid SPK type 13 payload sizing"),
    ("window-int32-max", spoil(**{f"f64_word{WIN}": BIG}), herm(), "invalid SPK type 13 payload sizing"),
    (
        "states-huge",
        spoil(**{f"f64_word{NSTATE}": BIG}),
        herm(),
        "SPK type 13 payload length does not match descriptor bounds",
    ),
    (
        "bounds-one-word-short",
        good_file,
        herm(start_i=HERM[0] + 1),
        "SPK type 13 payload length does not match descriptor bounds",
    ),
    # a trailer (window 1, one state) planted in the file record's internal
    # name at words 4-5 puts the 9-word segment's start at word -3
    (
        "states-before-file",
        spoil(f64_word4=0.0, f64_word5=1.0),
        herm(start_i=-3, end_i=5),
        "failed to seek SPK type 13 payload",
    ),
]
