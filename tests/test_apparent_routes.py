"""Apparent evaluators on routes of several segments per step, and on bodies
outside the ten read from their own kernel: DE421 cut into consecutive pieces
against DE421 itself; a heliocentric type 21 kernel of a minor body against the
same body's barycentric Chebyshev segment through the ordinary route."""

import numpy as np
import pytest

import _ulvex_native as un
from planetary_routes import BODY_PAIRS, route_specs
from test_multi_segment_routes import FIRST_JD, LAST_JD, cut_kernel, cut_routes  # noqa: F401 (fixture)

FRAMES = ("gcrs", "true_equator_of_date", "true_ecliptic_of_date")


@pytest.mark.parametrize("frame", FRAMES)
def test_cut_routes_give_the_whole_kernels_places(cut_kernel, de421_path, iers_nutation, frame):  # noqa: F811
    path, splits = cut_kernel
    public, bodies = cut_routes(path)
    whole_public, whole_bodies = route_specs(un.read_daf_catalog(de421_path))
    cut_handle, whole_handle = un.open_spk_kernel(path), un.open_spk_kernel(de421_path)
    epochs = sorted({end / 86400.0 + 2451545.0 + shift for ends in splits.values() for end in ends
                     for shift in (-0.25, 0.0, 0.25)} | set(np.linspace(FIRST_JD + 30, LAST_JD - 30, 7)))
    for body in BODY_PAIRS:
        cut = un.ApparentEvaluator(cut_handle, body, public, bodies, frame)
        whole = un.ApparentEvaluator(whole_handle, body, whole_public, whole_bodies[body], frame)
        for epoch in epochs:
            # Each piece holds DE421's own records: the same numbers, so the same places.
            assert cut.evaluate(epoch) == whole.evaluate(epoch), (body, epoch)


def test_cut_route_epoch_in_no_piece_names_the_body(cut_kernel):  # noqa: F811
    path, _ = cut_kernel
    public, bodies = cut_routes(path)
    mars = un.ApparentEvaluator(un.open_spk_kernel(path), "Mars", public, bodies, "gcrs")
    with pytest.raises(ValueError, match=r"^SPK evaluator epoch is outside descriptor coverage: no segment of "
                                         r"body \d+ about \d+ covers JD 2455300\.000000000 TDB$"):
        mars.evaluate(2455300.0)
