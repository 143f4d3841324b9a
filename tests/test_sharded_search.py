"""A long search split into time shards over the worker processes of a Dask
cluster (examples/sharded_search.py) must give exactly the one-pass result.

The stations of Mercury and Mars and the solar and lunar eclipses of 1900-2050 on
DE421 are searched once in this process and once in shards on two worker
processes, each opening the kernel by its path; the merged records must equal the
one-pass records in every field, bit for bit. The shard boundaries include a
one-bracket shard around a station and grid samples inside eclipses, so that
refinements reach across boundaries. Events exactly on a boundary sample are
built with synthetic evaluators, for both rules of the searches (reported once by
the eclipse searches, twice by the station search).
"""

import os
import pathlib
import sys

import pytest

pytest.importorskip("dask")
distributed = pytest.importorskip("distributed")

import _ulvex_native as un  # noqa: E402

from support.ephemeris_helpers import zero_evaluator  # noqa: E402
from support.record_bits import properties  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "examples"))
import sharded_search as ss  # noqa: E402

START, END, STEP = ss.START, ss.END, ss.STEP


@pytest.fixture(scope="module")
def client():
    # The workers are spawned with this process's sys.path, so they import
    # sharded_search by name and keep its kernel cache across tasks.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with distributed.Client(cluster) as c:
            yield c


@pytest.fixture(scope="module")
def one_pass(de421_path):
    return {search: ss.run_shard(de421_path, search, START, END, STEP) for search in ss.SEARCHES}


def records(results):
    return [(type(r).__name__, properties(r)) for r in results]


def grid_samples_inside(t0, t1):
    """Grid samples strictly between t0 and t1."""
    k = int((t0 - START) // STEP) + 1
    samples = []
    while START + k * STEP < t1:
        if START + k * STEP > t0:
            samples.append(START + k * STEP)
        k += 1
    return samples


def awkward_boundaries(search, results):
    """Epochs whose grid samples become shard boundaries next to events."""
    if search == "stations":
        jd = results[len(results) // 2].jd
        return [jd, jd + STEP]  # the samples on both sides: a shard of one bracket
    inside = [grid_samples_inside(e.t_start, e.t_end) for e in results]
    return [samples[0] for samples in inside if samples][:3]  # boundaries within eclipses


@pytest.mark.parametrize("search", ss.SEARCHES)
def test_sharded_search_equals_the_one_pass_bit_for_bit(client, one_pass, de421_path, search):
    single = one_pass[search]
    extra = awkward_boundaries(search, single)
    edges = ss.grid_edges(START, END, STEP, shards=6, extra=extra)
    sharded = ss.sharded_search(client, de421_path, search, edges, STEP)
    assert records(sharded) == records(single)
    # A real table (about 6.3 stations of Mercury and 0.94 of Mars a year; 2.3
    # lunar eclipses a year, penumbral ones included; the solar ones with the
    # Moon's disk on the Sun's from the geocentre), and the awkward boundaries fell
    # where meant.
    low, high = {"stations": (1000, 1150), "solar": (100, 250), "lunar": (300, 400)}[search]
    assert low <= len(single) <= high
    if search == "stations":
        assert any(b - a == STEP for a, b in zip(edges, edges[1:]))
    else:
        assert sum(any(e.t_start < b < e.t_end for b in edges) for e in sharded) >= 3


def test_each_worker_opens_its_own_kernel_once(client, de421_path):
    workers = sorted(client.scheduler_info()["workers"])
    assert len(workers) == 2
    futures = [
        client.submit(ss.run_shard, de421_path, "solar", START, START + 40.0, STEP, workers=[w], pure=False)
        for w in workers
        for _ in range(3)
    ]
    client.gather(futures)
    opened = client.run(ss.opened_kernels)
    pids = {pid for pid, _ in opened.values()}
    assert len(pids) == 2 and os.getpid() not in pids
    assert all(kernels == {de421_path: 1} for _, kernels in opened.values())


def test_shard_boundaries_are_samples_of_the_accumulated_grid():
    edges = ss.grid_edges(START, END, STEP, shards=7, extra=[2440000.3, 2451545.0])
    t, k, samples = START, 0, set()
    while t <= END:
        assert t == START + k * STEP  # the scans' repeated addition and the shard starts agree
        samples.add(t)
        t, k = t + STEP, k + 1
    assert edges[0] == START and edges[-1] == END and set(edges) <= samples | {END}
    assert {2440000.0, 2451545.0} <= set(edges)  # the samples at or below the extra epochs
    assert edges == sorted(set(edges))


@pytest.mark.parametrize(
    "a, b, dt",
    [
        (START, END, 0.1),  # 0.1 is a binary fraction of 55 bits
        (1.0 + 2.0**-52, 4.0, 0.5),  # the start's last bit is lost above 2
    ],
)
def test_an_inexact_grid_is_refused(a, b, dt):
    with pytest.raises(ValueError) as excinfo:
        ss.grid_edges(a, b, dt, shards=4)
    assert str(excinfo.value) == (
        f"the sampling grid a + k*dt (a={a!r}, dt={dt!r}) is not exact in binary64: "
        "choose a start and a step that are multiples of one power of two"
    )


# ------------------------------------------------------------ events on a boundary

S = 2451545.0  # the boundary sample, J2000: the records' midpoint in seconds is 0
A, B = S - 8.0, S + 8.0


def linear_chebyshev(components):
    """One record over S +- 16 days (in seconds from J2000 = S); each component is
    (value at S, change over 16 days)."""
    coefficients = [c for value, change in components for c in (change, value)]
    return un.ChebyshevEvaluator(-16.0 * 86400.0, 32.0 * 86400.0, 1, len(components), 2, coefficients)


def test_an_eclipse_on_the_boundary_sample_is_merged_once():
    # The Moon's geocentric longitude is exactly 0 at S (its y component is 0 at the
    # record's midpoint), as is the Sun's: the syzygy falls on the sample itself.
    sun = linear_chebyshev([(1.496e8, 0.0), (0.0, 0.0), (0.0, 0.0)])
    moon = linear_chebyshev([(384400.0, 0.0), (0.0, 384400.0 * 0.23 * 16.0), (0.0, 0.0)])

    def search(a, b):
        return un.find_solar_eclipses(sun, moon, a, b, 696000.0, 1737.4, STEP)

    single = search(A, B)
    parts = [search(A, S), search(S, B)]
    assert len(single) == 1 and [len(p) for p in parts] == [1, 1]  # both neighbours find it
    assert records(ss.merge_shards(parts, ss.DEDUPE_AT_BOUNDARY["solar"])) == records(single)


def test_a_station_on_the_boundary_sample_stays_reported_twice():
    # The longitude rate (vy x - vx y) / (x^2 + y^2) is exactly 0 at S and changes sign there.
    target = linear_chebyshev([(1.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 1.0), (0.0, 0.0)])

    def search(a, b):
        pool = un.SearchPool()
        pool.add_station_task(target, zero_evaluator())
        return pool.run(a, b, STEP)

    single = search(A, B)
    assert [r.jd for r in single] == [S, S]  # bracketed from both sides, kept twice
    merged = ss.merge_shards([search(A, S), search(S, B)], ss.DEDUPE_AT_BOUNDARY["stations"])
    assert records(merged) == records(single)
