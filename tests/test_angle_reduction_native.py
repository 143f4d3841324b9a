"""The remainder of a longitude by a sign that the ingress search takes without
fmod's loop, against std::fmod bit for bit (tests/native/angle_reduction_check.cpp:
whole multiples and their neighbouring doubles, signed zeros, a sweep of [0, 360),
and the inputs left to fmod)."""

from support.native_programs import native_check


def test_remainder_of_few_periods_is_fmod():
    run = native_check("angle_reduction_check")
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.strip().endswith("all checks passed")
    assert "FAILED" not in run.stdout
