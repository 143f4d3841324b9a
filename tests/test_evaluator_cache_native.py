"""The one-entry result cache of every evaluator, observed with a counting
evaluator in a small C++ program (the module exposes no evaluator that can count
its computations): one computation per epoch, one entry, shared operands computed
once, failures leave the cache untouched, concurrent use returns the right states."""

import pytest

from support.native_programs import native_check


@pytest.mark.parametrize(
    "sanitizer", [None, pytest.param("thread", marks=pytest.mark.threads)], ids=["plain", "thread-sanitizer"]
)
def test_evaluator_cache_checks(sanitizer):
    run = native_check("evaluator_cache_check", sanitizer)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.strip().endswith("all checks passed")
    assert "FAILED" not in run.stdout
