"""The fallbacks of the searches (greatest eclipse back to the conjunction,
contacts back to greatest eclipse, no Sun-altitude crossing), driven by injected
evaluator failures in a small C++ program, since every evaluator reachable from
Python is native: failures the library reports while evaluating (an epoch outside
coverage, an iteration that does not settle) are absorbed there; faults (a broken
invariant, an allocation failure, a failing lock) reach the caller instead of
reading as "no event"."""

from support.native_programs import native_check


def test_search_fallback_checks():
    run = native_check("search_fallback_check")
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.strip().endswith("all checks passed")
    assert "FAILED" not in run.stdout
