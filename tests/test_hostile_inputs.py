"""Hostile values, special files and resource limits: every case runs in its own
interpreter under a timeout and a memory cap, so that a crash, a hang or runaway
memory fails the case instead of the run.

Each child prints one JSON document: the outcome of every call it made, as
["ok", value] or [exception type name, message].
"""

import math
import os
import shutil
import textwrap

import pytest

from support.hostile import run_child, sanitized

# Every case runs under ThreadSanitizer too (tools/run_sanitized_tests.sh thread):
# the children share the library's state with the threads libgomp and the
# runtime start.
pytestmark = pytest.mark.threads

# libgomp is not built with ThreadSanitizer: every access across the fork and
# join of a team reads as a race, so the cases that start a team are left to
# the other runs.
starts_a_team = pytest.mark.skipif(
    "libtsan" in os.environ.get("LD_PRELOAD", ""), reason="libgomp's team is invisible to ThreadSanitizer"
)


# ---------------------------------------------------------------- special files

DAF_REFUSAL = ["RuntimeError", "DAF file is not a regular file"]

# (id, call on a path, expected outcome with {path})
FILE_FUNCTIONS = [
    ("load_naif_lsk", "un.load_naif_lsk(p)", ["RuntimeError", "NAIF LSK is not a regular file: {path}"]),
    ("open_spk_kernel", "un.open_spk_kernel(p)", DAF_REFUSAL),
    ("read_daf_catalog", "un.read_daf_catalog(p)", DAF_REFUSAL),
    ("read_spk_chebyshev_segment_payload", "un.read_spk_chebyshev_segment_payload(p, 1, 100, True, 2)", DAF_REFUSAL),
    ("read_spk_type13_segment_payload", "un.read_spk_type13_segment_payload(p, 1, 100, True)", DAF_REFUSAL),
    ("load_spk_segment_evaluator", "un.load_spk_segment_evaluator(p, 1, 100, True, 2)", DAF_REFUSAL),
]


@pytest.fixture(scope="module")
def special_files(tmp_path_factory):
    """A FIFO nobody writes to (opening it for reading would block for ever) and
    the character devices that read without end."""
    fifo = tmp_path_factory.mktemp("special") / "kernel.fifo"
    os.mkfifo(fifo)
    return {"fifo": str(fifo), "dev-zero": "/dev/zero", "dev-urandom": "/dev/urandom", "dev-null": "/dev/null"}


@pytest.mark.parametrize("kind", ["fifo", "dev-zero", "dev-urandom", "dev-null"])
def test_special_files_are_refused_by_every_file_function(special_files, kind):
    path = special_files[kind]
    calls = ", ".join(f"outcome(lambda: {call})" for _, call, _ in FILE_FUNCTIONS)
    got = run_child(f"p = {path!r}\nprint(json.dumps([{calls}]))")
    expected = [[kind_, message.format(path=path)] for kind_, message in (e for _, _, e in FILE_FUNCTIONS)]
    assert dict(zip([f[0] for f in FILE_FUNCTIONS], got)) == dict(zip([f[0] for f in FILE_FUNCTIONS], expected))


def test_symlink_to_a_fifo_is_refused_and_a_symlink_to_a_kernel_opens(special_files, shared_data, tmp_path):
    to_fifo = tmp_path / "fifo-link.tls"
    to_fifo.symlink_to(special_files["fifo"])
    to_kernel = tmp_path / "kernel-link.tls"
    to_kernel.symlink_to(shared_data / "lsk" / "naif0012.tls")
    got = run_child(f"""
        print(json.dumps([outcome(lambda: un.load_naif_lsk({str(to_fifo)!r})),
                          outcome(lambda: un.load_naif_lsk({str(to_kernel)!r})),
                          outcome(lambda: un.jd_utc_to_et_seconds_past_j2000(2451544.5))]))
        """)
    assert got[0] == ["RuntimeError", f"NAIF LSK is not a regular file: {to_fifo}"]
    assert got[1] == ["ok", None]
    assert got[2][0] == "ok" and got[2][1] == pytest.approx(-43135.816087, abs=1e-6)


LSK_HEAD = "KPL/LSK\n\\begindata\nDELTET/DELTA_AT = ( 10, @1972-JAN-1 )\n\\begintext\n"


