"""Apparent evaluators on routes of several segments per step: DE421 cut into
consecutive pieces against DE421 itself, in every frame of date, and an epoch in
no piece."""

import numpy as np
import pytest

import _ulvex_native as un

from support.de421_pieces import FIRST_JD, LAST_JD, cut_routes, write_cut_kernel
from support.planetary_routes import BODY_PAIRS, route_specs

FRAMES = ("gcrs", "true_equator_of_date", "true_ecliptic_of_date")


@pytest.fixture(scope="module")
def cut_kernel(tmp_path_factory, de421_path):
    path = str(tmp_path_factory.mktemp("cut") / "cut.bsp")
    return path, write_cut_kernel(path, de421_path)


@pytest.mark.parametrize("frame", FRAMES)
def test_cut_routes_give_the_whole_kernels_places(cut_kernel, de421_path, iers_nutation, frame):
    path, splits = cut_kernel
    public, bodies = cut_routes(path)
    whole_public, whole_bodies = route_specs(un.read_daf_catalog(de421_path))
    cut_handle, whole_handle = un.open_spk_kernel(path), un.open_spk_kernel(de421_path)
    epochs = sorted(
        {end / 86400.0 + 2451545.0 + shift for ends in splits.values() for end in ends for shift in (-0.25, 0.0, 0.25)}
        | set(np.linspace(FIRST_JD + 30, LAST_JD - 30, 7))
    )
    for body in BODY_PAIRS:
        cut = un.ApparentEvaluator(cut_handle, body, public, bodies, frame)
        whole = un.ApparentEvaluator(whole_handle, body, whole_public, whole_bodies[body], frame)
        for epoch in epochs:
            # Each piece holds DE421's own records: the same numbers, so the same places.
            assert cut.evaluate(epoch) == whole.evaluate(epoch), (body, epoch)


def test_cut_route_epoch_in_no_piece_names_the_body(cut_kernel):
    path, _ = cut_kernel
    public, bodies = cut_routes(path)
    mars = un.ApparentEvaluator(un.open_spk_kernel(path), "Mars", public, bodies, "gcrs")
    with pytest.raises(
        ValueError,
        match=r"^SPK evaluator epoch is outside descriptor coverage: no segment of "
        r"body \d+ about \d+ covers JD 2455300\.000000000 TDB$",
    ):
        mars.evaluate(2455300.0)
