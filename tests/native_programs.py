"""Builds and runs the small C++ programs under tests/native that check contracts
no Python function reaches, compiled from the library sources with the module's
floating-point flags (and optionally a sanitizer).

Two switches serve the developer's memory checks (tools/run_sanitized_tests.sh,
tools/run_leak_check.sh): ULVEX_NATIVE_SANITIZER (e.g. "address,undefined") builds
the programs that ask for no sanitizer with that one instead, and
ULVEX_NATIVE_VALGRIND=1 runs them under valgrind's memcheck, failing on any memory
error or definite leak."""

import concurrent.futures
import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]
FLAGS = ["-std=c++20", "-O1", "-g", "-pthread", "-ffp-contract=off", "-fno-fast-math", f"-I{ROOT / 'src'}"]
VALGRIND = ["valgrind", "--quiet", "--error-exitcode=99", "--leak-check=full", "--errors-for-leak-kinds=definite",
            "--show-leak-kinds=definite"]


def compiler():
    cxx = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
    if not cxx:
        pytest.skip("no C++ compiler on PATH")
    return cxx


def child_environment():
    """The environment without LD_PRELOAD: a sanitizer runtime preloaded into the
    interpreter must not enter the compiler or a program that links its own."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    return env


def build_and_run(sources, exe, sanitizer=None):
    """Compiles the sources (paths relative to the checkout) into exe and runs it;
    returns the finished process. Skips when a sanitizer runtime is unusable here."""
    env = child_environment()
    valgrind = sanitizer is None and env.get("ULVEX_NATIVE_VALGRIND") == "1"
    sanitizer = sanitizer or (None if valgrind else env.get("ULVEX_NATIVE_SANITIZER") or None)
    extra = [f"-fsanitize={sanitizer}"] if sanitizer else []
    if sanitizer and ("undefined" in sanitizer or "float-cast-overflow" in sanitizer):
        extra.append("-fno-sanitize-recover=all")
    build = subprocess.run([compiler(), *FLAGS, *extra, *(str(ROOT / s) for s in sources), "-o", str(exe)],
                           capture_output=True, text=True, env=env)
    if build.returncode != 0 and sanitizer:
        pytest.skip(f"no {sanitizer} sanitizer runtime: {build.stderr.strip()[-200:]}")
    assert build.returncode == 0, build.stderr
    if valgrind and not shutil.which("valgrind"):
        pytest.skip("valgrind is not installed")
    command = [*VALGRIND, str(exe)] if valgrind else [str(exe)]
    run = subprocess.run(command, capture_output=True, text=True, timeout=600, env=env)
    if sanitizer and "unexpected memory mapping" in run.stderr:
        pytest.skip("ThreadSanitizer cannot run with this kernel's address layout")
    if sanitizer:
        for report in ("WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"):
            assert report not in run.stderr, run.stderr
    if valgrind:
        assert run.returncode != 99, run.stderr
    return run


def sanitizer_usable(sanitizer, flags=()):
    """True when a trivial program builds with -fsanitize=sanitizer (and flags)."""
    probe = subprocess.run([compiler(), f"-fsanitize={sanitizer}", *flags, "-x", "c++", "-", "-o", os.devnull],
                           input="int main() { return 0; }\n", capture_output=True, text=True,
                           env=child_environment())
    return probe.returncode == 0


def build_programs(programs, out_dir, extra_flags=(), jobs=None):
    """Builds several programs that share library sources, compiling every
    distinct source once (in parallel) and linking each program from the
    objects. programs: {name: [sources relative to the checkout]}; returns
    {name: executable path}."""
    out_dir = pathlib.Path(out_dir)
    flags = [*FLAGS, *extra_flags]
    sources = sorted({s for srcs in programs.values() for s in srcs})
    env = child_environment()
    objects = {s: out_dir / (s.replace("/", "_") + ".o") for s in sources}

    def compile_one(source):
        return subprocess.run([compiler(), *flags, "-c", str(ROOT / source), "-o", str(objects[source])],
                              capture_output=True, text=True, env=env)

    def link_one(name):
        exe = out_dir / name
        return exe, subprocess.run([compiler(), *flags, *(str(objects[s]) for s in programs[name]), "-o", str(exe)],
                                   capture_output=True, text=True, env=env)

    workers = jobs or min(4, os.cpu_count() or 2)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for source, result in zip(sources, pool.map(compile_one, sources)):
            assert result.returncode == 0, f"{source}: {result.stderr}"
        built = {}
        for name, (exe, result) in zip(programs, pool.map(link_one, programs)):
            assert result.returncode == 0, f"{name}: {result.stderr}"
            built[name] = exe
    return built