@pytest.mark.parametrize(
    "contents, message",
    [
        (LSK_HEAD + "x" * (1 << 20), "NAIF LSK is larger than 1048576 bytes: {path}"),
        (LSK_HEAD + "x" * 4097 + "\n", "NAIF LSK line 5 is longer than 4096 characters: {path}"),
        ("\n" * 3 + "x" * 100_000, "NAIF LSK line 4 is longer than 4096 characters: {path}"),
        (LSK_HEAD + "x" * 4096 + "\n", None),  # at the cap: read (as commentary)
        (LSK_HEAD + ("x" * 79 + "\n") * 13_000, None),  # just over 1 MB
    ],
    ids=["over-one-mebibyte", "long-line", "long-line-without-break", "line-at-cap", "large-at-cap"],
)
def test_leap_second_kernel_size_and_line_caps(tmp_path, shared_data, contents, message):
    path = tmp_path / "large.tls"
    path.write_text(contents)
    got = run_child(f"""
        un.load_naif_lsk({str(shared_data / "lsk" / "naif0012.tls")!r})
        before = un.jd_utc_to_et_seconds_past_j2000(2451544.5)
        print(json.dumps([outcome(lambda: un.load_naif_lsk({str(path)!r})),
                          un.jd_utc_to_et_seconds_past_j2000(2451544.5) == before]))
        """)
    if message is None:
        assert got[0] == ["ok", None]
    else:
        assert got == [["RuntimeError", message.format(path=path)], True]


# ---------------------------------------------------------------- type 13 through an open handle


def test_type13_segment_is_read_from_the_file_the_handle_opened(shared_data, tmp_path):
    # The handle opens a relative path; the segment is first read after the working
    # directory changed and after the file was atomically replaced by another kernel.
    kernel = tmp_path / "kernel"
    kernel.mkdir()
    shutil.copy(shared_data / "spk" / "example1spk_seg13.bsp", kernel / "seg13.bsp")
    other = tmp_path / "other"
    other.mkdir()
    shutil.copy(shared_data / "spk" / "de405s_littleendian.bsp", kernel / "replacement.bsp")
    got = run_child(f"""
        os.chdir({str(kernel)!r})
        reference = un.open_spk_kernel("seg13.bsp")
        specs = [s["descriptor"] for s in reference.catalog()["summaries"] if s["descriptor"][5] == 13]
        def positions(handle):
            return [handle.segment_position(d[6], d[7], 13, 0.5 * (d[0] + d[1]) / 86400.0 + 2451545.0)
                    for d in specs]
        expected = positions(reference)
        moved = un.open_spk_kernel("seg13.bsp")
        replaced = un.open_spk_kernel("seg13.bsp")
        os.chdir({str(other)!r})
        after_chdir = outcome(lambda: positions(moved))
        os.replace({str(kernel / "replacement.bsp")!r}, {str(kernel / "seg13.bsp")!r})
        after_replace = outcome(lambda: positions(replaced))
        print(json.dumps([len(specs), after_chdir == ["ok", expected], after_replace == ["ok", expected]]))
        """)
    assert got == [3, True, True]


# ---------------------------------------------------------------- the harmogram's parallel loop

HARMOGRAM = textwrap.dedent("""
    import random
    rng = random.Random(5)
    h0, spectrum = un.harmogram_intensity_components(4, 1, 32, 720, "cosine_bell", 30.0, True,
                                                     "equated_to_harmonic_one")
    def batch(samples, longitudes):
        lons = [[rng.uniform(0.0, 360.0) for _ in range(longitudes)] for _ in range(samples)]
        return un.harmogram_trace_batch(lons, [], True, False, False, False, h0, list(range(1, 33)), spectrum)
    def threads():
        return len(os.listdir("/proc/self/task"))
""")


def test_small_batch_runs_on_the_calling_thread():
    # 20 samples of 12 longitudes: 42 240 pair-harmonic terms, far below what a
    # second thread repays. No team is started, so no thread appears.
    got = run_child(
        HARMOGRAM
        + textwrap.dedent("""
        before = threads()
        for _ in range(50):
            batch(20, 12)
        print(json.dumps([before, threads()]))
        """),
        env={"OMP_NUM_THREADS": "8"},
    )
    assert got[1] == got[0]


