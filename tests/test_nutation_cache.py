"""NutationEpochCache and series publication under threads, checked natively.

nutation_at has no Python surface, so tests/native/nutation_cache_check.cpp drives
it (and concurrent registration) against src/time/nutation.cpp directly: exact-key
behaviour, a NaN epoch, many threads sharing one cache, readers while the series is
replaced. The second build runs the same checks under ThreadSanitizer.
"""

import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]
SOURCES = [ROOT / "tests" / "native" / "nutation_cache_check.cpp", ROOT / "src" / "time" / "nutation.cpp"]
FLAGS = ["-std=c++20", "-O1", "-g", "-pthread", "-ffp-contract=off", f"-I{ROOT / 'src'}"]


def compiler():
    cxx = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
    if not cxx:
        pytest.skip("no C++ compiler on PATH")
    return cxx


@pytest.mark.parametrize("sanitizer", [None, "thread"], ids=["plain", "thread-sanitizer"])
def test_native_cache_and_publication_checks(tmp_path, sanitizer):
    exe = tmp_path / "nutation_cache_check"
    extra = [f"-fsanitize={sanitizer}"] if sanitizer else []
    build = subprocess.run([compiler(), *FLAGS, *extra, *map(str, SOURCES), "-o", str(exe)],
                           capture_output=True, text=True)
    if build.returncode != 0 and sanitizer:
        pytest.skip(f"no {sanitizer} sanitizer runtime: {build.stderr.strip()[-200:]}")
    assert build.returncode == 0, build.stderr
    run = subprocess.run([str(exe)], capture_output=True, text=True, timeout=120)
    if sanitizer and "unexpected memory mapping" in run.stderr:
        pytest.skip("ThreadSanitizer cannot run with this kernel's address layout")
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.strip() == "all checks passed"
    assert "WARNING: ThreadSanitizer" not in run.stderr
