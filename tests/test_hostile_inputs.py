"""Hostile values, special files and resource limits: every case runs in its own
interpreter under a timeout and a memory cap, so that a crash, a hang or runaway
memory fails the case instead of the run.

Each child prints one JSON document: the outcome of every call it made, as
["ok", value] or [exception type name, message].
"""

import json
import os
import resource
import shutil
import subprocess
import sys
import textwrap

import pytest

import _ulvex_native as un

CHILD_TIMEOUT_S = 120  # a guard against hangs, far above any case's running time
CHILD_MEMORY_BYTES = 3 << 30

PRELUDE = textwrap.dedent(
    """
    import json, math, os, sys
    import _ulvex_native as un

    def outcome(call):
        try:
            value = call()
        except BaseException as exc:
            return [type(exc).__name__, str(exc)]
        return ["ok", value]
    """
)


def sanitized():
    preload = os.environ.get("LD_PRELOAD", "")
    return "libasan" in preload or "libtsan" in preload


def run_child(code, env=None):
    """Runs PRELUDE + code in a fresh interpreter; returns its JSON output.

    Under a sanitizer runtime (which reserves terabytes of address space) the
    memory cap is the runtime's own resident-size limit instead of RLIMIT_AS."""
    child_env = dict(os.environ, **(env or {}))
    limit = None
    if sanitized():
        mb = CHILD_MEMORY_BYTES >> 20
        for name in ("ASAN_OPTIONS", "TSAN_OPTIONS"):
            child_env[name] = ":".join(filter(None, [child_env.get(name, ""), f"hard_rss_limit_mb={mb}"]))
    else:
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (CHILD_MEMORY_BYTES, CHILD_MEMORY_BYTES))
    try:
        run = subprocess.run([sys.executable, "-c", PRELUDE + textwrap.dedent(code)], capture_output=True,
                             text=True, env=child_env, timeout=CHILD_TIMEOUT_S, preexec_fn=limit)
    except subprocess.TimeoutExpired as exc:
        pytest.fail(f"child still running after {CHILD_TIMEOUT_S} s: {exc.stderr!r}")
    assert run.returncode == 0, f"child ended with {run.returncode}: {run.stderr[-3000:]}"
    return json.loads(run.stdout.strip().splitlines()[-1])


# ---------------------------------------------------------------- special files

DAF_REFUSAL = ["RuntimeError", "DAF file is not a regular file"]

# (id, call on a path, expected outcome with {path})
FILE_FUNCTIONS = [
    ("load_naif_lsk", "un.load_naif_lsk(p)", ["RuntimeError", "NAIF LSK is not a regular file: {path}"]),
    ("open_spk_kernel", "un.open_spk_kernel(p)", DAF_REFUSAL),
    ("read_daf_catalog", "un.read_daf_catalog(p)", DAF_REFUSAL),
    ("read_spk_chebyshev_segment_payload", "un.read_spk_chebyshev_segment_payload(p, 1, 100, True, 2)",
     DAF_REFUSAL),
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
    got = run_child(HARMOGRAM + textwrap.dedent("""
        before = threads()
        for _ in range(50):
            batch(20, 12)
        print(json.dumps([before, threads()]))
        """), env={"OMP_NUM_THREADS": "8"})
    assert got[1] == got[0]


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
    got = run_child(HARMOGRAM + textwrap.dedent(f"""
        before = threads()
        batch({samples}, 12)
        print(json.dumps([before, threads()]))
        """), env={"OMP_NUM_THREADS": "8"})
    assert got[1] - got[0] == new_threads


def test_forked_child_of_a_process_that_ran_a_team_computes_serially():
    # multiprocessing's default start method on Linux is fork; libgomp's pool does
    # not survive it. The child must give the parent's answer, not wait for ever.
    got = run_child(HARMOGRAM + textwrap.dedent("""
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
        """), env={"OMP_NUM_THREADS": "4"})
    assert got == [[True, True], 0]


@pytest.mark.skipif(sanitized(), reason="sanitizer runtimes reserve more address space than any limit leaves")
def test_address_space_limit_shrinks_the_team_instead_of_ending_the_process():
    # Just enough address space for the interpreter and its data: libgomp's own
    # thread start would fail and end the process; the team shrinks to what can start.
    got = run_child(HARMOGRAM + textwrap.dedent("""
        import resource
        rng.seed(3)
        lons = [[rng.uniform(0.0, 360.0) for _ in range(12)] for _ in range(8000)]
        with open("/proc/self/status") as status:
            vm = next(int(line.split()[1]) for line in status if line.startswith("VmSize:")) * 1024
        _, hard = resource.getrlimit(resource.RLIMIT_AS)
        resource.setrlimit(resource.RLIMIT_AS, (vm + (48 << 20), hard))
        first = outcome(lambda: un.harmogram_trace_batch(lons, [], True, False, False, False, h0,
                                                         list(range(1, 33)), spectrum)[0])
        resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
        again = un.harmogram_trace_batch(lons, [], True, False, False, False, h0, list(range(1, 33)), spectrum)[0]
        print(json.dumps([first[0], first[1] == again if first[0] == "ok" else first[1]]))
        """), env={"OMP_NUM_THREADS": "16"})
    assert got in (["ok", True], ["MemoryError", got[1]])
