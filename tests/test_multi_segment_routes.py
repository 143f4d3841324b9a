"""Route steps spanning several segments of one body: DE421's planetary segments
cut by spiceypy into consecutive pieces (and overlapping, altered ones), read
by the planetary evaluator with one step per body naming every piece; against
the uncut kernel through the same evaluator and against CSPICE reading the cut
kernel."""

import numpy as np
import pytest
import spiceypy

import _ulvex_native as un

from support.de421_pieces import (
    DAY_S,
    FIRST_JD,
    J2000,
    LAST_JD,
    PIECES,
    cut_routes,
    records_between,
    write_cut_kernel,
    write_piece,
)
from support.planetary_routes import BODIES, route_specs, segment_specs

IDENTITY = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]


@pytest.fixture(scope="module")
def cut_kernel(tmp_path_factory, de421_path):
    """DE421's 14 public segments over 2000-2010, each in three consecutive
    pieces, and the epochs (TDB seconds) where the pieces meet."""
    path = str(tmp_path_factory.mktemp("cut") / "cut.bsp")
    return path, write_cut_kernel(path, de421_path)


def places(path, public, bodies, epoch):
    evaluator = un.NativePlanetaryEvaluator(un.open_spk_kernel(path))
    return evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
        list(BODIES), public, bodies, epoch, 0.0, IDENTITY
    )


def test_cut_kernel_positions_equal_cspice_across_every_split(cut_kernel, de421_path, cspice_furnish):
    """CSPICE on the cut kernel gives DE421's positions on either side of every split."""
    path, splits = cut_kernel
    cspice_furnish(path)
    de421 = un.open_spk_kernel(de421_path)
    specs = segment_specs(de421.catalog())
    for pair, ends in splits.items():
        for end in ends:
            for et in (end - 84.375, end, end + 84.375):  # 2^-10 day: exact Julian dates
                ours = de421.segment_position(*specs[pair], et / DAY_S + J2000)
                theirs = spiceypy.spkgeo(pair[0], et, "J2000", pair[1])[0][:3]
                assert np.max(np.abs(np.array(ours) - theirs)) <= 1e-12 * np.linalg.norm(theirs), (pair, et)


def test_planetary_pipeline_follows_the_pieces(cut_kernel, de421_path):
    path, splits = cut_kernel
    public, bodies = cut_routes(path)
    assert sorted(len(step) for step in public) == [1, 1] + [PIECES] * 12
    whole_public, whole_bodies = route_specs(un.read_daf_catalog(de421_path))
    epochs = sorted(
        {end / DAY_S + J2000 + shift for ends in splits.values() for end in ends for shift in (-0.5, 0.0, 0.5)}
        | set(np.linspace(FIRST_JD + 30, LAST_JD - 30, 12))
    )
    for epoch in epochs:
        cut = places(path, public, bodies, epoch)
        whole = places(de421_path, whole_public, whole_bodies, epoch)
        for a, b in zip(cut, whole):
            assert a[0] == b[0]
            assert abs(a[1] - b[1]) <= 1e-9 and abs(a[2] - b[2]) <= 1e-9, (epoch, a, b)
            assert abs(a[3] - b[3]) <= 1e-12 * b[3] and abs(a[4] - b[4]) <= 1e-9


@pytest.fixture(scope="module")
def overlapping_kernel(tmp_path_factory, de421_path):
    """The Mars barycentre in two overlapping pieces, the later one moved 1000 km
    in x, plus a Jupiter piece; and the two pieces' coverage (seconds)."""
    path = str(tmp_path_factory.mktemp("overlap") / "overlap.bsp")
    specs = segment_specs(un.read_daf_catalog(de421_path))
    mars = un.read_spk_chebyshev_segment_payload(de421_path, *specs[(4, 0)][:2], True, 2)
    jupiter = un.read_spk_chebyshev_segment_payload(de421_path, *specs[(5, 0)][:2], True, 2)
    records = records_between(mars, FIRST_JD, LAST_JD)
    handle = spiceypy.spkopn(path, "overlap", 0)
    early = write_piece(handle, 4, 0, mars, records[:60], "Mars early")
    late = write_piece(handle, 4, 0, mars, records[40:80], "Mars late", offset_km=1000.0)
    write_piece(handle, 5, 0, jupiter, records_between(jupiter, FIRST_JD, LAST_JD), "Jupiter")
    spiceypy.spkcls(handle)
    return path, early, late


