"""Site and star evaluators, topocentric altitude with refraction, Sun-altitude crossings.

References: ERFA (starpm, gd2gc, gmst06, ab) and closed forms for the evaluators and
the refraction formula; Skyfield with DE421 for the Sun's altitude and crossing times
(the Sun and Earth evaluators here come from the same kernel through a kernel handle).
"""

import math
import subprocess
import sys

import erfa
import numpy as np
import pytest

import _ulvex_native as un

from support.units import ARCSEC, KM, MILLISECOND, UAS

J2000 = 2451545.0
OMEGA_RAD_PER_DAY = 6.30038736
AU_KM = 149597870.7
PARSEC_KM = 206264.80624709636 * AU_KM
NO_PARALLAX_DISTANCE_KM = 9.4607e18
LIGHT_KM_PER_DAY = 25902068371.199997


pytestmark = pytest.mark.usefixtures("iers_nutation")


def state(evaluator, t):
    s = evaluator.evaluate(t)
    return np.array(s[:3]), np.array(s[3:])


def angle_deg(a, b):
    return math.degrees(math.atan2(np.linalg.norm(np.cross(a, b)), np.dot(a, b)))


# ---------------------------------------------------------------- FixedStarEvaluator


@pytest.mark.parametrize(
    "ra, dec, parallax, length_km",
    [
        pytest.param(0.0, 0.0, 0.0, NO_PARALLAX_DISTANCE_KM, id="no-parallax-stand-in-distance"),
        pytest.param(279.2347, 38.7837, 0.0, NO_PARALLAX_DISTANCE_KM, id="Vega-direction-no-parallax"),
        pytest.param(101.2872, -16.7161, 1e-9, NO_PARALLAX_DISTANCE_KM, id="parallax-at-floor-counts-as-none"),
        pytest.param(101.2872, -16.7161, 1000.0, PARSEC_KM, id="1000mas-is-one-parsec"),
        pytest.param(330.0, -75.0, 379.21, PARSEC_KM * 1000.0 / 379.21, id="379mas"),
    ],
)
def test_fixed_star_at_j2000_lies_along_catalogue_direction(ra, dec, parallax, length_km):
    star = un.FixedStarEvaluator(ra, dec, 500.0, -300.0, parallax, 25.0)
    pos, vel = state(star, J2000)
    want = erfa.s2c(math.radians(ra), math.radians(dec))
    assert np.linalg.norm(pos) == pytest.approx(length_km, rel=1e-15)
    assert angle_deg(pos, want) <= UAS
    assert vel.tolist() == [0.0, 0.0, 0.0]


@pytest.mark.parametrize(
    "ra, dec, pmra, pmdec, years",
    [
        pytest.param(88.79, 7.41, 27.54, 11.3, 100.0, id="Betelgeuse-century"),
        pytest.param(269.45, 4.69, -798.6, 10328.1, 10.0, id="Barnard-decade"),
        pytest.param(10.0, 70.0, 1000.0, 0.0, -50.0, id="east-motion-high-dec-backwards"),
        pytest.param(200.0, -89.0, 0.0, -2000.0, 5.0, id="near-south-pole"),
    ],
)
def test_fixed_star_proper_motion_against_erfa_starpm(ra, dec, pmra, pmdec, years):
    # ERFA's rates in right ascension are dRA/dt; this evaluator's pmra is the
    # motion along the east direction (dRA/dt cos dec). With rv = 0 the linear
    # space motion of both agrees to second order in the displacement.
    mas = math.radians(1.0 / 3600e3)
    ra2, dec2, *_ = erfa.starpm(
        math.radians(ra),
        math.radians(dec),
        pmra * mas / math.cos(math.radians(dec)),
        pmdec * mas,
        0.1,
        0.0,
        J2000,
        0.0,
        J2000 + years * 365.25,
        0.0,
    )
    want = erfa.s2c(ra2, dec2)
    for parallax in (100.0, 0.0):
        star = un.FixedStarEvaluator(ra, dec, pmra, pmdec, parallax, 0.0)
        pos, vel = state(star, J2000 + years * 365.25)
        assert angle_deg(pos, want) <= 10 * UAS, parallax
        assert vel.tolist() == [0.0, 0.0, 0.0]


