"""The DAF/SPK reader on hand-made files (layout, trimming, chain order, both
byte orders, old "NAIF/DAF" files), on big-endian twins of spiceypy-written
kernels, and on a corpus of malformed files that must fail cleanly."""

import pathlib
import random
import threading

import numpy as np
import pytest

import _ulvex_native as un

from support.daf_files import (
    RECORD,
    build_daf,
    byteswap_daf,
    put_f64,
    spk_file,
    summary_record_offset,
    write_spiceypy_kernels,
)
from support.malformed_daf import MALFORMED
from support.spk_segments import DAY_S, chebyshev_segment, segment, type13_segment

J2000 = 2451545.0
CATALOG_KEYS = ["locidw", "locfmt", "nd", "ni", "fward", "bward", "free", "little_endian", "summaries"]


def write(tmp_path, buf, name="file.bsp"):
    path = tmp_path / name
    path.write_bytes(bytes(buf))
    return str(path)


# --- Catalogue layout --------------------------------------------------------------


def test_catalog_keys_values_and_names(tmp_path):
    names = [b"  padded name  ", b"inner  blanks", b"nul\x00kept", b"    "]
    segs = [segment(chebyshev_segment(name=n, target=10 + i)) for i, n in enumerate(names)]
    buf, bounds = spk_file(segs)
    catalog = un.read_daf_catalog(write(tmp_path, buf))
    assert list(catalog) == CATALOG_KEYS
    assert catalog["locidw"] == "DAF/SPK"
    assert catalog["locfmt"] == "LTL-IEEE"
    assert (catalog["nd"], catalog["ni"], catalog["fward"], catalog["bward"]) == (2, 6, 2, 2)
    assert catalog["free"] == bounds[-1][1] + 1
    assert catalog["little_endian"] is True
    assert [s["name"] for s in catalog["summaries"]] == [b"padded name", b"inner  blanks", b"nul\x00kept", b""]
    for i, (summary, (start_i, end_i)) in enumerate(zip(catalog["summaries"], bounds)):
        assert list(summary) == ["name", "descriptor"]
        assert summary["descriptor"] == (0.0, 2 * DAY_S, 10 + i, 0, 1, 2, start_i, end_i)
        assert [type(v) for v in summary["descriptor"]] == [float, float] + [int] * 6


def test_chain_order_empty_records_and_no_summaries(tmp_path):
    a, b, c = (segment(chebyshev_segment(target=t)) for t in (1, 2, 3))
    buf, _ = build_daf([[a, b], [], [c]])
    catalog = un.read_daf_catalog(write(tmp_path, buf))
    assert [s["descriptor"][2] for s in catalog["summaries"]] == [1, 2, 3]

    buf, _ = build_daf([[a]], fward=0)
    catalog = un.read_daf_catalog(write(tmp_path, buf))
    assert catalog["summaries"] == []
    assert (catalog["locidw"], catalog["fward"], catalog["bward"]) == ("DAF/SPK", 0, 2)

    # ND = NI = 0: empty slots, so only empty summary records are readable
    buf, _ = build_daf([[], []], nd=0, ni=0)
    assert un.read_daf_catalog(write(tmp_path, buf))["summaries"] == []


def test_chain_follows_next_not_record_order(tmp_path):
    a, b = (segment(chebyshev_segment(target=t)) for t in (1, 2))
    buf, _ = build_daf([[a], [b]], fward=4)
    put_f64(buf, summary_record_offset(4), 2.0)  # chain 4 -> 2, then the end
    put_f64(buf, summary_record_offset(2), 0.0)
    catalog = un.read_daf_catalog(write(tmp_path, buf))
    assert [s["descriptor"][2] for s in catalog["summaries"]] == [2, 1]


def test_full_summary_record_of_25_slots(tmp_path):
    segs = [segment(chebyshev_segment(target=t, records=1, count=1)) for t in range(25)]
    buf, _ = spk_file(segs)
    assert [s["descriptor"][2] for s in un.read_daf_catalog(write(tmp_path, buf))["summaries"]] == list(range(25))


@pytest.mark.parametrize("big_endian", [False, True], ids=["little", "big"])
def test_old_naif_daf_file_takes_byte_order_from_nd(tmp_path, big_endian):
    buf, _ = spk_file([segment(chebyshev_segment())], big_endian=big_endian, locidw="NAIF/DAF", locfmt="GARBAGE!")
    catalog = un.read_daf_catalog(write(tmp_path, buf))
    assert catalog["locidw"] == "NAIF/DAF"
    assert catalog["locfmt"] == ("BIG-IEEE" if big_endian else "LTL-IEEE")
    assert catalog["little_endian"] is not big_endian
    assert catalog["summaries"][0]["descriptor"][2:6] == (1, 0, 1, 2)