@starts_a_team
@pytest.mark.parametrize(
    "samples, new_threads",
    [(500, 1), (8000, 7)],
    ids=["two-threads-worth", "capped-by-the-runtime"],
)
def test_team_is_sized_to_the_work(samples, new_threads):
    # The work estimate counts 12 x 12 + 1 differences per sample of 12 longitudes
    # and 32 harmonics: 500 samples are 2.3 million terms, two threads' worth; 8000
    # samples would use 35 threads and get the eight OMP_NUM_THREADS allows. libgomp
    # keeps the team's threads after the loop, so they can be counted.
    got = run_child(
        HARMOGRAM
        + textwrap.dedent(f"""
        before = threads()
        batch({samples}, 12)
        print(json.dumps([before, threads()]))
        """),
        env={"OMP_NUM_THREADS": "8"},
    )
    assert got[1] - got[0] == new_threads


@starts_a_team
def test_forked_child_of_a_process_that_ran_a_team_computes_serially():
    # multiprocessing's default start method on Linux is fork; libgomp's pool does
    # not survive it. The child must give the parent's answer, not wait for ever.
    got = run_child(
        HARMOGRAM
        + textwrap.dedent("""
        import multiprocessing
        rng.seed(8)
        lons = [[rng.uniform(0.0, 360.0) for _ in range(12)] for _ in range(4000)]
        def run(_=None):
            return un.harmogram_trace_batch(lons, [], True, False, False, False, h0, list(range(1, 33)), spectrum)
        parent = run()
        with multiprocessing.get_context("fork").Pool(2) as pool:
            children = pool.map(run, range(2), chunksize=1)
        pid = os.fork()
        if pid == 0:
            os._exit(0 if run() == parent else 3)
        _, status = os.waitpid(pid, 0)
        print(json.dumps([[c[0] == parent[0] for c in children], os.waitstatus_to_exitcode(status)]))
        """),
        env={"OMP_NUM_THREADS": "4"},
    )
    assert got == [[True, True], 0]


@pytest.mark.skipif(sanitized(), reason="sanitizer runtimes reserve more address space than any limit leaves")
def test_address_space_limit_shrinks_the_team_instead_of_ending_the_process():
    # Just enough address space for the interpreter and its data: libgomp's own
    # thread start would fail and end the process; the team shrinks to what can
    # start. 500 samples of 120 longitudes and 3 harmonics ask for the full team of
    # 16 threads with a small result, so the call itself needs little memory.
    got = run_child(
        HARMOGRAM
        + textwrap.dedent("""
        import resource
        rng.seed(3)
        lons = [[rng.uniform(0.0, 360.0) for _ in range(120)] for _ in range(500)]
        call = lambda: un.harmogram_trace_batch(lons, [], True, False, False, False, h0, [1, 2, 3], spectrum)
        with open("/proc/self/status") as status:
            vm = next(int(line.split()[1]) for line in status if line.startswith("VmSize:")) * 1024
        _, hard = resource.getrlimit(resource.RLIMIT_AS)
        resource.setrlimit(resource.RLIMIT_AS, (vm + (48 << 20), hard))
        first = outcome(call)
        resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
        print(json.dumps([first[0], first[1] == call() if first[0] == "ok" else first[1]]))
        """),
        env={"OMP_NUM_THREADS": "16"},
    )
    assert got == ["ok", True]


# ---------------------------------------------------------------- failures that read as success

TESTS_DIR = os.path.dirname(os.path.abspath(__file__))


def sky_prelude(shared_data, de421_path):
    """Child code giving geocentric sun, moon (DE421), Sirius, a zero observer and
    the registered IERS nutation tables."""
    return textwrap.dedent(f"""
        import pathlib
        sys.path.insert(0, {TESTS_DIR!r})
        from support.nutation_tables import load_iers_2000a_rows
        un.set_nutation_2000a_tables(*load_iers_2000a_rows(pathlib.Path({str(shared_data)!r})))
        kernel = un.open_spk_kernel({de421_path!r})
        segments = {{(s["descriptor"][3], s["descriptor"][2]): s["descriptor"] for s in kernel.catalog()["summaries"]}}
        def segment(center, target):
            d = segments[(center, target)]
            return kernel.load_segment_evaluator(d[6], d[7], d[5])
        earth = un.SumEvaluator(segment(0, 3), segment(3, 399))
        sun = un.RelativeEvaluator(segment(0, 10), earth)
        moon = un.RelativeEvaluator(un.SumEvaluator(segment(0, 3), segment(3, 301)), earth)
        origin = un.RelativeEvaluator(earth, earth)
        sirius = un.FixedStarEvaluator(101.28715533, -16.71611586, -546.01, -1223.07, 379.21, -5.50)
        J = 2458849.5  # 2020-01-01
        INF, NAN = math.inf, math.nan
        """)


