"""True place of date inside target_topocentric_altitude against ERFA's matrices.

The altitude of a star without parallax or proper motion is computed here from
ERFA's IAU 2006 bias-precession (pmat06) within 50 centuries of J2000 and from its
long-term Vondrak-Capitaine-Wallace 2011 matrix (ltpb) beyond, with the nutation of
the registered IERS tables (numat) and the module's apparent sidereal time. A wrong
or misoriented bias-precession matrix shows up directly as an altitude error.
"""

import math

import erfa
import numpy as np
import pytest

import _ulvex_native as un

from support.units import ARCSEC, UAS

J2000 = 2451545.0
CENTURY = 36525.0

# (ra, dec) in degrees: spread over the sky so that every row of the matrix matters.
STARS = [(0.0, 0.0), (95.0, 32.0), (201.3, -41.7), (301.0, 62.5), (47.5, -8.25), (160.0, 80.0)]
# (lat, lon) in degrees. At the north pole the altitude is the declination of date,
# whatever the sidereal angle; the others bring in right ascension of date.
SITES = [(90.0, 0.0), (0.0, 0.0), (-35.25, 149.1), (52.0, -123.4)]


pytestmark = pytest.mark.usefixtures("iers_nutation")


def erfa_bias_precession(jd_tt, model):
    if model == "pmat06":
        return erfa.pmat06(jd_tt, 0.0)
    return erfa.ltpb(2000.0 + (jd_tt - J2000) / 365.25)


def reference_altitude_deg(ra_deg, dec_deg, jd, lat_deg, lon_deg, model):
    """Unrefracted altitude with delta_t = 0 (so UT = TT = jd)."""
    p = erfa.s2c(math.radians(ra_deg), math.radians(dec_deg))
    dpsi_deg, deps_deg = un.nutation_2000a(jd)
    eps_a = erfa.obl06(jd, 0.0)
    n = erfa.numat(eps_a, math.radians(dpsi_deg), math.radians(deps_deg))
    v = n @ erfa_bias_precession(jd, model) @ p
    eps_deg = math.degrees(eps_a) + deps_deg
    theta = math.radians(un.apparent_sidereal_time(jd, dpsi_deg, eps_deg) + lon_deg)
    dec = math.asin(v[2] / np.linalg.norm(v))
    hour_angle = theta - math.atan2(v[1], v[0])
    phi = math.radians(lat_deg)
    return math.degrees(math.asin(math.cos(dec) * math.cos(phi) * math.cos(hour_angle) + math.sin(dec) * math.sin(phi)))


def altitude_deg(ra_deg, dec_deg, jd, lat_deg, lon_deg):
    star = un.FixedStarEvaluator(ra_deg, dec_deg, 0.0, 0.0, 0.0, 0.0)
    return un.target_topocentric_altitude(star, jd, lat_deg, lon_deg, use_refraction=False, delta_t=0.0)


# Centuries from J2000 and the ERFA model that applies there.
EPOCHS = [
    pytest.param(0.0, "pmat06", id="J2000-pmat06"),
    pytest.param(0.2496, "pmat06", id="2025-pmat06"),
    pytest.param(-1.234, "pmat06", id="1877-pmat06"),
    pytest.param(-20.0, "pmat06", id="year0-pmat06"),
    pytest.param(37.7, "pmat06", id="5770-pmat06"),
    pytest.param(50.0, "pmat06", id="T=+50-still-pmat06"),
    pytest.param(-50.0, "pmat06", id="T=-50-still-pmat06"),
    pytest.param(50.0 + 1e-6, "ltpb", id="just-past-+50-ltpb"),
    pytest.param(-50.0 - 1e-6, "ltpb", id="just-past--50-ltpb"),
    pytest.param(200.0, "ltpb", id="+20000yr-ltpb"),
    pytest.param(-200.0, "ltpb", id="-20000yr-ltpb"),
    pytest.param(-731.5, "ltpb", id="-73150yr-ltpb"),
    pytest.param(2000.0, "ltpb", id="+200000yr-ltpb"),
    pytest.param(-2000.0, "ltpb", id="-200000yr-ltpb"),
]


@pytest.mark.parametrize("t_centuries, model", EPOCHS)
def test_star_altitude_follows_erfa_bias_precession(t_centuries, model):
    jd = J2000 + t_centuries * CENTURY
    worst = 0.0
    for lat, lon in SITES:
        for ra, dec in STARS:
            got = altitude_deg(ra, dec, jd, lat, lon)
            want = reference_altitude_deg(ra, dec, jd, lat, lon, model)
            worst = max(worst, abs(got - want))
    assert worst <= UAS, f"worst altitude difference {worst / UAS:.3f} uas"


@pytest.mark.parametrize("t_centuries", [50.0, -50.0], ids=["T=+50", "T=-50"])
def test_models_differ_at_the_seam_so_the_choice_is_visible(t_centuries):
    # At |T| = 50 the two models part by more than ten arcseconds, so the rows
    # above really tell which one was used on each side.
    jd = J2000 + t_centuries * CENTURY
    spread = max(
        abs(
            reference_altitude_deg(ra, dec, jd, 90.0, 0.0, "pmat06")
            - reference_altitude_deg(ra, dec, jd, 90.0, 0.0, "ltpb")
        )
        for ra, dec in STARS
    )
    assert spread > 10 * ARCSEC
