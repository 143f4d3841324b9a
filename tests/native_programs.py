"""Builds and runs the small C++ programs under tests/native that check contracts
no Python function reaches, compiled from the library sources with the module's
floating-point flags (and optionally a sanitizer)."""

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
