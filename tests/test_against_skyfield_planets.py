"""Apparent geocentric ecliptic places of date against Skyfield on DE421, 1900-2050.

Skyfield's own rotation of date (t.M) and true obliquity feed the evaluator, so the comparison isolates
the apparent-place pipeline. Skyfield is asked for the same deflectors per body: left to its defaults it
also deflects Jupiter's light by Jupiter itself, with the deflector taken at a different epoch from the
target, which moves Jupiter by arcseconds near some epochs. Bodies seen through the solar disc (within
0.3 deg of the Sun's centre and beyond it) are left out: there the evaluator limits the deflection as
SOFA does and Skyfield does not.
"""

import numpy as np
import pytest

import _ulvex_native as un

from support.planetary_routes import BODIES, SKYFIELD_NAMES, SOLAR_DISC_EPOCHS, SOLAR_LIMB_EPOCHS, route_specs
from support.units import MAS

SKYFIELD_DEFLECTORS = {"Sun": (), "Moon": (), "Jupiter": (10, 699), "Saturn": (10, 599)}
EPOCHS = np.sort(
    np.concatenate(
        [np.random.default_rng(2050).uniform(2415020.5, 2469807.5, 400), SOLAR_LIMB_EPOCHS, SOLAR_DISC_EPOCHS]
    )
)
DISC_EXCLUSION_DEG = 0.3


@pytest.fixture(scope="module")
def skyfield_places(skyfield_de421):
    from skyfield.framelib import ecliptic_frame

    ts, eph = skyfield_de421
    t = ts.tdb_jd(EPOCHS)
    observer = eph["earth"].at(t)
    places = {}
    apparent = {}
    for body in BODIES:
        apparent[body] = observer.observe(eph[SKYFIELD_NAMES[body]]).apparent(
            deflectors=SKYFIELD_DEFLECTORS.get(body, (10, 599, 699))
        )
        lat, lon, dist = apparent[body].frame_latlon(ecliptic_frame)
        places[body] = (lon.degrees, lat.degrees, dist.km)
    behind_disc = {
        body: (apparent[body].separation_from(apparent["Sun"]).degrees < DISC_EXCLUSION_DEG)
        & (apparent[body].distance().km > apparent["Sun"].distance().km)
        for body in BODIES
    }
    _, d_eps = t._nutation_angles_radians
    true_obliquity_deg = np.degrees(t._mean_obliquity_radians + d_eps)
    return places, behind_disc, t.M, true_obliquity_deg


@pytest.mark.parametrize(
    "body, angle_tol, relative_distance_tol",
    [pytest.param(body, 0.02 * MAS, 1e-10, id=f"{body}-skyfield-apparent-ecliptic_frame") for body in BODIES],
)
def test_apparent_ecliptic_of_date_matches_skyfield(
    de421_path, skyfield_places, body, angle_tol, relative_distance_tol
):
    places, behind_disc, rotations, obliquities = skyfield_places
    handle = un.open_spk_kernel(de421_path)
    public, body_specs = route_specs(handle.catalog())
    evaluator = un.NativePlanetaryEvaluator(handle)
    sky_lon, sky_lat, sky_dist = places[body]
    compared = 0
    for i, jd in enumerate(EPOCHS):
        if behind_disc[body][i]:
            continue
        ((_, lon, lat, dist, _, _),) = evaluator.evaluate_all_planets_apparent_geocentric_ecliptic(
            [body], public, body_specs, jd, obliquities[i], rotations[:, :, i].tolist()
        )
        d_lon = ((lon - sky_lon[i] + 180.0) % 360.0 - 180.0) * np.cos(np.radians(lat))
        assert abs(d_lon) <= angle_tol, (jd, d_lon / MAS)
        assert abs(lat - sky_lat[i]) <= angle_tol, (jd, (lat - sky_lat[i]) / MAS)
        assert abs(dist - sky_dist[i]) <= relative_distance_tol * sky_dist[i], jd
        compared += 1
    assert compared >= len(EPOCHS) - 5
    handle.close()
