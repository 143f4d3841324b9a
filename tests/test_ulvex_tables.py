"""The tables shipped in the ulvex package against their published sources in shared/data.

The IAU 2000A_R06 rows must equal IERS Conventions 2010 tables 5.3a/5.3b row for row, the leap
seconds NAIF's newest kernel (read by CSPICE), and the Delta T spline the copy Skyfield bundles.
Registration in the core happens once per process, whichever thread asks first.
"""

import re
import threading

import numpy as np
import pytest

import _ulvex_native as un
from ulvex import _data

from support.nutation_tables import load_iers_2000a_rows


def newest_lsk(shared_data):
    return max((shared_data / "lsk").glob("naif*.tls"), key=lambda p: int(re.sub(r"\D", "", p.stem)))


def test_nutation_rows_equal_iers_tables_row_for_row(shared_data):
    shipped = _data.nutation_tables()
    published = load_iers_2000a_rows(shared_data)
    assert shipped[2:] == published[2:] == (1320, 1037)
    for series, (ours, theirs) in enumerate(zip(shipped[:2], published[:2])):
        assert len(ours) == len(theirs), series
        for i, (a, b) in enumerate(zip(ours, theirs)):
            assert a == b, (series, i)


def test_leap_seconds_equal_newest_naif_kernel(shared_data, cspice_furnish):
    import spiceypy

    source = newest_lsk(shared_data)
    cspice_furnish(source)
    table = _data.leap_seconds()
    delta_at = spiceypy.gdpool("DELTET/DELTA_AT", 0, 200)
    assert list(table.offsets_s) == [int(v) for v in delta_at[0::2]]
    # CSPICE holds each date as seconds of its midnight past 2000-01-01 12:00 (J2000).
    assert [(d.toordinal() - 730120) * 86400 - 43200 for d in table.dates] == [int(v) for v in delta_at[1::2]]
    assert table.tt_minus_tai_s == spiceypy.gdpool("DELTET/DELTA_T_A", 0, 1)[0]
    assert table.k_s == spiceypy.gdpool("DELTET/K", 0, 1)[0]
    assert table.eb == spiceypy.gdpool("DELTET/EB", 0, 1)[0]
    assert [table.m0_rad, table.m1_rad_per_s] == list(spiceypy.gdpool("DELTET/M", 0, 2))


def test_shipped_kernel_converts_like_cspice_with_the_published_one(shared_data, cspice_furnish):
    import spiceypy

    _data.ensure_registered()
    cspice_furnish(newest_lsk(shared_data))
    for utc in ("1972-06-30T23:59:59", "1990-05-01T12:00:00", "2016-12-31T23:59:59", "2030-01-01T00:00:00"):
        year, month, rest = utc.split("-", 2)
        day, clock = rest.split("T")
        h, m, s = (int(v) for v in clock.split(":"))
        jd_utc = un.julian_day(int(year), int(month), int(day), h + m / 60 + s / 3600)
        assert un.jd_utc_to_et_seconds_past_j2000(jd_utc) == pytest.approx(spiceypy.str2et(utc), abs=2e-5), utc


def test_delta_t_spline_equals_skyfield_copy():
    from skyfield.functions import load_bundled_npy

    bundled = load_bundled_npy("delta_t.npz")["Table-S15.2020.txt"]
    k0, k1, a3, a2, a1, a0 = bundled
    expected = np.column_stack([k0, k1, a0, a1, a2, a3])
    assert np.array_equal(np.array(_data.delta_t_spline()), expected)


def test_tables_are_registered_once_whichever_thread_asks_first(monkeypatch, shared_data):
    calls = []
    barrier = threading.Barrier(8)
    monkeypatch.setattr(_data, "_registered", False)
    original_set, original_load = un.set_nutation_2000a_tables, un.load_naif_lsk
    monkeypatch.setattr(un, "set_nutation_2000a_tables", lambda *rows: calls.append("nutation") or original_set(*rows))
    monkeypatch.setattr(un, "load_naif_lsk", lambda path: calls.append("lsk") or original_load(path))

    def worker():
        barrier.wait()
        _data.ensure_registered()

    threads = [threading.Thread(target=worker) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert calls == ["nutation", "lsk"]
    _data.ensure_registered()
    assert calls == ["nutation", "lsk"]
    # The series in force is the published one.
    reference = load_iers_2000a_rows(shared_data)
    assert un.nutation_2000r06_series_ready()
    jd_tt = 2460409.26
    ours = un.nutation_2000a(jd_tt)
    un.set_nutation_2000a_tables(*reference)
    assert un.nutation_2000a(jd_tt) == ours


def test_generated_files_are_current(shared_data, tmp_path, monkeypatch):
    """tools/make_ulvex_data.py writes what the package ships."""
    import importlib.util
    import pathlib

    tool = pathlib.Path(__file__).resolve().parents[1] / "tools" / "make_ulvex_data.py"
    spec = importlib.util.spec_from_file_location("make_ulvex_data", tool)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    shipped = module.OUT
    monkeypatch.setattr(module, "OUT", tmp_path)
    module.write_nutation(shared_data)
    module.write_leap_seconds(shared_data)
    module.write_delta_t()
    for name in ("nutation_iau2000a_r06.csv", "leapseconds.tls", "delta_t_smh2016.csv"):
        assert (tmp_path / name).read_bytes() == (shipped / name).read_bytes(), name
