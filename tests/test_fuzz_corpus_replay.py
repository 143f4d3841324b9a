"""Replays the fuzzers' corpora and the reproducers of faults they found
through the fuzz targets, built by CMake with the system compiler against a
plain replay main (no libFuzzer; tests/fuzz/replay_<target>, with the
AddressSanitizer and UndefinedBehaviorSanitizer when the compiler has them):
every input must run without a crash, a sanitizer report, an escaping exception
or a breach of the targets' memory budget.

Targets and their inputs are those of tools/fuzz.sh: tests/fuzz/targets.txt,
tests/fuzz/corpus/<target>/, tests/fuzz/regressions/<target>/.
"""

import pytest

from support.native_programs import ROOT, run_program

FUZZ = ROOT / "tests" / "fuzz"


def fuzz_targets():
    """Target names from targets.txt."""
    return [
        line.split()[0]
        for line in (FUZZ / "targets.txt").read_text().splitlines()
        if line.split() and not line.startswith("#")
    ]


TARGETS = fuzz_targets()


def inputs_of(target):
    return sorted(
        p
        for kind in ("corpus", "regressions")
        if (FUZZ / kind / target).is_dir()
        for p in (FUZZ / kind / target).iterdir()
        if p.is_file()
    )


def test_every_target_has_a_corpus():
    assert sorted(TARGETS) == sorted(p.name for p in (FUZZ / "corpus").iterdir() if p.is_dir())
    for target in TARGETS:
        assert inputs_of(target), target


@pytest.mark.parametrize("target", sorted(TARGETS))
def test_corpus_and_regressions_replay_cleanly(target):
    inputs = inputs_of(target)
    run = run_program(
        f"tests/fuzz/replay_{target}",
        inputs,
        timeout=120,
        env={"ASAN_OPTIONS": "detect_leaks=1", "UBSAN_OPTIONS": "print_stacktrace=1"},
    )
    report = run.stderr[-4000:]
    assert run.returncode == 0, report
    assert "runtime error:" not in run.stderr, report
    assert "Sanitizer" not in run.stderr, report
    assert run.stdout.strip() == f"replayed {len(inputs)} inputs"