@pytest.fixture(scope="module")
def sky(shared_data, de421_path):
    return sky_prelude(shared_data, de421_path)


def value_error(message):
    return ["ValueError", message]


ECLIPSE_STEP = (
    "dt_days must be at most 12 days (a coarser grid can straddle a syzygy and the half-month "
    "wrap of the phase, and lose the eclipse)"
)
SOLAR = "un.find_solar_eclipses(sun, moon, J, J + 400, {r_sun}, {r_moon}, {dt})"
LUNAR = "un.find_lunar_eclipses(sun, moon, J, J + 400, {r_sun}, {r_moon}, {r_earth}, {dt})"
RADII = {"r_sun": 696000.0, "r_moon": 1737.4, "r_earth": 6378.137, "dt": 1.0}


def solar(**change):
    return SOLAR.format(**{**RADII, **change})


def lunar(**change):
    return LUNAR.format(**{**RADII, **change})


def altitude(**change):
    args = {"jd_ut": "J", "lat_deg": 40.0, "lon_deg": 10.0, **change}
    return "un.target_topocentric_altitude(sun, " + ", ".join(f"{k}={v}" for k, v in args.items()) + ")"


def sun_at(**change):
    args = {"jd_midnight": "J", "lat_deg": 40.0, "lon_deg": 10.0, "target_alt": -6.0, "morning": True, **change}
    return "un.find_sun_at_alt(sun, " + ", ".join(f"{k}={v}" for k, v in args.items()) + ")"


OCCULTATION = "un.find_occultations(moon, {r1}, sirius, {r2}, origin, J, J + 30, 0.5)"
NUTATION_ROW = [1.0, 2.0, 1, 0, 0, 0, 0]

