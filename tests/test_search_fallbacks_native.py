"""The fallbacks of the searches (greatest eclipse back to the conjunction,
contacts back to greatest eclipse, no Sun-altitude crossing), driven by injected
evaluator failures in a small C++ program, since every evaluator reachable from
Python is native: failures the library reports while evaluating (an epoch outside
coverage, an iteration that does not settle) are absorbed there; faults (a broken
invariant, an allocation failure, a failing lock) reach the caller instead of
reading as "no event"."""

from native_programs import build_and_run

SOURCES = ["tests/native/search_fallback_check.cpp", "src/eclipse/eclipse_search.cpp",
           "src/search/longitude_events.cpp", "src/visibility/topocentric.cpp", "src/time/precession.cpp", "src/time/true_place.cpp",
           "src/geometry/aberration.cpp",
           "src/evaluators/evaluator.cpp", "src/time/nutation.cpp", "src/time/obliquity.cpp",
           "src/time/sidereal.cpp", "src/geometry/coordinates.cpp", "src/geometry/vec3.cpp",
           "src/geometry/mat3.cpp"]


def test_search_fallback_checks(tmp_path):
    run = build_and_run(SOURCES, tmp_path / "search_fallback_check")
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.strip().endswith("all checks passed")
    assert "FAILED" not in run.stdout
