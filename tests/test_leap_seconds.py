"""Leap-second kernel parsing, UTC to TDB seconds and the fixed-constant TT to TDB.

The leap-second record is process-wide: every test here leaves naif0012.tls loaded.
"""

import math
import os
import subprocess
import sys
import textwrap

import pytest

import _ulvex_native as native

from support.units import MICROSECOND, SECOND

IN_SECONDS = 1.0 / SECOND  # a tolerance in days times this is a tolerance in seconds

STANDARD_CONSTANTS = """\
DELTET/DELTA_T_A       =   32.184
DELTET/K               =    1.657D-3
DELTET/EB              =    1.671D-2
DELTET/M               = (  6.239996D0   1.99096871D-7 )
"""

STANDARD_TABLE = """\
DELTET/DELTA_AT        = ( 10,   @1972-JAN-1
                           11,   @1972-JUL-1
                           32,   @1999-JAN-1
                           33,   @2006-JAN-1 )
"""


@pytest.fixture(autouse=True)
def leave_naif0012_loaded(shared_data):
    # Loaded before as well as after, so a test run alone starts from the same record.
    native.load_naif_lsk(str(shared_data / "lsk" / "naif0012.tls"))
    yield
    native.load_naif_lsk(str(shared_data / "lsk" / "naif0012.tls"))


def write_kernel(tmp_path, body, name="test.tls"):
    path = tmp_path / name
    path.write_text("KPL/LSK\n\n\\begindata\n\n" + textwrap.dedent(body) + "\n\\begintext\n\nEnd of kernel.\n")
    return str(path)


def et(jd_utc):
    return native.jd_utc_to_et_seconds_past_j2000(jd_utc)


def test_conversion_before_any_load_is_refused():
    # A fresh process: the record holds only its built-in constants.
    code = textwrap.dedent(
        """
        import _ulvex_native as native
        try:
            native.jd_utc_to_et_seconds_past_j2000(2451545.0)
        except RuntimeError as exc:
            print(exc)
        """
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ, check=True)
    assert out.stdout.strip() == "Native NAIF LSK is not loaded"


def test_standard_epoch_matches_the_worked_value(shared_data):
    # 2000-JAN-1 0h UTC with DELTA_AT = 32: -43200 + 64.184 + a periodic term of -0.000087 s.
    native.load_naif_lsk(str(shared_data / "lsk" / "naif0012.tls"))
    assert et(2451544.5) == pytest.approx(-43135.816087, abs=1e-6)


def test_table_start_is_the_earliest_admitted_epoch(tmp_path):
    native.load_naif_lsk(write_kernel(tmp_path, STANDARD_CONSTANTS + STANDARD_TABLE))
    with pytest.raises(RuntimeError) as exc:
        et(2441317.4)
    assert str(exc.value) == "Native NAIF LSK time admission does not support pre-1972 UTC epochs"
    # 1972-JAN-1 0h: UTC seconds + 32.184 + 10 + periodic term.
    start = et(2441317.5)
    assert start == pytest.approx((2441317.5 - 2451545.0) * 86400.0 + 42.184, abs=0.002)


@pytest.mark.parametrize(
    "jd_utc, delta_at",
    [
        (2441317.5, 10.0),  # 1972-JAN-1, first row
        (2441499.5 - 1 / 64, 10.0),  # just before 1972-JUL-1
        (2441499.5, 11.0),  # 1972-JUL-1
        (2451179.5, 32.0),  # 1999-JAN-1
        (2453736.5 - 1 / 64, 32.0),  # just before 2006-JAN-1
        (2453736.5, 33.0),  # 2006-JAN-1, last row (closed by ")")
        (2469807.5, 33.0),  # 2050: the last row stays in force
    ],
    ids=["row1", "before-row2", "row2", "row3", "before-row4", "row4", "after-table"],
)
def test_each_row_applies_from_its_date(tmp_path, jd_utc, delta_at):
    native.load_naif_lsk(write_kernel(tmp_path, STANDARD_CONSTANTS + STANDARD_TABLE))
    offset = et(jd_utc) - (jd_utc - 2451545.0) * 86400.0
    assert offset == pytest.approx(32.184 + delta_at, abs=0.0017)


def reference_value(tmp_path, body, jd_utc):
    native.load_naif_lsk(write_kernel(tmp_path, body, name="reference.tls"))
    return et(jd_utc)


