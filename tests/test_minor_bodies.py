"""Apparent places of bodies outside the ten from their own kernel
(ApparentEvaluator.for_naif_id): a Horizons-style type 21 kernel of Chiron about
the Sun, in pieces, against CSPICE's converged light time and stellar
aberration on the same kernels; a copy of DE421's Mars barycentre under a minor
body's id against the ordinary Mars evaluator; the refusals."""

import numpy as np
import pytest
import spiceypy

import _ulvex_native as un

from support.daf_files import byteswap_daf, spk_file
from support.de421_pieces import DAY_S, FIRST_JD, J2000, LAST_JD, write_relabelled_copy
from support.planetary_routes import route_specs
from support.spk_type_files import CHIRON_NAIF_ID, SUN_DEFLECTION_MAS, difference_line_segment, write_minor_body_kernel
from support.units import MAS


@pytest.fixture(scope="module")
def chiron(tmp_path_factory):
    directory = tmp_path_factory.mktemp("chiron")
    path, spans = write_minor_body_kernel(directory / "chiron.bsp")
    big = str(directory / "chiron_big.bsp")
    byteswap_daf(path, big)
    return path, big, spans


def chiron_evaluator(de421_path, path, frame="gcrs"):
    public, _ = route_specs(un.read_daf_catalog(de421_path))
    return un.ApparentEvaluator.for_naif_id(
        un.open_spk_kernel(de421_path), public, un.open_spk_kernel(path), CHIRON_NAIF_ID, frame
    )


def test_chiron_from_a_type21_kernel_against_cspice(chiron, de421_path, cspice_furnish):
    """Both in the GCRS with converged light time and aberration; CSPICE leaves
    out the Sun's deflection, so the directions may differ by it (a few mas times
    cot(elongation / 2)), plus the second-order aberration (a few mas)."""
    path, _, spans = chiron
    cspice_furnish(de421_path)
    cspice_furnish(path)
    evaluator = chiron_evaluator(de421_path, path)
    first, last = spans[0][0], spans[-1][1]
    epochs = np.concatenate([np.linspace(first + DAY_S, last - DAY_S, 40), [s[1] for s in spans[:-1]]])
    for et in np.round(epochs / 84.375) * 84.375:
        ours = np.array(evaluator.evaluate(et / DAY_S + J2000))
        theirs, _ = spiceypy.spkezr(str(CHIRON_NAIF_ID), et, "J2000", "CN+S", "399")
        sun, _ = spiceypy.spkezr("10", et, "J2000", "NONE", "399")
        elongation = np.arccos(np.dot(theirs[:3], sun[:3]) / np.linalg.norm(theirs[:3]) / np.linalg.norm(sun[:3]))
        allowed = np.radians((5.0 + SUN_DEFLECTION_MAS / np.tan(elongation / 2)) * MAS)
        cosine = np.dot(ours[:3], theirs[:3]) / np.linalg.norm(ours[:3]) / np.linalg.norm(theirs[:3])
        assert np.arccos(min(cosine, 1.0)) <= allowed, et
        assert abs(np.linalg.norm(ours[:3]) - np.linalg.norm(theirs[:3])) <= 1e-9 * np.linalg.norm(theirs[:3])
        # Velocities in km/day against CSPICE's km/s; the rates of the aberration
        # and deflection are formed differently (ours: the derivative of the
        # place, tested against a central difference elsewhere), about 1e-5 apart.
        assert np.allclose(ours[3:], np.array(theirs[3:]) * DAY_S, rtol=0, atol=5e-5 * np.linalg.norm(ours[3:]))


def test_big_endian_twin_and_frames(chiron, de421_path, iers_nutation):
    path, big, spans = chiron
    epochs = np.linspace(spans[0][0] + DAY_S, spans[-1][1] - DAY_S, 9) / DAY_S + J2000
    for frame in ("gcrs", "true_equator_of_date", "true_ecliptic_of_date"):
        little_endian, big_endian = chiron_evaluator(de421_path, path, frame), chiron_evaluator(de421_path, big, frame)
        assert (little_endian.body, little_endian.naif_id, little_endian.frame) == (
            str(CHIRON_NAIF_ID),
            CHIRON_NAIF_ID,
            frame,
        )
        assert [little_endian.evaluate(t) for t in epochs] == [big_endian.evaluate(t) for t in epochs]


