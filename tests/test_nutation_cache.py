"""NutationEpochCache and series publication under threads, checked natively.

nutation_at has no Python surface, so tests/native/nutation_cache_check.cpp drives
it (and concurrent registration) against the library directly: exact-key
behaviour, a NaN epoch, many threads sharing one cache, readers while the series is
replaced. Its ThreadSanitizer build runs the same checks.
"""

import pytest

from support.native_programs import native_check


@pytest.mark.parametrize(
    "sanitizer", [None, pytest.param("thread", marks=pytest.mark.threads)], ids=["plain", "thread-sanitizer"]
)
def test_native_cache_and_publication_checks(sanitizer):
    run = native_check("nutation_cache_check", sanitizer)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.strip() == "all checks passed"