def test_fixed_star_radial_velocity_moves_along_the_line_of_sight():
    star = un.FixedStarEvaluator(45.0, 30.0, 0.0, 0.0, 200.0, -12.5)
    pos, _ = state(star, J2000 + 250 * 365.25)
    assert np.linalg.norm(pos) == pytest.approx(5 * PARSEC_KM + 3.15576e7 * -12.5 * 250, rel=1e-15)
    # Without a parallax the radial velocity is ignored.
    far = un.FixedStarEvaluator(45.0, 30.0, 0.0, 0.0, 0.0, -12.5)
    assert np.linalg.norm(state(far, J2000 + 250 * 365.25)[0]) == pytest.approx(NO_PARALLAX_DISTANCE_KM, rel=1e-15)


def test_fixed_star_keyword_names():
    star = un.FixedStarEvaluator(ra_deg=10.0, dec_deg=20.0, pmra_mas=0.0, pmdec_mas=0.0, parallax=0.0, rv=0.0)
    assert isinstance(star, un.IEvaluator)
    with pytest.raises(TypeError):
        un.FixedStarEvaluator(10.0, 20.0, 0.0, 0.0, 0.0)


# ---------------------------------------------------------------- TopocentricEvaluator


def near_inner(ra, dec):
    """An evaluator at a few tens of thousands of km (parallax 1e12 mas), velocity 0."""
    return un.FixedStarEvaluator(ra, dec, 0.0, 0.0, 1e12, 0.0)


@pytest.mark.parametrize(
    "lat, lon, height_m, t",
    [
        pytest.param(0.0, 0.0, 0.0, J2000, id="equator-J2000"),
        pytest.param(51.4779, -0.0015, 46.0, 2460676.25, id="Greenwich-2025"),
        pytest.param(-33.9, 151.2, 1200.0, 2447000.8, id="Sydney-1987"),
        pytest.param(89.9, 10.0, -50.0, 2470000.1, id="near-pole-below-ellipsoid"),
        pytest.param(19.82, -155.47, 4205.0, 2415020.0, id="Mauna-Kea-1900"),
    ],
)
def test_site_evaluator_against_erfa_site_and_gmst(lat, lon, height_m, t):
    inner = near_inner(123.0, -20.0)
    topo = un.TopocentricEvaluator(inner, lat, lon, height_m)
    site = erfa.gd2gc(1, math.radians(lon), math.radians(lat), height_m) / 1000.0
    g = erfa.gmst06(t, 0.0, t, 0.0)
    x = site[0] * math.cos(g) - site[1] * math.sin(g)
    y = site[0] * math.sin(g) + site[1] * math.cos(g)
    inner_pos, _ = state(inner, t)
    pos, vel = state(topo, t)
    assert pos == pytest.approx(inner_pos - np.array([x, y, site[2]]), abs=1e-6 * KM)
    assert vel == pytest.approx([OMEGA_RAD_PER_DAY * y, -OMEGA_RAD_PER_DAY * x, 0.0], abs=1e-6 * KM)
    assert np.array(topo.evaluate_batch([t, t + 0.25])) == pytest.approx(
        np.array([topo.evaluate(t), topo.evaluate(t + 0.25)]), abs=0.0
    )


def test_site_evaluator_at_zero_sidereal_angle_subtracts_equatorial_radius():
    # An epoch near J2000 at which the mean sidereal angle is 0 (mod 360).
    lo, hi = J2000 + 0.15, J2000 + 0.3

    def gmst(t):
        return (un.greenwich_mean_sidereal_time(t) + 180.0) % 360.0 - 180.0

    assert gmst(lo) < 0.0 < gmst(hi)
    for _ in range(60):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if gmst(mid) < 0.0 else (lo, mid)
    inner = near_inner(0.0, 0.0)
    pos, vel = state(un.TopocentricEvaluator(inner, 0.0, 0.0, 0.0), lo)
    inner_pos, _ = state(inner, lo)
    # One ulp of a Julian date near J2000 (4.7e-10 day) turns the site by 3e-9 rad,
    # 2e-5 km: the sidereal angle can only be brought that close to zero.
    assert pos - inner_pos == pytest.approx([-6378.137, 0.0, 0.0], abs=5e-5 * KM)
    assert vel == pytest.approx([0.0, -OMEGA_RAD_PER_DAY * 6378.137, 0.0], abs=5e-5 * KM * OMEGA_RAD_PER_DAY)


