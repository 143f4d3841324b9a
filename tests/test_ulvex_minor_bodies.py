"""ulvex places of bodies outside the ten (Ephemeris.add_body): a copy of DE421's Mars barycentre
under a minor body's id against ulvex's own Mars; Chiron from a Horizons-style type 21 kernel against
CSPICE's apparent direction rotated to the true equator of date by ERFA; the refusals."""

import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

import ulvex

from support.de421_pieces import FIRST_JD, LAST_JD, write_relabelled_copy
from support.spk_type_files import CHIRON_NAIF_ID, SUN_DEFLECTION_MAS, write_minor_body_kernel
from support.units import MAS


@pytest.fixture(scope="module")
def eph():
    with ulvex.open_ephemeris("de421") as ephemeris:
        yield ephemeris


@pytest.fixture(scope="module")
def mars_copy(tmp_path_factory, de421_path):
    """DE421's Mars barycentre over 2000-2010 under the id 2000004, in two pieces."""
    return write_relabelled_copy(tmp_path_factory.mktemp("mars_copy") / "mars_copy.bsp", de421_path, (4, 0), 2000004)


@pytest.fixture(scope="module")
def chiron_path(tmp_path_factory):
    return write_minor_body_kernel(tmp_path_factory.mktemp("chiron") / "chiron.bsp")[0]


def test_a_copy_of_mars_is_placed_as_mars(eph, mars_copy):
    t = ulvex.Time.from_jd(np.linspace(FIRST_JD + 5, LAST_JD - 5, 30), "tdb")
    with eph.add_body(mars_copy, name="Mars copy") as copy:
        assert (copy.naif_id, copy.name) == (2000004, "Mars copy")
        ours, mars = copy.place(t), eph.place("Mars", t)
    assert ours.body == "Mars copy"
    for field in ("longitude_deg", "latitude_deg", "right_ascension_deg", "declination_deg"):
        difference = (getattr(ours, field) - getattr(mars, field) + 180.0) % 360.0 - 180.0
        assert np.max(np.abs(difference)) <= 1e-9, field
    assert np.allclose(ours.distance_km, mars.distance_km, rtol=1e-12, atol=0)
    assert np.allclose(ours.speed_deg_per_day, mars.speed_deg_per_day, rtol=0, atol=1e-8)
    assert np.array_equal(ours.retrograde, mars.retrograde)


def test_chiron_against_cspice_and_erfa(eph, chiron_path, cspice_furnish, de421_path):
    import erfa
    import spiceypy

    cspice_furnish(de421_path)
    cspice_furnish(chiron_path)
    with eph.add_body(chiron_path, name="Chiron") as chiron:
        assert chiron.naif_id == CHIRON_NAIF_ID and "Chiron" in repr(chiron)
        jd_tdb = np.linspace(chiron.first_tdb, chiron.last_tdb, 25)
        t = ulvex.Time.from_jd(jd_tdb, "tdb")
        place = chiron.place(t)
        single = chiron.place(t[3])
    assert single.longitude_deg == place.longitude_deg[3] and isinstance(single.retrograde, bool)
    for k, (jd, jd_tt) in enumerate(zip(jd_tdb, np.asarray(t.tt))):
        et = (jd - 2451545.0) * 86400.0
        apparent = spiceypy.spkezr(str(CHIRON_NAIF_ID), et, "J2000", "CN+S", "399")[0][:3]
        sun = spiceypy.spkezr("10", et, "J2000", "NONE", "399")[0][:3]
        equator = erfa.pnm06a(jd_tt, 0.0) @ apparent
        ra, dec = np.degrees(erfa.c2s(equator))
        elongation = np.arccos(np.dot(apparent, sun) / np.linalg.norm(apparent) / np.linalg.norm(sun))
        allowed = np.radians((5.0 + SUN_DEFLECTION_MAS / np.tan(elongation / 2)) * MAS)  # CSPICE does not deflect
        separation = erfa.seps(
            np.radians(place.right_ascension_deg[k]),
            np.radians(place.declination_deg[k]),
            np.radians(ra),
            np.radians(dec),
        )
        assert separation <= allowed, jd
        assert place.distance_km[k] == pytest.approx(np.linalg.norm(apparent), rel=1e-9)