# (id, call in the child, expected outcome)
REFUSED = [
    ("solar-infinite-sun", solar(r_sun="INF"), value_error("r_sun_km must be positive and finite")),
    ("solar-nan-moon", solar(r_moon="NAN"), value_error("r_moon_km must be positive and finite")),
    ("solar-negative-moon", solar(r_moon=-1737.4), value_error("r_moon_km must be positive and finite")),
    ("solar-zero-sun", solar(r_sun=0.0), value_error("r_sun_km must be positive and finite")),
    ("lunar-infinite-earth", lunar(r_earth="INF"), value_error("r_earth_km must be positive and finite")),
    ("lunar-negative-earth", lunar(r_earth=-6378.0), value_error("r_earth_km must be positive and finite")),
    ("lunar-nan-sun", lunar(r_sun="NAN"), value_error("r_sun_km must be positive and finite")),
    ("solar-step-14", solar(dt=14.0), value_error(ECLIPSE_STEP)),
    ("lunar-step-14", lunar(dt=14.0), value_error(ECLIPSE_STEP)),
    ("lunar-step-20", lunar(dt=20.0), value_error(ECLIPSE_STEP)),
    ("lunar-step-just-over", lunar(dt=12.000001), value_error(ECLIPSE_STEP)),
    (
        "occultation-infinite",
        OCCULTATION.format(r1="INF", r2=0.0),
        value_error("r1_km must be finite and non-negative"),
    ),
    ("occultation-nan", OCCULTATION.format(r1=1737.4, r2="NAN"), value_error("r2_km must be finite and non-negative")),
    ("occultation-negative", OCCULTATION.format(r1=-1.0, r2=0.0), value_error("r1_km must be finite and non-negative")),
    (
        "pool-occultation-infinite",
        "(lambda p: (p.add_occultation_task(moon, INF, sirius, 0.0, origin), p.run(J, J + 30, 0.5)))(un.SearchPool())",
        value_error("r1_km must be finite and non-negative"),
    ),
    ("altitude-latitude-95", altitude(lat_deg=95.0), value_error("lat_deg must be finite and in [-90, 90]")),
    ("altitude-latitude-nan", altitude(lat_deg="NAN"), value_error("lat_deg must be finite and in [-90, 90]")),
    ("altitude-latitude-minus-91", altitude(lat_deg=-91.0), value_error("lat_deg must be finite and in [-90, 90]")),
    ("altitude-longitude-nan", altitude(lon_deg="NAN"), value_error("lon_deg must be finite")),
    ("altitude-longitude-inf", altitude(lon_deg="-INF"), value_error("lon_deg must be finite")),
    (
        "altitude-pressure-negative",
        altitude(pressure_mbar=-1.0),
        value_error("pressure_mbar must be finite and non-negative"),
    ),
    (
        "altitude-pressure-nan",
        altitude(pressure_mbar="NAN"),
        value_error("pressure_mbar must be finite and non-negative"),
    ),
    (
        "altitude-absolute-zero",
        altitude(temperature_c=-273.15),
        value_error("temperature_c must be finite and above -273.15"),
    ),
    (
        "altitude-below-absolute-zero",
        altitude(temperature_c=-300.0, use_refraction=False),
        value_error("temperature_c must be finite and above -273.15"),
    ),
    (
        "altitude-temperature-inf",
        altitude(temperature_c="INF"),
        value_error("temperature_c must be finite and above -273.15"),
    ),
    ("altitude-delta-t-nan", altitude(delta_t="NAN"), value_error("delta_t must be finite")),
    ("sun-latitude-nan", sun_at(lat_deg="NAN"), value_error("lat_deg must be finite and in [-90, 90]")),
    ("sun-latitude-95", sun_at(lat_deg=95.0), value_error("lat_deg must be finite and in [-90, 90]")),
    ("sun-longitude-inf", sun_at(lon_deg="INF"), value_error("lon_deg must be finite")),
    ("sun-target-nan", sun_at(target_alt="NAN"), value_error("target_alt must be finite")),
    ("sun-delta-t-inf", sun_at(delta_t="INF"), value_error("delta_t must be finite")),
    (
        "topocentric-latitude",
        "un.TopocentricEvaluator(sun, 95.0, 0.0, 0.0)",
        value_error("latitude_deg must be finite and in [-90, 90]"),
    ),
    (
        "topocentric-longitude",
        "un.TopocentricEvaluator(sun, 0.0, NAN, 0.0)",
        value_error("longitude_deg must be finite"),
    ),
    ("topocentric-elevation", "un.TopocentricEvaluator(sun, 0.0, 0.0, INF)", value_error("elevation_m must be finite")),
    ("aspect-nan", "un.find_aspects(moon, sun, origin, NAN, J, J + 30, 1.0)", value_error("aspect_deg must be finite")),
    ("aspect-inf", "un.find_aspects(moon, sun, origin, INF, J, J + 30, 1.0)", value_error("aspect_deg must be finite")),
    (
        "to-longitude-nan",
        "un.find_aspects_to_longitude(moon, origin, NAN, 0.0, J, J + 30, 1.0)",
        value_error("longitude_deg must be finite"),
    ),
    (
        "to-longitude-aspect-inf",
        "un.find_aspects_to_longitude(moon, origin, 0.0, -INF, J, J + 30, 1.0)",
        value_error("aspect_deg must be finite"),
    ),
    (
        "nutation-nan-longitude",
        f"un.set_nutation_2000a_tables([[NAN] + {NUTATION_ROW[1:]}], [{NUTATION_ROW}], 1, 1)",
        value_error("longitude nutation amplitudes must be finite (row 0)"),
    ),
    (
        "nutation-inf-obliquity",
        f"un.set_nutation_2000a_tables([{NUTATION_ROW}], [{NUTATION_ROW}, [1.0, -INF] + {NUTATION_ROW[2:]}], 1, 2)",
        value_error("obliquity nutation amplitudes must be finite (row 1)"),
    ),
]


