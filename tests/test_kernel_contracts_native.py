"""C++ contracts of the interpolation kernels that no Python function reaches
(the payload validators as the evaluators call them, and the ascending storage
order of the kernel handle): tests/native/kernel_contracts.cpp, built by CMake
with the module's floating-point flags, run once, one line per case."""

import pytest

from support.native_programs import native_check

CHEB = "invalid_argument: Payload: "
T13 = "invalid_argument: Segment: "
EXPECTED = [
    ("cheb-valid", "ok"),
    ("cheb-intlen-zero", CHEB + "init and interval must be finite with interval > 0"),
    ("cheb-intlen-negative", CHEB + "init and interval must be finite with interval > 0"),
    ("cheb-intlen-nan", CHEB + "init and interval must be finite with interval > 0"),
    ("cheb-init-inf", CHEB + "init and interval must be finite with interval > 0"),
    ("cheb-seven-components", CHEB + "component count exceeds the six-value result vessel"),
    ("cheb-init-checked-before-components", CHEB + "init and interval must be finite with interval > 0"),
    ("cheb-no-records", CHEB + "invalid payload dimensions"),
    ("cheb-no-components", CHEB + "invalid payload dimensions"),
    ("cheb-no-coefficients", CHEB + "invalid payload dimensions"),
    ("cheb-product-overflows", CHEB + "invalid payload dimensions"),
    ("cheb-size-mismatch", CHEB + "coefficient payload size does not match dimensions"),
    ("cheb-nan-coefficient", CHEB + "coefficients must be finite"),
    ("cheb-size-checked-before-finiteness", CHEB + "coefficient payload size does not match dimensions"),
    ("t13-valid", "ok"),
    ("t13-window-zero", T13 + "window must be in [1, epoch_count]"),
    ("t13-window-too-large", T13 + "window must be in [1, epoch_count]"),
    ("t13-no-epochs", T13 + "window must be in [1, epoch_count]"),
    ("t13-five-rows", T13 + "states must contain six rows per epoch"),
    ("t13-seven-rows", T13 + "states must contain six rows per epoch"),
    ("t13-equal-epochs", T13 + "epochs must be finite and strictly increasing"),
    ("t13-decreasing-epochs", T13 + "epochs must be finite and strictly increasing"),
    ("t13-nan-epoch", T13 + "epochs must be finite and strictly increasing"),
    ("t13-inf-state", T13 + "states must be finite"),
    ("t13-shape-checked-before-epochs", T13 + "states must contain six rows per epoch"),
    ("ascending-matches-descending", "ok"),
]


@pytest.fixture(scope="module")
def outcomes():
    run = native_check("kernel_contracts")
    assert run.returncode == 0, run.stderr
    return dict(line.split("\t", 1) for line in run.stdout.splitlines())


@pytest.mark.parametrize("case, expected", EXPECTED, ids=[c for c, _ in EXPECTED])
def test_kernel_contract(outcomes, case, expected):
    assert outcomes[case] == expected
