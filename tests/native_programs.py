"""Builds and runs the small C++ programs under tests/native that check contracts
no Python function reaches, compiled from the library sources with the module's
floating-point flags (and optionally a sanitizer)."""

import concurrent.futures
import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]
FLAGS = ["-std=c++20", "-O1", "-g", "-pthread", "-ffp-contract=off", "-fno-fast-math", f"-I{ROOT / 'src'}"]


def compiler():
    cxx = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
    if not cxx:
        pytest.skip("no C++ compiler on PATH")
    return cxx


def build_and_run(sources, exe, sanitizer=None):
    """Compiles the sources (paths relative to the checkout) into exe and runs it;
    returns the finished process. Skips when a sanitizer runtime is unusable here."""
    extra = [f"-fsanitize={sanitizer}"] if sanitizer else []
    build = subprocess.run([compiler(), *FLAGS, *extra, *(str(ROOT / s) for s in sources), "-o", str(exe)],
                           capture_output=True, text=True)
    if build.returncode != 0 and sanitizer:
        pytest.skip(f"no {sanitizer} sanitizer runtime: {build.stderr.strip()[-200:]}")
    assert build.returncode == 0, build.stderr
    run = subprocess.run([str(exe)], capture_output=True, text=True, timeout=300)
    if sanitizer and "unexpected memory mapping" in run.stderr:
        pytest.skip("ThreadSanitizer cannot run with this kernel's address layout")
    if sanitizer:
        assert f"WARNING: {sanitizer.capitalize()}Sanitizer" not in run.stderr, run.stderr
    return run


def sanitizer_usable(sanitizer, flags=()):
    """True when a trivial program builds with -fsanitize=sanitizer (and flags)."""
    probe = subprocess.run([compiler(), f"-fsanitize={sanitizer}", *flags, "-x", "c++", "-", "-o", os.devnull],
                           input="int main() { return 0; }\n", capture_output=True, text=True)
    return probe.returncode == 0


def build_programs(programs, out_dir, extra_flags=(), jobs=None):
    """Builds several programs that share library sources, compiling every
    distinct source once (in parallel) and linking each program from the
    objects. programs: {name: [sources relative to the checkout]}; returns
    {name: executable path}."""
    out_dir = pathlib.Path(out_dir)
    flags = [*FLAGS, *extra_flags]
    sources = sorted({s for srcs in programs.values() for s in srcs})
    objects = {s: out_dir / (s.replace("/", "_") + ".o") for s in sources}

    def compile_one(source):
        return subprocess.run([compiler(), *flags, "-c", str(ROOT / source), "-o", str(objects[source])],
                              capture_output=True, text=True)

    def link_one(name):
        exe = out_dir / name
        return exe, subprocess.run([compiler(), *flags, *(str(objects[s]) for s in programs[name]), "-o", str(exe)],
                                   capture_output=True, text=True)

    workers = jobs or min(4, os.cpu_count() or 2)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for source, result in zip(sources, pool.map(compile_one, sources)):
            assert result.returncode == 0, f"{source}: {result.stderr}"
        built = {}
        for name, (exe, result) in zip(programs, pool.map(link_one, programs)):
            assert result.returncode == 0, f"{name}: {result.stderr}"
            built[name] = exe
    return built