@pytest.mark.parametrize("call, expected", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_meaningless_inputs_are_refused_by_name(sky, call, expected):
    # The nutation tables stay those registered before a refused registration.
    got = run_child(
        sky
        + f"""
before = un.nutation_2000a(J)
print(json.dumps([outcome(lambda: {call}), un.nutation_2000a(J) == before]))
"""
    )
    assert got == [expected, True]


def test_eclipse_step_limit_still_finds_every_eclipse(sky):
    # At the largest step allowed, the lunar and solar eclipses of 2020-2021 are
    # those found at one day: the six lunar eclipses of NASA's catalogue, and the
    # two solar ones of 2020 (the geocentric disk test misses the |gamma| > 0.9
    # eclipses of 2021).
    got = run_child(
        sky
        + """
fine = [[round(e.t_mid, 6) for e in f(1.0)] for f in (
    lambda dt: un.find_lunar_eclipses(sun, moon, J, J + 731, 696000.0, 1737.4, 6378.137, dt),
    lambda dt: un.find_solar_eclipses(sun, moon, J, J + 731, 696000.0, 1737.4, dt))]
coarse = [[round(e.t_mid, 6) for e in f(12.0)] for f in (
    lambda dt: un.find_lunar_eclipses(sun, moon, J, J + 731, 696000.0, 1737.4, 6378.137, dt),
    lambda dt: un.find_solar_eclipses(sun, moon, J, J + 731, 696000.0, 1737.4, dt))]
print(json.dumps([len(fine[0]), len(fine[1]), coarse == fine]))
"""
    )
    assert got == [6, 2, True]


def test_heliacal_rising_is_not_a_star_already_in_view(sky):
    # Sirius at Sydney on 1 January stands 177 degrees from the Sun and is seen at
    # dawn; its heliacal rising is months later, after its conjunction, the same
    # morning a search opened in June finds.
    got = run_child(
        sky
        + """
lat, lon = -33.8688, 151.2093
january = un.search_heliacal_rising(sirius, sun, J, lat, lon, 10.5, 365, 69.2, earth)
june = un.search_heliacal_rising(sirius, sun, un.julian_day(2020, 6, 1), lat, lon, 10.5, 120, 69.2, earth)
print(json.dumps([january.is_found, january.day_offset, january.jd_ut == june.jd_ut, june.is_found]))
"""
    )
    found, day, same, june_found = got
    assert found and june_found and same
    assert day > 120


# ---------------------------------------------------------------- scans that would run for hours

SAMPLES = value_error("dt is too small for the interval: the grid over [a, b] would exceed 10^8 samples")

# (id, call in the child): a step that still advances the grid but would need
# 10^9 or more samples, in every native grid search and the Python-callable scans.
RUNAWAY_SCANS = [
    ("find_stations", "un.find_stations(moon, origin, J, J + 1.0, 1e-9)"),
    ("find_ingresses", "un.find_ingresses(moon, origin, J, J + 10.0, 1e-8)"),
    ("find_aspects", "un.find_aspects(moon, sun, origin, 90.0, J, J + 1.0, 1e-9)"),
    ("find_conjunctions", "un.find_conjunctions(moon, sun, origin, J, J + 1.0, 1e-9)"),
    ("find_aspects_to_longitude", "un.find_aspects_to_longitude(moon, origin, 10.0, 0.0, J, J + 1.0, 1e-9)"),
    ("find_occultations", "un.find_occultations(moon, 1737.4, sirius, 0.0, origin, J, J + 1.0, 1e-9)"),
    ("pool", "(lambda p: (p.add_station_task(moon, origin), p.run(J, J + 1.0, 1e-9)))(un.SearchPool())"),
    ("solar_syzygy_candidates", "un.find_solar_syzygy_candidates(sun, moon, J, J + 100.0, 3.0, 1e-7)"),
    ("solar_eclipses", "un.find_solar_eclipses(sun, moon, J, J + 1.0, 696000.0, 1737.4, 1e-9)"),
    ("lunar_eclipses", "un.find_lunar_eclipses(sun, moon, J, J + 1.0, 696000.0, 1737.4, 6378.137, 1e-9)"),
    ("python-find_roots", "un.find_roots(math.sin, 0.0, 1.0, 1e-9)"),
    ("python-find_extrema", "un.find_extrema(math.sin, 0.0, 1e6, 1e-3)"),
]


@pytest.mark.parametrize("call", [r[1] for r in RUNAWAY_SCANS], ids=[r[0] for r in RUNAWAY_SCANS])
def test_scans_beyond_the_sample_cap_are_refused_before_sampling(sky, call):
    got = run_child(sky + f"print(json.dumps(outcome(lambda: {call})))")
    assert got == SAMPLES


# (id, bounds): the searches that walk every mean syzygy of the interval built
# that list first, so a long interval claimed memory without end (and far out,
# where the monthly grid stops advancing, the walk never ended), whatever the
# evaluators' coverage.
SYZYGY_WALKS = {
    "global-solar": "un.find_global_solar_eclipses(sirius, sun, {a}, {b}, 69.2)",
    "classified-lunar": "un.find_classified_lunar_eclipses(sirius, sun, {a}, {b})",
}
SYZYGY_SPANS = [
    (
        "span-1e12",
        "0.0",
        "1e12",
        value_error("eclipse search interval must span at most 20000000 days (about 55000 years)"),
    ),
    (
        "span-just-over",
        "J",
        "J + 20000000.5",
        value_error("eclipse search interval must span at most 20000000 days (about 55000 years)"),
    ),
    (
        "far-out",
        "-1e20",
        "-1e20 + 100.0",
        value_error("eclipse search bounds must be within 1e12 days of Julian date 0"),
    ),
    ("far-end", "J", "1e13", value_error("eclipse search bounds must be within 1e12 days of Julian date 0")),
]


@pytest.mark.parametrize("search", sorted(SYZYGY_WALKS))
@pytest.mark.parametrize("a, b, expected", [r[1:] for r in SYZYGY_SPANS], ids=[r[0] for r in SYZYGY_SPANS])
def test_syzygy_walks_are_capped(sky, search, a, b, expected):
    got = run_child(sky + f"print(json.dumps(outcome(lambda: {SYZYGY_WALKS[search].format(a=a, b=b)})))")
    assert got == expected


def test_syzygy_walk_at_the_cap_runs():
    # Two fixed stars never eclipse each other: the whole cap is walked, without
    # an event, in seconds.
    got = run_child("""
a = un.FixedStarEvaluator(10.0, 5.0, 0.0, 0.0, 0.0, 0.0)
b = un.FixedStarEvaluator(200.0, -5.0, 0.0, 0.0, 0.0, 0.0)
print(json.dumps([outcome(lambda: un.find_classified_lunar_eclipses(a, b, 0.0, 2e7))]))
""")
    assert got == [["ok", []]]


@pytest.mark.parametrize("kind", ["rising", "setting"])
def test_heliacal_window_is_capped(sky, kind):
    extra = ", 10.0, 0.5" if kind == "setting" else ""
    got = run_child(
        sky
        + f"""
print(json.dumps(outcome(lambda: un.search_heliacal_{kind}(sirius, sun, J, -33.9, 151.2, 10.5, 2**31 - 1,
                                                            69.2, earth{extra}))))
"""
    )
    assert got == value_error("search_days must be at most 1000000 (about 2700 years)")


# ---------------------------------------------------------------- steps too coarse for the motion


def coarse(limit_deg, dt):
    return value_error(
        f"dt = {dt} days is too coarse for this search: the angle moved by more than {limit_deg} degrees "
        "between two samples, and a crossing could not be told from the angle's wrap"
    )


# (id, call in the child with {dt}, steps): the searches over a reduced angle lose
# events and report the angle's wrap as events once a step lets the angle move by
# half its period (new moons at a 16-day step were 10 "conjunctions", every one a
# full moon). Steps from 10 days (the Moon against the Sun moves up to 145
# degrees) through 40, the ingresses of the Moon from 1.5 days (up to 23 degrees
# of a 30-degree sign period).
COARSE_STEPS = [
    ("conjunctions", "un.find_conjunctions(moon, sun, origin, J, J + 365, {dt})", 120, [10, 14, 16, 20, 24, 27, 40]),
    ("aspects", "un.find_aspects(moon, sun, origin, 90.0, J, J + 365, {dt})", 120, [10, 16, 20, 24.5]),
    ("aspects-to-longitude", "un.find_aspects_to_longitude(moon, origin, 0.0, 0.0, J, J + 365, {dt})", 120, [12, 20]),
    ("ingresses", "un.find_ingresses(moon, origin, J, J + 365, {dt})", 10, [1.5, 2, 3.25]),
    (
        "pool-ingresses",
        "(lambda p: (p.add_ingress_task(moon, origin), p.run(J, J + 365, {dt})))(un.SearchPool())",
        10,
        [1.5, 2],
    ),
]


@pytest.mark.parametrize("call, limit, steps", [r[1:] for r in COARSE_STEPS], ids=[r[0] for r in COARSE_STEPS])
def test_steps_too_coarse_for_the_motion_are_refused(sky, call, limit, steps):
    calls = ", ".join(f"outcome(lambda: {call.format(dt=dt)})" for dt in steps)
    got = run_child(sky + f"print(json.dumps([{calls}]))")
    assert got == [coarse(limit, dt) for dt in steps]


# (id, call with {dt}, the recommended step, a fine step): the steps the README's
# table recommends, and a little more, over 1990-2010 give the events of the
# fine step, none refused.
RESOLVED_STEPS = [
    ("moon-sun-conjunctions", "un.find_conjunctions(moon, sun, origin, A, B, {dt})", [5.0, 7.0], 0.5),
    ("moon-venus-squares", "un.find_aspects(moon, venus, origin, 90.0, A, B, {dt})", [5.0, 7.0], 0.5),
    ("mercury-sun-conjunctions", "un.find_conjunctions(mercury, sun, origin, A, B, {dt})", [15.0, 30.0], 1.0),
    ("venus-mars-conjunctions", "un.find_conjunctions(venus, mars, origin, A, B, {dt})", [8.0, 15.0], 1.0),
    ("mercury-venus-conjunctions", "un.find_conjunctions(mercury, venus, origin, A, B, {dt})", [2.0], 0.5),
    ("moon-ingresses", "un.find_ingresses(moon, origin, A, B, {dt})", [0.5], 0.125),
    ("mercury-ingresses", "un.find_ingresses(mercury, origin, A, B, {dt})", [2.0], 0.5),
    ("sun-ingresses", "un.find_ingresses(sun, origin, A, B, {dt})", [8.0], 1.0),
    ("sun-to-longitude", "un.find_aspects_to_longitude(sun, origin, 0.0, 90.0, A, B, {dt})", [8.0], 1.0),
    ("moon-to-longitude", "un.find_aspects_to_longitude(moon, origin, 10.0, 0.0, A, B, {dt})", [5.0], 0.5),
]


@pytest.mark.parametrize("call, steps, fine", [r[1:] for r in RESOLVED_STEPS], ids=[r[0] for r in RESOLVED_STEPS])
def test_recommended_steps_find_the_events_of_a_fine_step(sky, call, steps, fine):
    calls = ", ".join(f"outcome(lambda: {call.format(dt=dt)})" for dt in [fine, *steps])
    got = run_child(
        sky
        + f"""
mercury = un.RelativeEvaluator(segment(0, 1), earth)
venus = un.RelativeEvaluator(segment(0, 2), earth)
mars = un.RelativeEvaluator(segment(0, 4), earth)
A, B = un.julian_day(1990, 1, 1), un.julian_day(2010, 1, 1)
print(json.dumps([{calls}]))
"""
    )
    assert all(kind == "ok" for kind, _ in got), got
    reference = got[0][1]
    assert len(reference) > 10
    for _, events in got[1:]:
        assert events == pytest.approx(reference, abs=1e-8)


# ---------------------------------------------------------------- angle reduction far out

# Aspects and target longitudes far from [-360, 360]: reduced by steps of 360
# they took minutes from 1e13 and never ended from about 4.6e18, with the
# interpreter lock released. Now the reduction is constant-time. The angle's own
# rounding stays: at 1e13 (a 0.002 degree spacing of doubles) the events are
# those of the equivalent angle to a few seconds; beyond, only their range is
# checked.
FAR_ANGLES = [
    ("aspect-minus-1e13", "un.find_aspects(moon, sun, origin, {angle}, J, J + 60, 1.0)", -1e13, 1e-3),
    ("aspect-1e20", "un.find_aspects(moon, sun, origin, {angle}, J, J + 60, 1.0)", 1e20, None),
    ("to-longitude-1e300", "un.find_aspects_to_longitude(sun, origin, {angle}, 0.0, J, J + 400, 1.0)", 1e300, None),
    (
        "to-longitude-aspect-4.7e18",
        "un.find_aspects_to_longitude(moon, origin, 10.0, {angle}, J, J + 60, 1.0)",
        4.7e18,
        None,
    ),
]


@pytest.mark.parametrize("call, angle, tolerance", [r[1:] for r in FAR_ANGLES], ids=[r[0] for r in FAR_ANGLES])
def test_far_out_angles_reduce_at_once(sky, call, angle, tolerance):
    got = run_child(
        sky
        + f"""
far = {call.format(angle=repr(angle))}
near = {call.format(angle=repr(math.remainder(angle, 360.0)))}
print(json.dumps([far, near]))
"""
    )
    far, near = got
    if tolerance is None:
        assert all(2458849.5 <= t <= 2458849.5 + 400 for t in far)
    else:
        assert len(near) > 0 and far == pytest.approx(near, abs=tolerance)