def test_site_evaluator_requires_an_inner_evaluator_and_takes_positions_only():
    with pytest.raises(ValueError, match=r"^TopocentricEvaluator requires an inner evaluator$"):
        un.TopocentricEvaluator(None, 0.0, 0.0, 0.0)
    with pytest.raises(TypeError):
        un.TopocentricEvaluator(inner=near_inner(0.0, 0.0), latitude_deg=0.0, longitude_deg=0.0, elevation_m=0.0)
    topo = un.TopocentricEvaluator(near_inner(0.0, 0.0), 0.0, 0.0, 0.0)
    assert isinstance(topo, un.IEvaluator)
    with pytest.raises(ValueError, match=r"^native evaluator epoch must be finite$"):
        topo.evaluate(math.nan)


# ---------------------------------------------------------------- altitude and refraction

POLE = (90.0, 0.0)  # at the pole the altitude is the declination of date
JD = 2460400.5


def pole_star_near_geometric_altitude(target_deg):
    """(star, unrefracted altitude) with the altitude at the north pole as close to
    target_deg as a catalogue declination can bring it (exactly, where possible)."""

    def alt(dec):
        star = un.FixedStarEvaluator(40.0, dec, 0.0, 0.0, 0.0, 0.0)
        return star, un.target_topocentric_altitude(star, JD, *POLE, use_refraction=False)

    lo, hi = target_deg - 1.0, target_deg + 1.0
    best = alt(lo)
    while (mid := 0.5 * (lo + hi)) not in (lo, hi):
        star, a = alt(mid)
        if abs(a - target_deg) < abs(best[1] - target_deg):
            best = (star, a)
        if a == target_deg:
            break
        lo, hi = (mid, hi) if a < target_deg else (lo, mid)
    assert best[1] == pytest.approx(target_deg, abs=1e-13)
    return best


def saemundsson_deg(a, pressure, temperature):
    return (
        1.02
        / math.tan(math.radians(a + 10.3 / (a + 5.11)))
        / 60.0
        * (283.0 / (273.0 + temperature))
        * (pressure / 1010.0)
    )


@pytest.mark.parametrize(
    "near, pressure, temperature, refraction",
    [
        pytest.param(
            0.0,
            1010.0,
            10.0,
            lambda a: 1.02 / math.tan(math.radians(10.3 / 5.11)) / 60.0,
            id="horizon-standard-closed-form",
        ),
        pytest.param(-4.75, 1013.25, 10.0, lambda a: saemundsson_deg(a, 1013.25, 10.0), id="just-above-floor"),
        pytest.param(-5.25, 1013.25, 10.0, lambda a: 0.0, id="below-floor"),
        pytest.param(12.5, 850.0, -20.0, lambda a: saemundsson_deg(a, 850.0, -20.0), id="cold-high-site"),
        pytest.param(60.0, 1030.0, 35.0, lambda a: saemundsson_deg(a, 1030.0, 35.0), id="warm-high-altitude"),
    ],
)
def test_refraction_is_saemundsson_above_minus_5_degrees(near, pressure, temperature, refraction):
    star, geometric = pole_star_near_geometric_altitude(near)
    got = un.target_topocentric_altitude(star, JD, *POLE, pressure, temperature)
    assert got - geometric == pytest.approx(refraction(geometric), abs=UAS)
    for p, t in ((pressure, temperature), (1013.25, 10.0), (0.0, -273.0 + 1e-9), (5000.0, 80.0)):
        assert un.target_topocentric_altitude(star, JD, *POLE, p, t, False) == geometric


def test_refraction_floor_is_strict():
    star, geometric = pole_star_near_geometric_altitude(-5.0)
    assert geometric == -5.0
    assert un.target_topocentric_altitude(star, JD, *POLE) == -5.0
    nudged = un.FixedStarEvaluator(40.0, -4.999999, 0.0, 0.0, 0.0, 0.0)
    geometric = un.target_topocentric_altitude(nudged, JD, *POLE, use_refraction=False)
    assert geometric > -5.0
    assert un.target_topocentric_altitude(nudged, JD, *POLE) - geometric == pytest.approx(
        saemundsson_deg(geometric, 1013.25, 10.0), abs=UAS
    )


def constant_state_evaluator(position_km, velocity_km_per_day):
    """A six-component ChebyshevEvaluator holding one constant state around J2000 +/- 10^5 days."""
    span_s = 2e5 * 86400.0
    return un.ChebyshevEvaluator(-span_s / 2, span_s, 1, 6, 1, list(position_km) + list(velocity_km_per_day))