def test_refusals(eph, chiron_path, tmp_path):
    with pytest.raises(FileNotFoundError, match="^path: no SPK file at "):
        eph.add_body(tmp_path / "missing.bsp")
    with pytest.raises(
        ValueError,
        match=r"^naif_id: the file chiron\.bsp has no segment of body 2000001; it holds "
        rf"\[{CHIRON_NAIF_ID}\]$",
    ):
        eph.add_body(chiron_path, 2000001)
    # A kernel of several bodies: DE421 itself.
    with pytest.raises(ValueError, match=r"^naif_id: the file de421\.bsp holds the bodies \[1, 2, 3, "):
        eph.add_body(eph.path)
    with eph.add_body(chiron_path, CHIRON_NAIF_ID) as chiron:
        assert chiron.name == str(CHIRON_NAIF_ID)
        with pytest.raises(
            ValueError,
            match=rf"^t: .* is outside what {CHIRON_NAIF_ID} and the ephemeris serve, "
            r"2002-\d\d-\d\d \d\d:\d\d to 2005-\d\d-\d\d \d\d:\d\d TDB$",
        ):
            chiron.place(ulvex.Time.from_jd(2451545.0, "tdb"))


# ---------------------------------------------------------------- examples/minor_body.py

EXAMPLES = pathlib.Path(__file__).resolve().parents[1] / "examples"


def test_example_stand_in_kernel_reads_in_cspice_as_written(tmp_path, cspice_furnish):
    """The example's own DAF writer: CSPICE and the module read the same states,
    each record's parabola within 10 km of the conic it osculates."""
    sys.path.insert(0, str(EXAMPLES))
    try:
        from minor_body import CHIRON_NAIF_ID as EXAMPLE_ID
        from minor_body import conic_state, write_demo_kernel
    finally:
        sys.path.remove(str(EXAMPLES))
    import spiceypy

    import _ulvex_native as un

    path = write_demo_kernel(str(tmp_path / "demo.bsp"), first_jd=2460310.5, days=400.0)
    cspice_furnish(path)
    handle = un.open_spk_kernel(path)
    (summary,) = handle.catalog()["summaries"]
    d = summary["descriptor"]
    assert tuple(d[2:6]) == (EXAMPLE_ID, 10, 1, 21)
    for jd in 2460310.5 + np.arange(1, 400, 7.3125):
        ours = np.concatenate(handle.segment_position_and_velocity(d[6], d[7], 21, jd))
        theirs = spiceypy.spkgeo(EXAMPLE_ID, (jd - 2451545.0) * 86400.0, "J2000", 10)[0]
        assert np.max(np.abs(ours[:3] - theirs[:3])) <= 1e-12 * np.linalg.norm(theirs[:3])
        assert np.max(np.abs(ours[3:] / 86400.0 - theirs[3:])) <= 1e-12 * np.linalg.norm(theirs[3:])
        assert np.linalg.norm(ours[:3] - conic_state(jd)[:3]) <= 10.0


def test_example_prints_a_year_of_places(tmp_path):
    import _ulvex_native

    paths = [str(pathlib.Path(ulvex.__file__).parents[1]), str(pathlib.Path(_ulvex_native.__file__).parent)]
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(paths + [os.environ.get("PYTHONPATH", "")]))
    run = subprocess.run(
        [sys.executable, str(EXAMPLES / "minor_body.py")], capture_output=True, text=True, timeout=120, env=environment
    )
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0] == "Chiron (NAIF 20002060) from chiron.bsp"
    rows = [line.split() for line in lines[2:]]
    assert len(rows) == 12 and rows[0][0] == "2024-01-01"
    speeds = [float(row[4]) for row in rows]
    # Chiron in 2024 (as its stand-in): direct motion, a station in summer, retrograde in autumn.
    assert speeds[0] > 0 > speeds[9] and all(14.0 < float(row[1]) < 24.0 for row in rows)