def test_other_daf_kinds_are_catalogued_with_the_spk_layout(tmp_path):
    buf, bounds = spk_file([segment(chebyshev_segment())], locidw="DAF/CK")
    catalog = un.read_daf_catalog(write(tmp_path, buf))
    assert catalog["locidw"] == "DAF/CK"
    assert catalog["summaries"][0]["descriptor"][6:] == bounds[0]


def test_locidw_that_is_not_utf8_fails_while_building_the_dict(tmp_path):
    buf, _ = spk_file([segment(chebyshev_segment())])
    buf[4:8] = b"\xff\xfe\xfd "
    with pytest.raises(UnicodeDecodeError):
        un.read_daf_catalog(write(tmp_path, buf))


# --- Payloads ----------------------------------------------------------------------


@pytest.mark.parametrize("components", [3, 6])
@pytest.mark.parametrize("padded", [False, True], ids=["exact", "padded"])
def test_chebyshev_payload_constant_term_last(tmp_path, components, padded):
    # up to C - 1 words past 2 + C K leave K unchanged
    entry = chebyshev_segment(records=3, count=4, components=components, padding=components - 1 if padded else 0)
    buf, bounds = spk_file([segment(entry)])
    payload = un.read_spk_chebyshev_segment_payload(write(tmp_path, buf), *bounds[0], True, entry[1][5])
    assert list(payload) == ["init", "intlen", "record_count", "component_count", "coefficient_count", "coefficients"]
    assert (payload["init"], payload["intlen"]) == (0.0, DAY_S)
    assert (payload["record_count"], payload["component_count"], payload["coefficient_count"]) == (3, components, 4)
    expected = tuple(tuple(tuple(row[::-1]) for row in record) for record in entry[3])
    assert payload["coefficients"] == expected


@pytest.mark.parametrize("count, directory_words", [(1, 0), (2, 0), (100, 0), (101, 1), (201, 2)])
def test_type13_payload_and_directory_words(tmp_path, count, directory_words):
    entry = type13_segment(count=count, window=min(count, 4))
    buf, bounds = spk_file([segment(entry)])
    start_i, end_i = bounds[0]
    assert end_i - start_i + 1 == 7 * count + directory_words + 2
    payload = un.read_spk_type13_segment_payload(write(tmp_path, buf), start_i, end_i, True)
    assert list(payload) == ["epochs_jd", "states", "window_size"]
    epochs, states = entry[3]
    assert payload["epochs_jd"] == tuple(e / DAY_S + J2000 for e in epochs)
    assert payload["states"] == [tuple(s[k] for s in states) for k in range(6)]
    assert payload["window_size"] == min(count, 4)


def test_bad_path_is_reported_before_the_data_type(tmp_path):
    missing = str(tmp_path / "missing.bsp")
    for call in (
        lambda: un.read_daf_catalog(missing),
        lambda: un.read_spk_chebyshev_segment_payload(missing, 1, 10, True, 13),
        lambda: un.read_spk_type13_segment_payload(missing, 1, 10, True),
    ):
        with pytest.raises(RuntimeError, match="^unable to open DAF file$"):
            call()
    buf, bounds = spk_file([segment(chebyshev_segment())])
    with pytest.raises(RuntimeError, match="^only SPK type 2 and type 3 payloads are supported$"):
        un.read_spk_chebyshev_segment_payload(write(tmp_path, buf), *bounds[0], True, 13)


# --- Byte order --------------------------------------------------------------------


def assert_twins(little_path, big_path):
    little = un.read_daf_catalog(little_path)
    big = un.read_daf_catalog(big_path)
    assert (little["little_endian"], big["little_endian"]) == (True, False)
    assert big["locfmt"] == "BIG-IEEE"
    assert {k: v for k, v in big.items() if k not in ("little_endian", "locfmt")} == {
        k: v for k, v in little.items() if k not in ("little_endian", "locfmt")
    }
    for summary in little["summaries"]:
        _, _, _, _, _, data_type, start_i, end_i = summary["descriptor"]
        if data_type == 13:
            read = lambda path, little_endian: un.read_spk_type13_segment_payload(  # noqa: E731
                path, start_i, end_i, little_endian
            )
        else:
            read = lambda path, little_endian: un.read_spk_chebyshev_segment_payload(  # noqa: E731
                path, start_i, end_i, little_endian, data_type
            )
        assert read(big_path, False) == read(little_path, True)