@pytest.mark.parametrize(
    "body",
    [
        # DELTET/K absent: the built-in 0.001657 s stands in.
        STANDARD_CONSTANTS.replace("DELTET/K               =    1.657D-3\n", "") + STANDARD_TABLE,
        # Plain exponents and lower-case Fortran exponents read alike.
        STANDARD_CONSTANTS.replace("1.657D-3", "1.657e-3").replace("1.671D-2", "1.671d-2") + STANDARD_TABLE,
        # DELTET/M without its closing parenthesis on the line.
        STANDARD_CONSTANTS.replace("1.99096871D-7 )", "1.99096871D-7") + STANDARD_TABLE,
        # The table opened on its own line, first row below.
        STANDARD_CONSTANTS + STANDARD_TABLE.replace("( 10,", "(\n 10,"),
    ],
    ids=["no-K", "exponent-spellings", "M-unclosed", "table-opens-alone"],
)
def test_kernel_variants_read_as_the_standard_form(tmp_path, body):
    jd = 2441499.5 + 0.25  # in force: 11 s (row 2)
    expected = reference_value(tmp_path, STANDARD_CONSTANTS + STANDARD_TABLE, jd)
    native.load_naif_lsk(write_kernel(tmp_path, body))
    assert et(jd) == expected


def test_single_line_table_keeps_its_own_rows_only(tmp_path):
    # With a one-line table closed by ")", the lines after it are not rows:
    # "\begintext" and the prose below it load without a malformed-row error.
    native.load_naif_lsk(write_kernel(tmp_path, STANDARD_CONSTANTS + "DELTET/DELTA_AT = ( 10, @1972-JAN-1 )\n"))
    offset = et(2453736.5) - (2453736.5 - 2451545.0) * 86400.0
    assert offset == pytest.approx(42.184, abs=0.0017)


@pytest.mark.parametrize(
    "commentary",
    [
        "DELTET/K = 99.0\nDELTET/DELTA_AT = ( 99, @1972-JAN-1 )\n",
        "DELTET/K = not a number\nDELTET/DELTA_AT = ( 5 @1960-JAN-1\n",
        "DELTET/DELTA_AT = ( 10, @1972-JAN-1\n",  # an unclosed table in the prose stays prose
    ],
    ids=["would-change-values", "would-fail", "unclosed-table"],
)
def test_text_outside_data_sections_is_commentary(tmp_path, commentary):
    jd = 2441499.5 + 0.25
    expected = reference_value(tmp_path, STANDARD_CONSTANTS + STANDARD_TABLE, jd)
    path = tmp_path / "commented.tls"
    path.write_text(
        "KPL/LSK\n"
        + commentary
        + "\\begindata\n"
        + STANDARD_CONSTANTS
        + STANDARD_TABLE
        + "\\begintext\n"
        + commentary
        + "\\begindata\n\\begintext\n"
        + commentary
    )
    native.load_naif_lsk(str(path))
    assert et(jd) == expected


def test_assignments_only_in_commentary_give_no_table(tmp_path):
    before = et(2451544.5)
    path = tmp_path / "prose.tls"
    path.write_text("KPL/LSK\n" + STANDARD_CONSTANTS + STANDARD_TABLE + "\\begintext\n")
    with pytest.raises(RuntimeError) as exc:
        native.load_naif_lsk(str(path))
    assert str(exc.value) == "NAIF LSK did not provide any DELTET/DELTA_AT entries: " + str(path)
    assert et(2451544.5) == before


def test_constants_come_from_the_kernel(tmp_path):
    body = STANDARD_CONSTANTS.replace("32.184", "40.0").replace("1.657D-3", "0.0") + STANDARD_TABLE
    native.load_naif_lsk(write_kernel(tmp_path, body))
    # K = 0 removes the periodic term: ET - UTC is exactly DELTA_T_A + DELTA_AT.
    assert et(2451544.5) - (2451544.5 - 2451545.0) * 86400.0 == 40.0 + 32.0