def overlap_steps(path):
    keys = [(d[6], d[7], d[5]) for d in (s["descriptor"] for s in un.read_daf_catalog(path)["summaries"])]
    return keys  # early Mars, late Mars, Jupiter


def mars_place(path, step, epoch, public_step=None):
    """Mars's place with `step` as its route; every public step is `public_step`
    (a piece of the kernel covering the epoch), `step` itself by default."""
    public = [public_step or step] * 14
    return places_of(path, public, {"Mars": [step]}, epoch)


def places_of(path, public, bodies, epoch):
    evaluator = un.NativePlanetaryEvaluator(un.open_spk_kernel(path))
    return evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(["Mars"], public, bodies, epoch, 0.0, IDENTITY)[
        0
    ]


def test_later_segment_wins_where_pieces_overlap(overlapping_kernel, cspice_furnish):
    path, early, late = overlapping_kernel
    early_key, late_key, _ = overlap_steps(path)
    cspice_furnish(path)
    inside_both = (late[0] + early[1]) / 2 / DAY_S + J2000
    early_only = (early[0] + late[0]) / 2 / DAY_S + J2000
    late_only = (early[1] + late[1]) / 2 / DAY_S + J2000
    for epoch, expected in ((inside_both, late_key), (early_only, early_key), (late_only, late_key)):
        for step in ([early_key, late_key], (late_key, early_key), [list(early_key), list(late_key)]):
            assert mars_place(path, step, epoch, public_step=expected) == mars_place(path, expected, epoch)
    # CSPICE also takes the later piece: 1000 km off the earlier one.
    et = (inside_both - J2000) * DAY_S
    handle = un.open_spk_kernel(path)
    early_x = handle.segment_position(*early_key, inside_both)[0]
    assert spiceypy.spkgeo(4, et, "J2000", 0)[0][0] == pytest.approx(early_x + 1000.0, abs=1e-6)


def test_epoch_in_no_piece_names_body_and_epoch(overlapping_kernel):
    path, early, late = overlapping_kernel
    early_key, late_key, jupiter_key = overlap_steps(path)
    beyond = late[1] / DAY_S + J2000 + 10.0
    with pytest.raises(ValueError) as exc:
        mars_place(path, [early_key, late_key], beyond)  # the public states fail first, at the epoch itself
    assert str(exc.value) == (
        f"SPK evaluator epoch is outside descriptor coverage: no segment of body 4 about 0 covers JD {beyond:.9f} TDB"
    )
    with pytest.raises(
        ValueError,
        match=r"^SPK evaluator epoch is outside descriptor coverage: no segment of "
        r"body 4 about 0 covers JD 2454106\.4\d{8} TDB$",
    ):
        mars_place(path, [early_key, late_key], beyond, public_step=jupiter_key)  # light time: the retarded epoch
    with pytest.raises(ValueError, match="^SPK evaluator epoch is outside descriptor coverage$"):
        mars_place(path, early_key, beyond, public_step=jupiter_key)  # one segment: its own message
    with pytest.raises(ValueError, match="^route step segments must share one target and centre$"):
        mars_place(path, [early_key, jupiter_key], early[0] / DAY_S + J2000 + 1.0)
    for bad_step in ([], [early_key, early_key[:2]]):
        with pytest.raises(RuntimeError, match="^body segment spec must be a 3-tuple$"):
            mars_place(path, bad_step, early[0] / DAY_S + J2000 + 1.0, public_step=early_key)