def test_hand_made_big_endian_twin(tmp_path):
    segs = [
        segment(chebyshev_segment(components=6)),
        segment(type13_segment(count=130)),
        segment(chebyshev_segment(target=5)),
    ]
    little, _ = build_daf([segs[:2], segs[2:]])
    big, _ = build_daf([segs[:2], segs[2:]], big_endian=True)
    assert_twins(write(tmp_path, little, "little.bsp"), write(tmp_path, big, "big.bsp"))
    swapped = str(tmp_path / "swapped.bsp")
    byteswap_daf(str(tmp_path / "little.bsp"), swapped)
    assert pathlib.Path(swapped).read_bytes() == bytes(big)


@pytest.fixture(scope="module")
def spiceypy_kernels(tmp_path_factory):
    return write_spiceypy_kernels(tmp_path_factory.mktemp("spiceypy"))


@pytest.mark.parametrize("kind", ["type2", "type3", "type13"])
def test_big_endian_twins_of_spiceypy_kernels(spiceypy_kernels, tmp_path, kind):
    big = str(tmp_path / f"{kind}_big.bsp")
    byteswap_daf(spiceypy_kernels[kind], big)
    assert_twins(spiceypy_kernels[kind], big)


def test_spiceypy_payloads_return_what_was_written(spiceypy_kernels):
    inputs = spiceypy_kernels["inputs"]
    for kind in ("type2", "type3", "type13"):
        path = spiceypy_kernels[kind]
        for summary in un.read_daf_catalog(path)["summaries"]:
            _, _, target, _, _, data_type, start_i, end_i = summary["descriptor"]
            known = inputs[target]
            if data_type == 13:
                _, epochs, states, window = known
                payload = un.read_spk_type13_segment_payload(path, start_i, end_i, True)
                assert payload["window_size"] == window
                assert payload["epochs_jd"] == tuple(epochs / DAY_S + J2000)
                assert np.array_equal(np.array(payload["states"]), states.T)
            else:
                _, init, intlen, coefficients = known
                payload = un.read_spk_chebyshev_segment_payload(path, start_i, end_i, True, data_type)
                assert (payload["init"], payload["intlen"]) == (init, intlen)
                assert np.array_equal(np.array(payload["coefficients"]), coefficients[:, :, ::-1])


@pytest.mark.threads
def test_parallel_readers_agree(spiceypy_kernels):
    path = spiceypy_kernels["type13"]
    expected = un.read_daf_catalog(path)
    results = []

    def work():
        for _ in range(20):
            results.append(un.read_daf_catalog(path) == expected)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [True] * 80


@pytest.mark.parametrize("build, call, message", [row[1:] for row in MALFORMED], ids=[row[0] for row in MALFORMED])
def test_malformed_files_fail_with_runtime_error(tmp_path, build, call, message):
    path = write(tmp_path, build())
    with pytest.raises(RuntimeError) as info:
        call(path)
    assert str(info.value) == message


def test_every_truncation_and_random_corruption_fails_cleanly(tmp_path, spiceypy_kernels):
    """Cut a real kernel at many lengths and flip random bytes: each read either
    returns or raises RuntimeError (UnicodeDecodeError for a spoiled idword)."""
    original = pathlib.Path(spiceypy_kernels["type13"]).read_bytes()
    descriptors = [s["descriptor"] for s in un.read_daf_catalog(spiceypy_kernels["type13"])["summaries"]]
    cheb_original = pathlib.Path(spiceypy_kernels["type3"]).read_bytes()
    cheb_descriptors = [s["descriptor"] for s in un.read_daf_catalog(spiceypy_kernels["type3"])["summaries"]]
    rng = random.Random(99)
    variants = [(original[:n], descriptors) for n in range(0, len(original), 509)]
    variants += [(cheb_original[:n], cheb_descriptors) for n in range(0, len(cheb_original), 1021)]
    for base, descs in ((original, descriptors), (cheb_original, cheb_descriptors)):
        for _ in range(60):
            spoiled = bytearray(base)
            for _ in range(rng.randint(1, 8)):
                spoiled[rng.randrange(0, 4 * RECORD)] = rng.randrange(256)
            variants.append((bytes(spoiled), descs))
    path = tmp_path / "variant.bsp"
    outcomes = set()
    for data, descs in variants:
        path.write_bytes(data)
        for read in [lambda: un.read_daf_catalog(str(path))] + [
            (lambda d=d: un.read_spk_type13_segment_payload(str(path), d[6], d[7], True))
            if d[5] == 13
            else (lambda d=d: un.read_spk_chebyshev_segment_payload(str(path), d[6], d[7], True, d[5]))
            for d in descs
        ]:
            try:
                read()
                outcomes.add("ok")
            except (RuntimeError, UnicodeDecodeError) as error:
                outcomes.add(type(error).__name__)
    assert outcomes >= {"ok", "RuntimeError"}