ROW_ERRORS = [
    ("10   @1972-JAN-1", RuntimeError, "Malformed DELTET/DELTA_AT row in LSK: 10   @1972-JAN-1"),
    ("10, 1972-JAN-1", RuntimeError, "Invalid NAIF date token in LSK: 1972-JAN-1"),
    ("10, @", RuntimeError, "Invalid NAIF date token in LSK: @"),
    ("10, @1972/01/01", RuntimeError, "Unsupported NAIF date token format in LSK: @1972/01/01"),
    ("10, @1972-JAN-1-0", RuntimeError, "Unsupported NAIF date token format in LSK: @1972-JAN-1-0"),
    ("10, @1972-Jan-1", RuntimeError, "Unsupported NAIF month token in LSK: Jan"),
    ("ten, @1972-JAN-1", ValueError, 'Invalid number "ten" for DELTET/DELTA_AT in NAIF LSK line 10'),
    ("1e999, @1972-JAN-1", IndexError, 'Out-of-range number "1e999" for DELTET/DELTA_AT in NAIF LSK line 10'),
    ("10, @MCMLXXII-JAN-1", ValueError, 'Invalid number "MCMLXXII" for DELTET/DELTA_AT in NAIF LSK line 10'),
    ("10, @1972-JAN-first", ValueError, 'Invalid number "first" for DELTET/DELTA_AT in NAIF LSK line 10'),
    ("10, @99999999999-JAN-1", IndexError, 'Out-of-range number "99999999999" for DELTET/DELTA_AT in NAIF LSK line 10'),
    ("nan, @1972-JAN-1", ValueError, 'Non-finite number "nan" for DELTET/DELTA_AT in NAIF LSK line 10'),
    ("-inf, @1972-JAN-1", ValueError, 'Non-finite number "-inf" for DELTET/DELTA_AT in NAIF LSK line 10'),
    ("11, @1971-JAN-1", RuntimeError, "DELTET/DELTA_AT rows out of date order in NAIF LSK line 10: @1971-JAN-1"),
    ("11, @1972-JAN-1", RuntimeError, "DELTET/DELTA_AT rows out of date order in NAIF LSK line 10: @1972-JAN-1"),
]


@pytest.mark.parametrize(
    "row, error, message",
    ROW_ERRORS,
    ids=[
        "no-comma",
        "no-at",
        "at-only",
        "slashes",
        "four-pieces",
        "mixed-case-month",
        "stod-invalid",
        "stod-range",
        "stoi-year",
        "stoi-day",
        "stoi-range",
        "nan",
        "minus-inf",
        "earlier-date",
        "repeated-date",
    ],
)
def test_bad_table_row_is_reported_and_keeps_the_previous_record(tmp_path, row, error, message):
    before = et(2451544.5)
    body = STANDARD_CONSTANTS + "DELTET/DELTA_AT = ( 10, @1972-JAN-1\n" + row + " )\n"
    with pytest.raises(error) as exc:
        native.load_naif_lsk(write_kernel(tmp_path, body))
    assert str(exc.value) == message
    assert et(2451544.5) == before


@pytest.mark.parametrize(
    "line, error, message",
    [
        ("DELTET/K = abc", ValueError, 'Invalid number "abc" for DELTET/K'),
        ("DELTET/K", ValueError, 'Invalid number "" for DELTET/K'),  # no "=": nothing to convert
        ("DELTET/EB = 1D999", IndexError, 'Out-of-range number "1D999" for DELTET/EB'),
        ("DELTET/DELTA_T_A = ", ValueError, 'Invalid number "" for DELTET/DELTA_T_A'),
        ("DELTET/M = ( 6.239996D0 )", ValueError, 'Invalid number "" for DELTET/M'),  # second element missing
        ("DELTET/K = NaN", ValueError, 'Non-finite number "NaN" for DELTET/K'),
        ("DELTET/DELTA_T_A = inf", ValueError, 'Non-finite number "inf" for DELTET/DELTA_T_A'),
        ("DELTET/M = ( 6.239996D0 -INFINITY )", ValueError, 'Non-finite number "-INFINITY" for DELTET/M'),
        ("DELTET/EB = 1.671D-2\xc9", None, None),  # a trailing byte is ignored, as by std::stod
        ("DELTET/K = \xc9", ValueError, 'Invalid number "\\xc9" for DELTET/K'),
    ],
    ids=[
        "K-text",
        "K-no-value",
        "EB-range",
        "DELTA_T_A-empty",
        "M-one-element",
        "K-nan",
        "DELTA_T_A-inf",
        "M-minus-infinity",
        "EB-trailing-byte",
        "K-latin-1",
    ],
)
def test_bad_constant_names_its_variable_and_line(tmp_path, line, error, message):
    before = et(2451544.5)
    path = tmp_path / "test.tls"
    text = "KPL/LSK\n\n\\begindata\n\n" + line + "\n" + STANDARD_TABLE + "\n\\begintext\n"
    path.write_bytes(text.encode("latin-1"))
    if message is None:
        native.load_naif_lsk(str(path))
        return
    with pytest.raises(error) as exc:
        native.load_naif_lsk(str(path))
    assert str(exc.value) == message + " in NAIF LSK line 5"
    assert et(2451544.5) == before


