"""harmogram_trace_batch_arrays: the batch of harmogram_trace_batch as numpy arrays,
value for value the list form's results, on any number of threads."""

import math
import os
import subprocess
import sys

import numpy as np
import pytest

import _ulvex_native as un

HARMONICS = [0, 1, 2, 3, 7, 8, 9, -4, 33]
ENTRIES = [(h, 0.1 * (i + 1), 17.0 * i) for i, h in enumerate(HARMONICS)]
PAIRS = [(True, False, False), (True, False, True), (True, True, False), (True, True, True), (False, False, False)]


def uneven_samples(seed, count, most):
    rng = np.random.default_rng(seed)
    return [rng.uniform(-720.0, 720.0, rng.integers(0, most + 1)).tolist() for _ in range(count)]


def as_lists(totals, components):
    """The array form's results in the list form's shape and types."""
    rows = [[(int(h), a, p) for h, a, p in sample.tolist()] for sample in components]
    return totals.tolist(), rows


def both(*args):
    return un.harmogram_trace_batch(*args), un.harmogram_trace_batch_arrays(*args)


def test_docstring():
    assert un.harmogram_trace_batch_arrays.__doc__ == (
        "harmogram_trace_batch with numpy arrays for results: returns (totals, components), totals float64 of "
        "shape (N,) and components float64 of shape (N, H, 3) holding (harmonic, amplitude, phase_deg) per sample "
        "and harmonic, in the order of harmonics. The longitude inputs may also be float arrays of shape (N, n)."
    )


@pytest.mark.parametrize("same, ordered, include_self", PAIRS)
@pytest.mark.parametrize("raw_sum", [False, True])
def test_arrays_hold_the_list_results_exactly(same, ordered, include_self, raw_sum):
    source, target = uneven_samples(3, 40, 9), uneven_samples(4, 40, 5)
    listed, (totals, components) = both(source, target, same, ordered, include_self, raw_sum, 0.25, HARMONICS, ENTRIES)
    assert totals.dtype == np.float64 and components.dtype == np.float64
    assert totals.shape == (40,) and components.shape == (40, len(HARMONICS), 3)
    assert totals.flags.c_contiguous and components.flags.c_contiguous
    assert as_lists(totals, components) == listed


@pytest.mark.parametrize("same, ordered, include_self", PAIRS)
def test_numpy_longitudes_give_the_results_of_their_lists(same, ordered, include_self):
    rng = np.random.default_rng(8)
    source, target = rng.uniform(0.0, 360.0, (25, 7)), rng.uniform(0.0, 360.0, (25, 3))
    args = (same, ordered, include_self, False, 0.5, HARMONICS, ENTRIES)
    from_arrays = un.harmogram_trace_batch_arrays(source, target, *args)
    listed = un.harmogram_trace_batch(source.tolist(), target.tolist(), *args)
    assert as_lists(*from_arrays) == listed
    assert as_lists(*un.harmogram_trace_batch_arrays(source.tolist(), target.tolist(), *args)) == listed


@pytest.mark.parametrize(
    "source, harmonics, entries, totals_shape, components_shape",
    [
        pytest.param([], [1], [(1, 1.0, 0.0)], (0,), (0, 1, 3), id="no-samples"),
        pytest.param([[1.0, 2.0], [3.0]], [], [], (2,), (2, 0, 3), id="no-harmonics"),
        pytest.param(np.empty((3, 0)), [2], [(2, 1.0, 0.0)], (3,), (3, 1, 3), id="no-longitudes"),
    ],
)
def test_empty_dimensions_keep_their_shape(source, harmonics, entries, totals_shape, components_shape):
    totals, components = un.harmogram_trace_batch_arrays(source, [], True, False, False, False, 1.5, harmonics, entries)
    assert totals.shape == totals_shape and components.shape == components_shape
    assert totals.tolist() == [1.5] * totals_shape[0]


def test_non_finite_longitudes_go_through_as_in_the_list_form():
    source = [[0.0, math.nan, 40.0], [math.inf, 10.0], [5.0, 50.0]]
    listed, arrays = both(source, [], True, False, False, False, 0.0, [1, 2], ENTRIES)
    got = as_lists(*arrays)
    # NaN != NaN: compare the printed values.
    assert repr(got) == repr(listed)
    assert math.isnan(got[0][0]) and got[0][2] == listed[0][2]