@pytest.mark.parametrize(
    "ra, dec, velocity_km_s, lat, lon",
    [
        pytest.param(10.0, 20.0, (29.8, 0.0, 0.0), 90.0, 0.0, id="pole-site-along-x"),
        pytest.param(250.0, -45.0, (-12.0, 25.0, 10.9), -33.9, 151.2, id="Sydney-oblique"),
        pytest.param(120.0, 5.0, (0.0, -30.3, -13.1), 48.0, 11.5, id="Munich-apex-side"),
        pytest.param(300.0, 60.0, (0.0, 0.0, 0.0), 10.0, -70.0, id="zero-velocity"),
    ],
)
def test_annual_aberration_against_erfa_ab(ra, dec, velocity_km_s, lat, lon):
    # Aberrating the star by the Earth evaluator's velocity must equal placing an
    # unaberrated star at ERFA's aberrated direction (no light deflection term).
    v_over_c = np.array(velocity_km_s) * 86400.0 / LIGHT_KM_PER_DAY
    bm1 = math.sqrt(1.0 - v_over_c @ v_over_c)
    apparent = erfa.ab(erfa.s2c(math.radians(ra), math.radians(dec)), v_over_c, 1e30, bm1)
    ra_ab, dec_ab = erfa.c2s(apparent)
    earth = constant_state_evaluator((-2.6e7, 1.33e8, 5.77e7), np.array(velocity_km_s) * 86400.0)
    star = un.FixedStarEvaluator(ra, dec, 0.0, 0.0, 0.0, 0.0)
    moved = un.FixedStarEvaluator(math.degrees(ra_ab), math.degrees(dec_ab), 0.0, 0.0, 0.0, 0.0)
    got = un.target_topocentric_altitude(star, JD, lat, lon, use_refraction=False, earth_eval=earth)
    want = un.target_topocentric_altitude(moved, JD, lat, lon, use_refraction=False)
    assert got == pytest.approx(want, abs=UAS)
    if any(velocity_km_s):
        plain = un.target_topocentric_altitude(star, JD, lat, lon, use_refraction=False)
        assert abs(got - plain) > ARCSEC  # the Earth evaluator really took part


def test_altitude_argument_handling():
    star = un.FixedStarEvaluator(40.0, 10.0, 0.0, 0.0, 0.0, 0.0)
    for bad in ({"jd_ut": math.nan}, {"jd_ut": math.inf}):
        args = {"target_eval": star, "jd_ut": JD, "lat_deg": 10.0, "lon_deg": 20.0, **bad}
        with pytest.raises(ValueError, match=r"^native evaluator epoch must be finite$"):
            un.target_topocentric_altitude(**args)
    with pytest.raises(ValueError, match=r"^delta_t must be finite$"):
        un.target_topocentric_altitude(star, JD, 10.0, 20.0, delta_t=math.nan)
    with pytest.raises(TypeError):
        un.target_topocentric_altitude(None, JD, 10.0, 20.0)
    with pytest.raises(TypeError):
        un.find_sun_at_alt(None, JD, 10.0, 20.0, -0.833, True)
    with pytest.raises(ValueError, match=r"^native evaluator epoch must be finite$"):
        un.find_sun_at_alt(star, math.nan, 10.0, 20.0, -0.833, True)
    assert (
        un.target_topocentric_altitude.__doc__.splitlines()[-1]
        == "Compute topocentric altitude with optional annual aberration via Earth evaluator."
    )
    assert (
        un.find_sun_at_alt.__doc__.splitlines()[-1]
        == "Solve for JD within a half-day window where the Sun reaches a target altitude."
    )