def test_kernel_without_table_is_refused_and_keeps_the_previous_record(tmp_path):
    before = et(2451544.5)
    path = write_kernel(tmp_path, STANDARD_CONSTANTS.replace("32.184", "99.0"))
    with pytest.raises(RuntimeError) as exc:
        native.load_naif_lsk(path)
    assert str(exc.value) == "NAIF LSK did not provide any DELTET/DELTA_AT entries: " + path
    assert et(2451544.5) == before


def test_missing_file_is_reported(tmp_path):
    path = str(tmp_path / "absent.tls")
    with pytest.raises(RuntimeError) as exc:
        native.load_naif_lsk(path)
    assert str(exc.value) == "Could not open NAIF LSK: " + path


# TT -> TDB with the fixed DELTET constants.


def closed_form_tdb(jd_tt):
    """The fixed point of tdb = jd_tt + K sin(E(tdb)) / 86400, written out in the same operations."""
    tdb, previous = jd_tt, math.nan
    for _ in range(8):
        m = 6.239996 + 1.99096871e-07 * (tdb - 2451545.0) * 86400.0
        g = math.remainder(m, 2.0 * math.pi)
        a = 0.001657 * math.sin(g + 0.01671 * math.sin(g))
        tdb = jd_tt + a / 86400.0
        if math.isfinite(previous) and abs(a - previous) <= 1e-15:
            return tdb
        previous = a
    raise AssertionError("closed form did not settle")


@pytest.mark.parametrize(
    "jd_tt",
    [2451545.0, 2451545.25, 2415020.5, 2469807.5, 2305447.5, 2634166.5, 0.0, -1.0e6, 1.0e9],
    ids=["J2000", "J2000+6h", "1900", "2050", "1600", "2500", "jd0", "negative", "far-future"],
)
def test_tt_to_tdb_matches_the_closed_form_exactly(jd_tt):
    assert native.TtToTdbEvaluator.convert(jd_tt) == closed_form_tdb(jd_tt)


def test_tt_to_tdb_periodic_term_at_j2000():
    # About -72.7 microseconds at J2000.0, to the resolution of one double.
    a_seconds = (native.TtToTdbEvaluator.convert(jd_tt=2451545.0) - 2451545.0) * 86400.0
    assert a_seconds == pytest.approx(-0.0000727, abs=math.ulp(2451545.0) * 86400.0 / 2)


def test_tt_to_tdb_amplitude_and_anomalistic_period():
    # Near JD 0 a double resolves the periodic term to picoseconds.
    year_days = 2.0 * math.pi / 1.99096871e-07 / 86400.0
    steps = 4000
    epochs = [k * year_days / steps for k in range(steps)]
    terms = [(native.TtToTdbEvaluator.convert(jd) - jd) * 86400.0 for jd in epochs]
    assert max(terms) == pytest.approx(0.001657, abs=1e-9)
    assert min(terms) == pytest.approx(-0.001657, abs=1e-9)
    for jd in epochs[::500]:
        shifted = native.TtToTdbEvaluator.convert(jd + year_days) - (jd + year_days)
        here = native.TtToTdbEvaluator.convert(jd) - jd
        # A double near JD 700 resolves about 10 ns.
        assert shifted * 86400.0 == pytest.approx(here * 86400.0, abs=0.02 * MICROSECOND * IN_SECONDS)


def periodic_term_seconds(jd):
    m = 6.239996 + 1.99096871e-07 * (jd - 2451545.0) * 86400.0
    g = math.remainder(m, 2.0 * math.pi)
    return 0.001657 * math.sin(g + 0.01671 * math.sin(g))


@pytest.mark.parametrize(
    "jd_tt",
    [2450272.692871028, 2450265.511060394, 5000153.869657506],
    ids=["1996-a", "1996-b", "year-8977"],
)
def test_tt_to_tdb_settles_where_rounding_alternates(jd_tt):
    # Dates found by search where jd_tt + a / 86400 sits on the midpoint between two
    # doubles: the iterate alternates between them and the periodic term never
    # repeats to 1e-15 s. Either neighbour is the answer to one unit in the last place.
    tdb = native.TtToTdbEvaluator.convert(jd_tt)
    assert abs((tdb - jd_tt) - periodic_term_seconds(jd_tt) / 86400.0) <= math.ulp(jd_tt)


@pytest.mark.parametrize("jd_tt", [math.nan, math.inf, -math.inf], ids=["nan", "inf", "-inf"])
def test_tt_to_tdb_refuses_non_finite_dates(jd_tt):
    with pytest.raises(ValueError) as exc:
        native.TtToTdbEvaluator.convert(jd_tt)
    assert str(exc.value) == "TT evaluator epoch must be finite"
