"""Runs the small C++ programs that check contracts no Python function reaches
(tests/native) and the fuzz targets' replayers (tests/fuzz). CMake builds them
(option ULVEX_NATIVE_CHECKS, on in every preset; tools/run_tests.sh builds them
with the module); the tests only run them and read their output.

The build tree is ULVEX_NATIVE_BUILD, else the tree the module was loaded from
(PYTHONPATH=build/release), else build/release. A program missing from it skips
its test with the command that builds it.

A tree built with a sanitizer (the asan-ubsan and tsan presets) instruments every
program with it; a tree without one also carries ThreadSanitizer builds of the
thread checks (<name>_tsan) and sanitized replayers. ULVEX_NATIVE_VALGRIND=1 runs
the uninstrumented programs under valgrind's memcheck, failing on any memory
error or definite leak (tools/run_leak_check.sh)."""

import functools
import os
import pathlib
import re
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
VALGRIND = [
    "valgrind",
    "--quiet",
    "--error-exitcode=99",
    "--leak-check=full",
    "--errors-for-leak-kinds=definite",
    "--show-leak-kinds=definite",
]
SANITIZER_REPORTS = ("WARNING: ThreadSanitizer", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")
BUILD_HINT = "cmake --workflow --preset release (or bash tools/run_tests.sh)"


@functools.cache
def build_dir() -> pathlib.Path:
    override = os.environ.get("ULVEX_NATIVE_BUILD")
    if override:
        return pathlib.Path(override)
    import _ulvex_native

    loaded_from = pathlib.Path(_ulvex_native.__file__).resolve().parent
    if (loaded_from / "CMakeCache.txt").is_file():
        return loaded_from
    return ROOT / "build" / "release"


@functools.cache
def build_sanitizers() -> str:
    """The ULVEX_SANITIZE of the build tree ("" for none)."""
    cache = build_dir() / "CMakeCache.txt"
    if not cache.is_file():
        return ""
    found = re.search(r"^ULVEX_SANITIZE:STRING=(.*)$", cache.read_text(), re.MULTILINE)
    return found.group(1) if found else ""


def program(relative: str, sanitizer=None) -> pathlib.Path:
    """The built program at build_dir()/relative, in its ThreadSanitizer build when
    sanitizer is "thread" (the program itself in a tree built with that sanitizer).
    Skips the test when the tree lacks it."""
    path = build_dir() / relative
    if sanitizer == "thread" and "thread" not in build_sanitizers():
        if build_sanitizers():
            pytest.skip(
                f"{path.name}: ThreadSanitizer builds exist only in a tree without a sanitizer of its own "
                f"(this one has {build_sanitizers()})"
            )
        path = path.with_name(path.name + "_tsan")
    if not path.is_file():
        pytest.skip(f"{path} is not built: {BUILD_HINT}")
    return path


def child_environment(extra=None):
    """The environment without LD_PRELOAD: a sanitizer runtime preloaded into the
    interpreter must not enter a program that links its own."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    env.update(extra or {})
    return env


def run_program(relative, args=(), sanitizer=None, env=None, timeout=600):
    """Runs a built program (see program()) and returns the finished process; fails
    on any sanitizer report, and under ULVEX_NATIVE_VALGRIND=1 on any memcheck error."""
    exe = program(relative, sanitizer)
    env = child_environment(env)
    instrumented = sanitizer is not None or bool(build_sanitizers())
    valgrind = not instrumented and env.get("ULVEX_NATIVE_VALGRIND") == "1"
    if valgrind and not shutil.which("valgrind"):
        pytest.skip("valgrind is not installed")
    command = [*VALGRIND, str(exe), *map(str, args)] if valgrind else [str(exe), *map(str, args)]
    run = subprocess.run(command, capture_output=True, text=True, timeout=timeout, env=env)
    if instrumented and "unexpected memory mapping" in run.stderr:
        pytest.skip("ThreadSanitizer cannot run with this kernel's address layout")
    for report in SANITIZER_REPORTS:
        assert report not in run.stderr, run.stderr[-4000:]
    if valgrind:
        assert run.returncode != 99, run.stderr
    return run


def native_check(name, sanitizer=None, env=None):
    """Runs the check program tests/native/<name>.cpp; see run_program()."""
    return run_program(f"tests/native/{name}", sanitizer=sanitizer, env=env)