@pytest.mark.parametrize(
    "source, target, same, harmonics, entries",
    [
        pytest.param([[1.0], [2.0], [3.0]], [[1.0], [2.0]], False, [1], [(1, 1.0, 0.0)], id="fewer-targets"),
        pytest.param([[1.0, 2.0]], [], True, [1, 2, 3], [(1, 1.0, 0.0), (2, 1.0, 0.0)], id="fewer-spectrum-entries"),
        pytest.param(np.ones((3, 2)), np.ones((2, 2)), False, [1], [(1, 1.0, 0.0)], id="fewer-target-rows"),
    ],
)
def test_short_inputs_raise_the_list_forms_errors(source, target, same, harmonics, entries):
    args = (source, target, same, False, False, False, 0.0, harmonics, entries)
    with pytest.raises(ValueError) as listed:
        un.harmogram_trace_batch(*args)
    with pytest.raises(ValueError) as arrays:
        un.harmogram_trace_batch_arrays(*args)
    assert str(arrays.value) == str(listed.value)
    assert str(arrays.value).startswith("harmogram_trace_batch: ")


@pytest.mark.parametrize(
    "source",
    [
        pytest.param(np.ones(4), id="one-dimensional"),
        pytest.param(np.ones((2, 2, 2)), id="three-dimensional"),
        pytest.param([1.0, 2.0], id="flat-list"),
        pytest.param([["a"]], id="strings"),
        pytest.param(None, id="none"),
    ],
)
def test_malformed_longitudes_fail_argument_conversion_like_the_list_form(source):
    args = (source, [], True, False, False, False, 0.0, [1], [(1, 1.0, 0.0)])
    with pytest.raises(TypeError) as listed:
        un.harmogram_trace_batch(*args)
    with pytest.raises(TypeError) as arrays:
        un.harmogram_trace_batch_arrays(*args)
    first_line = str(listed.value).splitlines()[0]
    assert str(arrays.value).splitlines()[0] == first_line.replace(
        "harmogram_trace_batch(", "harmogram_trace_batch_arrays("
    )


THREAD_SCRIPT = r"""
import numpy as np
import _ulvex_native as un

# Millions of pair-harmonic terms, so that a team shares the samples.
rng = np.random.default_rng(21)
grid = rng.uniform(-720.0, 720.0, (2003, 12))
uneven = [rng.uniform(0.0, 360.0, rng.integers(0, 20)).tolist() for _ in range(2003)]
harmonics = list(range(1, 30)) + [0, -3, 40]
entries = [(h, 0.01 * (i + 1), 11.0 * i) for i, h in enumerate(harmonics)]
for source, target, same, ordered in [(grid, [], True, False), (uneven, [], True, True), (uneven, grid, False, False)]:
    args = (source, target, same, ordered, False, False, 0.5, harmonics, entries)
    totals, components = un.harmogram_trace_batch_arrays(*args)
    listed_totals, listed_rows = un.harmogram_trace_batch(*args)
    rows = [[(int(h), a, p) for h, a, p in sample.tolist()] for sample in components]
    assert totals.tolist() == listed_totals and rows == listed_rows
    print(totals.tobytes().hex(), components.tobytes().hex())
"""


def test_arrays_do_not_depend_on_thread_count():
    module_dir = os.path.dirname(os.path.abspath(un.__file__))
    outputs = []
    for threads in ("1", "2", "3"):
        env = dict(
            os.environ,
            OMP_NUM_THREADS=threads,
            PYTHONPATH=os.pathsep.join([module_dir, os.environ.get("PYTHONPATH", "")]),
        )
        run = subprocess.run(
            [sys.executable, "-c", THREAD_SCRIPT], env=env, capture_output=True, text=True, check=True, timeout=300
        )
        outputs.append(run.stdout)
    assert len(outputs[0]) > 1_000_000
    assert outputs[1:] == [outputs[0]] * 2


GRID = np.random.default_rng(13).uniform(-400.0, 400.0, (9, 6))


class Subclass(np.ndarray):
    """An ndarray subclass: converted as a sequence, not read from its buffer."""


@pytest.mark.parametrize(
    "source",
    [
        pytest.param(GRID, id="c-order"),
        pytest.param(np.asfortranarray(GRID), id="fortran-order"),
        pytest.param(GRID[::2, ::-1], id="strided"),
        pytest.param(GRID.astype(">f8"), id="big-endian"),
        pytest.param(GRID.astype(np.float32), id="float32"),
        pytest.param(np.round(GRID).astype(np.int64), id="integers"),
        pytest.param(GRID.view(Subclass), id="subclass"),
    ],
)
def test_every_numpy_layout_converts_as_the_list_form_does(source):
    args = ([], True, True, False, False, 0.0, HARMONICS, ENTRIES)
    try:
        listed = un.harmogram_trace_batch(source, *args)
    except TypeError as failure:
        with pytest.raises(TypeError, match="incompatible function arguments"):
            un.harmogram_trace_batch_arrays(source, *args)
        assert "incompatible function arguments" in str(failure)
        return
    assert as_lists(*un.harmogram_trace_batch_arrays(source, *args)) == listed
    assert listed == un.harmogram_trace_batch(np.asarray(source).tolist(), *args)
