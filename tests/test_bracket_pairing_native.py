"""The searches refine the sign changes of a block of grid samples two at a time,
their trial points evaluated together: the same roots, bit for bit, and the same
epochs evaluated as refining them one after another (tests/native/
bracket_pairing_check.cpp: smooth, flat, step-like and partly NaN functions,
zeros on grid samples, a coarse tolerance, blocks of every size)."""

from support.native_programs import native_check


def test_brackets_refined_side_by_side_settle_as_one_by_one():
    run = native_check("bracket_pairing_check")
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.strip().endswith("all checks passed")
    assert "FAILED" not in run.stdout