def test_altitude_without_registered_nutation_raises():
    code = (
        "import _ulvex_native as un\n"
        "star = un.FixedStarEvaluator(0.0, 0.0, 0.0, 0.0, 0.0, 0.0)\n"
        "try:\n"
        "    un.target_topocentric_altitude(star, 2451545.0, 0.0, 0.0)\n"
        "except RuntimeError as e:\n"
        "    print(e)\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "Native IERS 2000_R06 nutation tables are not registered"


# ---------------------------------------------------------------- the Sun against Skyfield


@pytest.fixture(scope="module")
def solar_system(de421_path):
    """Geocentric Sun and barycentric Earth from DE421 segment evaluators of a kernel handle."""
    handle = un.open_spk_kernel(de421_path)
    segments = {
        (d[3], d[2]): handle.load_segment_evaluator(d[6], d[7], d[5])
        for d in (s["descriptor"] for s in handle.catalog()["summaries"])
    }
    handle.close()  # segment evaluators stay valid
    earth = un.SumEvaluator(segments[0, 3], segments[3, 399])
    return un.RelativeEvaluator(segments[0, 10], earth), earth


@pytest.fixture(scope="module")
def skyfield_sky(skyfield_de421):
    return skyfield_de421


def skyfield_sun_altitude_deg(sky, jd_ut, lat, lon):
    from skyfield.api import wgs84

    ts, eph = sky
    t = ts.ut1_jd(jd_ut)
    observer = eph["earth"] + wgs84.latlon(lat, lon)
    return observer.at(t).observe(eph["sun"]).apparent().altaz()[0].degrees


def skyfield_delta_t_s(sky, jd_ut):
    t = sky[0].ut1_jd(jd_ut)
    return (t.tt - t.ut1) * 86400.0


# Site, local civil date (its local midnight in UT is the window start), target altitude.
CROSSINGS = [
    pytest.param(51.4779, 0.0, (2024, 3, 20), -0.8333, True, id="Greenwich-equinox-sunrise"),
    pytest.param(51.4779, 0.0, (2024, 6, 21), -0.8333, False, id="Greenwich-solstice-sunset"),
    pytest.param(0.0, 30.0, (2024, 9, 22), -18.0, True, id="equator-astronomical-dawn"),
    pytest.param(-33.87, 151.21, (2024, 12, 21), -6.0, False, id="Sydney-civil-dusk"),
    pytest.param(69.65, 18.96, (2024, 2, 15), -0.8333, True, id="Tromso-February-sunrise"),
    pytest.param(-54.8, -68.3, (2025, 6, 21), -12.0, True, id="Ushuaia-winter-nautical-dawn"),
    pytest.param(-0.18, -78.47, (2025, 1, 1), 10.0, True, id="Quito-Sun-at-10-degrees"),
    pytest.param(64.14, -21.94, (2024, 9, 1), 5.0, False, id="Reykjavik-evening-5-degrees"),
]


def local_midnight_ut(date, lon):
    return un.julian_day(*date) - lon / 360.0


@pytest.mark.parametrize("lat, lon, date, target, morning", CROSSINGS)
def test_sun_crossing_against_skyfield(solar_system, skyfield_sky, lat, lon, date, target, morning):
    from scipy.optimize import brentq

    sun, earth = solar_system
    midnight = local_midnight_ut(date, lon)
    delta_t = skyfield_delta_t_s(skyfield_sky, midnight + 0.5)
    got = un.find_sun_at_alt(sun, midnight, lat, lon, target, morning, delta_t, earth)
    start = midnight if morning else midnight + 0.5
    want = brentq(
        lambda t: skyfield_sun_altitude_deg(skyfield_sky, t, lat, lon) - target, start, start + 0.5, xtol=1e-9
    )
    # Differences seen: up to 7 ms, from the diurnal aberration Skyfield applies.
    assert got is not None
    assert got == pytest.approx(want, abs=20 * MILLISECOND)


@pytest.mark.parametrize("lat, lon, date, target, morning", CROSSINGS)
def test_sun_crossing_is_the_crossing_of_the_altitude_function(solar_system, lat, lon, date, target, morning):
    """The refinement reads nutation interpolated over its half-day window; the
    crossing it returns is still where target_topocentric_altitude, with the
    series at every epoch, passes the target: within two steps of a Julian date."""
    sun, earth = solar_system
    got = un.find_sun_at_alt(sun, local_midnight_ut(date, lon), lat, lon, target, morning, 69.2, earth)
    assert got is not None

    def offset(t):
        return un.target_topocentric_altitude(sun, t, lat, lon, 1013.25, 10.0, False, 69.2, earth) - target

    before, after = got, got
    for _ in range(2):
        before, after = math.nextafter(before, -math.inf), math.nextafter(after, math.inf)
    assert offset(before) * offset(after) < 0.0


@pytest.mark.parametrize(
    "lat, lon, jd_ut",
    [
        pytest.param(51.4779, 0.0, 2460390.25, id="Greenwich-morning"),
        pytest.param(-33.87, 151.21, 2460666.1, id="Sydney-afternoon"),
        pytest.param(78.2, 15.6, 2460480.0, id="Svalbard-midnight-sun"),
        pytest.param(0.0, -100.0, 2460800.7, id="equator-near-zenith"),
    ],
)
def test_sun_altitude_against_skyfield(solar_system, skyfield_sky, lat, lon, jd_ut):
    # Skyfield also applies the diurnal aberration (up to 0.32 arcsec) and light
    # time, which the altitude routine leaves out.
    sun, earth = solar_system
    delta_t = skyfield_delta_t_s(skyfield_sky, jd_ut)
    want = skyfield_sun_altitude_deg(skyfield_sky, jd_ut, lat, lon)
    got = un.target_topocentric_altitude(sun, jd_ut, lat, lon, use_refraction=False, delta_t=delta_t, earth_eval=earth)
    assert got == pytest.approx(want, abs=0.5 * ARCSEC)
    # Without the Earth's velocity the annual aberration (about 20 arcsec) is missing.
    plain = un.target_topocentric_altitude(sun, jd_ut, lat, lon, use_refraction=False, delta_t=delta_t)
    assert abs(plain - want) > ARCSEC


@pytest.mark.parametrize(
    "lat, lon, date, target, morning",
    [
        pytest.param(69.65, 18.96, (2024, 12, 21), -0.8333, True, id="polar-night-no-sunrise"),
        pytest.param(69.65, 18.96, (2024, 12, 21), -0.8333, False, id="polar-night-no-sunset"),
        pytest.param(69.65, 18.96, (2024, 6, 21), -0.8333, True, id="midnight-sun-no-sunrise"),
        pytest.param(51.4779, 0.0, (2024, 6, 21), -18.0, True, id="midsummer-never-astronomically-dark"),
        pytest.param(10.0, 0.0, (2024, 3, 20), 95.0, True, id="above-the-zenith"),
    ],
)
def test_sun_crossing_outside_the_window_altitudes_is_none(solar_system, lat, lon, date, target, morning):
    sun, earth = solar_system
    assert un.find_sun_at_alt(sun, local_midnight_ut(date, lon), lat, lon, target, morning, 69.2, earth) is None


def test_sun_crossing_windows_are_half_days(solar_system):
    # With the window starting at 0h UT, a site at 150 E sees the Sun set at
    # about 8h UT (first half day) and rise at about 20h UT (second half day): the
    # evening search looks only at the second half day, the morning search only
    # at the first, so neither finds anything.
    sun, earth = solar_system
    midnight_ut = un.julian_day(2024, 4, 10)

    def alt(t):
        return un.target_topocentric_altitude(sun, t, -30.0, 150.0, use_refraction=False, delta_t=69.2)

    assert alt(midnight_ut) > 0.0 > alt(midnight_ut + 0.5) and alt(midnight_ut + 1.0) > 0.0
    for morning in (True, False):
        assert un.find_sun_at_alt(sun, midnight_ut, -30.0, 150.0, 0.0, morning, 69.2) is None
    setting = un.find_sun_at_alt(sun, midnight_ut - 0.5, -30.0, 150.0, 0.0, False, 69.2)
    rising = un.find_sun_at_alt(sun, midnight_ut + 0.5, -30.0, 150.0, 0.0, True, 69.2)
    assert midnight_ut < setting < midnight_ut + 0.5 < rising < midnight_ut + 1.0
    for t in (setting, rising):
        assert alt(t) == pytest.approx(0.0, abs=1e-6)


@pytest.mark.threads
def test_shared_evaluators_from_several_threads_give_the_serial_results(solar_system):
    # Both functions run without the interpreter lock; the shared Sun and Earth
    # evaluators (and their one-entry caches) are hit from four threads at once.
    from concurrent.futures import ThreadPoolExecutor

    sun, earth = solar_system
    jobs = [(un.julian_day(2024, 1, 1) + 3.0 * k, 40.0 - 7.0 * (k % 12), 15.0 * (k % 24) - 180.0) for k in range(96)]

    def work(job):
        midnight, lat, lon = job
        return (
            un.find_sun_at_alt(sun, midnight, lat, lon, -6.0, True, 69.2, earth),
            un.target_topocentric_altitude(sun, midnight + 0.3, lat, lon, delta_t=69.2, earth_eval=earth),
        )

    serial = [work(job) for job in jobs]
    with ThreadPoolExecutor(max_workers=4) as pool:
        parallel = list(pool.map(work, jobs))
    assert parallel == serial
