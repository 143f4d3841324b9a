"""Replays the fuzzers' corpora and the reproducers of faults they found
through the fuzz targets, built with the system compiler against a plain
replay main (no libFuzzer): every input must run without a crash, a sanitizer
report, an escaping exception or a breach of the targets' memory budget.

Targets, their library sources and their inputs are those of tools/fuzz.sh:
tests/fuzz/targets.txt, tests/fuzz/corpus/<target>/, tests/fuzz/regressions/<target>/.
"""

import os
import subprocess

import pytest

from native_programs import ROOT, build_programs, sanitizer_usable

FUZZ = ROOT / "tests" / "fuzz"
SANITIZER = "address,undefined"


def fuzz_targets():
    """{target: library sources} from targets.txt."""
    targets = {}
    for line in (FUZZ / "targets.txt").read_text().splitlines():
        fields = line.split()
        if fields and not fields[0].startswith("#"):
            targets[fields[0]] = fields[2:]
    return targets


TARGETS = fuzz_targets()


def inputs_of(target):
    return sorted(p for kind in ("corpus", "regressions") if (FUZZ / kind / target).is_dir()
                  for p in (FUZZ / kind / target).iterdir() if p.is_file())


@pytest.fixture(scope="module")
def replayers(tmp_path_factory):
    """Executables by target, with the sanitizers when the compiler has them."""
    flags = [f"-fsanitize={SANITIZER}", "-fno-sanitize-recover=undefined", "-fno-omit-frame-pointer"]
    if not sanitizer_usable(SANITIZER, flags[1:]):
        flags = []
    programs = {t: [f"tests/fuzz/fuzz_{t}.cpp", "tests/fuzz/replay_main.cpp", *sources]
                for t, sources in TARGETS.items()}
    return build_programs(programs, tmp_path_factory.mktemp("fuzz_replay"), flags)


def test_every_target_has_a_corpus():
    assert sorted(TARGETS) == sorted(p.name for p in (FUZZ / "corpus").iterdir() if p.is_dir())
    for target in TARGETS:
        assert inputs_of(target), target


@pytest.mark.parametrize("target", sorted(TARGETS))
def test_corpus_and_regressions_replay_cleanly(replayers, target):
    executables = replayers
    inputs = inputs_of(target)
    run = subprocess.run([str(executables[target]), *(str(p) for p in inputs)], capture_output=True, text=True,
                         timeout=120, env={**os.environ, "ASAN_OPTIONS": "detect_leaks=1",
                                           "UBSAN_OPTIONS": "print_stacktrace=1"})
    report = run.stderr[-4000:]
    assert run.returncode == 0, report
    assert "runtime error:" not in run.stderr, report
    assert "Sanitizer" not in run.stderr, report
    assert run.stdout.strip() == f"replayed {len(inputs)} inputs"
