"""NutationEpochCache and series publication under threads, checked natively.

nutation_at has no Python surface, so tests/native/nutation_cache_check.cpp drives
it (and concurrent registration) against src/time/nutation.cpp directly: exact-key
behaviour, a NaN epoch, many threads sharing one cache, readers while the series is
replaced. The second build runs the same checks under ThreadSanitizer.
"""

import pytest

from native_programs import build_and_run

SOURCES = ["tests/native/nutation_cache_check.cpp", "src/time/nutation.cpp"]


@pytest.mark.parametrize("sanitizer", [None, "thread"], ids=["plain", "thread-sanitizer"])
def test_native_cache_and_publication_checks(tmp_path, sanitizer):
    run = build_and_run(SOURCES, tmp_path / "nutation_cache_check", sanitizer)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.strip() == "all checks passed"