@pytest.fixture(scope="module")
def mars_copy(tmp_path_factory, de421_path):
    """DE421's Mars barycentre over 2000-2010 under the id 2000004 about the
    barycentre, in two pieces."""
    return write_relabelled_copy(tmp_path_factory.mktemp("mars_copy") / "mars_copy.bsp", de421_path, (4, 0), 2000004)


@pytest.mark.parametrize("frame", ["gcrs", "true_ecliptic_of_date"])
def test_a_copy_of_mars_by_id_is_mars(mars_copy, de421_path, iers_nutation, frame):
    """The same records on the same route, deflected by the Sun, Jupiter and
    Saturn as Mars is: the same places but for the rounding of the records'
    midpoints, counted from the copy's own first epoch."""
    de421 = un.open_spk_kernel(de421_path)
    public, bodies = route_specs(de421.catalog())
    copy = un.ApparentEvaluator.for_naif_id(de421, public, un.open_spk_kernel(mars_copy), 2000004, frame)
    mars = un.ApparentEvaluator(de421, "Mars", public, bodies, frame)
    assert mars.naif_id == 4
    assert un.ApparentEvaluator(de421, "Moon", public, bodies, frame).naif_id == 301
    for epoch in np.linspace(FIRST_JD + 5, LAST_JD - 5, 25):
        ours, theirs = np.array(copy.evaluate(epoch)), np.array(mars.evaluate(epoch))
        assert np.max(np.abs(ours[:3] - theirs[:3])) <= 1e-13 * np.linalg.norm(theirs[:3]), epoch
        # The velocity's central difference over 0.01 day carries that rounding over.
        assert np.max(np.abs(ours[3:] - theirs[3:])) <= 1e-13 * np.linalg.norm(theirs[:3]) / 0.01, epoch


def test_refusals(chiron, de421_path, tmp_path):
    path, _, _ = chiron
    de421 = un.open_spk_kernel(de421_path)
    public, _ = route_specs(de421.catalog())
    minor = un.open_spk_kernel(path)
    with pytest.raises(ValueError, match="^ApparentEvaluator found no segment of body 2099 in its kernel$"):
        un.ApparentEvaluator.for_naif_id(de421, public, minor, 2099)
    # A centre that neither kernel holds.
    words = difference_line_segment(np.random.default_rng(3), CHIRON_NAIF_ID, 3, 15, 21)[2]
    buf, _ = spk_file([(b"about 5000", (0.0, 86400.0, CHIRON_NAIF_ID, 5000, 1, 21), words)])
    (tmp_path / "orphan.bsp").write_bytes(buf)
    orphan = un.open_spk_kernel(str(tmp_path / "orphan.bsp"))
    with pytest.raises(
        ValueError, match=f"^ApparentEvaluator found no segment of body 5000, the centre of body {CHIRON_NAIF_ID}$"
    ):
        un.ApparentEvaluator.for_naif_id(de421, public, orphan, CHIRON_NAIF_ID)
    for handle, body_handle in ((None, minor), (de421, None)):
        with pytest.raises(ValueError, match="^ApparentEvaluator requires a live NativeSpkKernelHandle$"):
            un.ApparentEvaluator.for_naif_id(handle, public, body_handle, CHIRON_NAIF_ID)
    with pytest.raises(ValueError, match="^ApparentEvaluator requires 14 public route specs$"):
        un.ApparentEvaluator.for_naif_id(de421, public[:13], minor, CHIRON_NAIF_ID)
    with pytest.raises(
        ValueError,
        match="^ApparentEvaluator frame must be 'gcrs', 'true_equator_of_date' or 'true_ecliptic_of_date', got 'icrs'$",
    ):
        un.ApparentEvaluator.for_naif_id(de421, public, minor, CHIRON_NAIF_ID, "icrs")
    closed = un.open_spk_kernel(path)
    closed.close()
    with pytest.raises(RuntimeError):
        un.ApparentEvaluator.for_naif_id(de421, public, closed, CHIRON_NAIF_ID)
