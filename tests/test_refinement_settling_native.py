"""The searches end each refinement once no further iteration can change it (the
bracket ends neighbouring doubles). A C++ program runs every search over DE421,
1900-2050, and prints its events bit for bit; built once as the library stands
and once with every refinement running all its iterations, the two outputs must
agree on every bit of every event."""

import collections
import concurrent.futures
import os
import re
import subprocess

from native_programs import FLAGS, ROOT, child_environment, compiler

PROGRAM = "tests/native/refinement_settling_check.cpp"
# Everything the searches reach; the bindings, harmograms and lunar-limb code take no part.
LIBRARY = sorted(str(p.relative_to(ROOT)) for folder in ("numeric", "geometry", "time", "ephemeris", "evaluators",
                                                          "search", "visibility", "eclipse")
                 for p in (ROOT / "src" / folder).glob("*.cpp"))
# The switch lives in this header: only sources that include it, directly or not, are built twice.
SWITCH_HEADER = "search/bracketed_root.hpp"
EVERY_ITERATION = "-DULVEX_NATIVE_REFINE_EVERY_ITERATION"
# The searches run for 150 years; at the checks' usual -O1 that takes several times longer.
OPTIMISE = "-O2"
# Enough events of each kind that a difference would show (DE421's equatorial frame).
AT_LEAST = {"stations": 900, "ingresses": 2000, "aspects": 60, "conjunctions": 140, "aspects_to_longitude": 9,
            "occultations": 50, "solar_eclipses": 140, "lunar_eclipses": 300, "sun_altitude": 1200,
            "heliacal_rising": 15, "heliacal_setting": 15}
_INCLUDE = re.compile(r'^#include "([^"]+)"', re.MULTILINE)


def includes_switch(source, seen=None):
    seen = set() if seen is None else seen
    for header in _INCLUDE.findall((ROOT / source).read_text()):
        if header == SWITCH_HEADER:
            return True
        path = ROOT / "src" / header
        if header not in seen and path.exists():
            seen.add(header)
            if includes_switch(path.relative_to(ROOT), seen):
                return True
    return False


def build_both(out_dir):
    """The check program as the library stands and with every iteration run, sharing
    the objects the switch cannot reach."""
    flags = [*FLAGS, OPTIMISE, f"-I{ROOT / 'tests' / 'native'}"]
    env = child_environment()
    sources = [PROGRAM, *LIBRARY]
    jobs = [(s, ()) for s in sources] + [(s, (EVERY_ITERATION,)) for s in sources if includes_switch(s)]

    def obj(source, extra):
        return out_dir / (source.replace("/", "_") + ("_every" if extra else "") + ".o")

    def compile_one(job):
        source, extra = job
        return source, subprocess.run([compiler(), *flags, *extra, "-c", str(ROOT / source), "-o",
                                       str(obj(source, extra))], capture_output=True, text=True, env=env)

    with concurrent.futures.ThreadPoolExecutor(min(4, os.cpu_count() or 2)) as pool:
        for source, done in pool.map(compile_one, jobs):
            assert done.returncode == 0, f"{source}: {done.stderr}"
    built = {}
    for name, extra in (("settling", ()), ("every_iteration", (EVERY_ITERATION,))):
        objects = [obj(s, extra if includes_switch(s) else ()) for s in sources]
        exe = out_dir / name
        done = subprocess.run([compiler(), *flags, *map(str, objects), "-o", str(exe)], capture_output=True,
                              text=True, env=env)
        assert done.returncode == 0, done.stderr
        built[name] = exe
    return built


def write_rows(path, rows):
    ls_terms, pl_terms, ls_j0, pl_j0 = rows
    lines = [f"{len(ls_terms)} {len(pl_terms)} {ls_j0} {pl_j0}"]
    for row in [*ls_terms, *pl_terms]:
        lines.append(" ".join([repr(float(row[0])), repr(float(row[1]))] + [str(int(m)) for m in row[2:]]))
    path.write_text("\n".join(lines) + "\n")


def run(exe, de421_path, rows_file):
    done = subprocess.run([str(exe), de421_path, str(rows_file)], capture_output=True, text=True, timeout=900,
                          env=child_environment())
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[-1] == "done"
    return lines[:-1]


def test_early_end_of_refinements_changes_no_event(tmp_path, de421_path, iers_nutation):
    rows_file = tmp_path / "nutation_rows.txt"
    write_rows(rows_file, iers_nutation)
    built = build_both(tmp_path)
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        settled, full = pool.map(lambda exe: run(exe, de421_path, rows_file),
                                 [built["settling"], built["every_iteration"]])
    counts = collections.Counter(line.split()[0] for line in settled)
    for search, least in AT_LEAST.items():
        assert counts[search] >= least, (search, counts[search])
    assert len(settled) == len(full)
    differing = [(a, b) for a, b in zip(settled, full) if a != b]
    assert not differing, differing[:10]
