"""Heliacal rising and setting searches, the arcus visionis rule and the signed elongation.

References: Skyfield with DE421 (apparent Sun and astrometric star altitudes, no
refraction; ecliptic longitudes of date) for every returned event and for the days
next to it; closed forms for the arcus visionis rule and the day grid in local mean
time. Star astrometry: Hipparcos new reduction (van Leeuwen 2007) at epoch J2000,
radial velocities from the published catalogues as listed by SIMBAD.
"""

import math
from concurrent.futures import ThreadPoolExecutor

import pytest

import _ulvex_native as un

from support.units import ARCSEC, DEG, SECOND

VISIBLE_ALTITUDE_DEG = -0.5667

pytestmark = pytest.mark.usefixtures("iers_nutation")

# name: (RA deg, Dec deg, pmRA* mas/yr, pmDec mas/yr, parallax mas, RV km/s, V mag)
STARS = {
    "Sirius": (101.28715533, -16.71611586, -546.01, -1223.07, 379.21, -5.50, -1.46),
    "Aldebaran": (68.98016279, 16.50930235, 63.45, -188.94, 48.94, 54.26, 0.86),
    "Regulus": (152.09296244, 11.96720878, -248.73, 5.59, 41.13, 5.90, 1.40),
    "Spica": (201.29824736, -11.16131949, -42.35, -30.67, 13.06, 1.00, 0.97),
}

SITES = {
    "Greenwich": (51.4779, 0.0),
    "Cairo": (30.0444, 31.2357),
    "Los-Angeles": (34.0522, -118.2437),
    "Sydney": (-33.8688, 151.2093),
    "Rio": (-22.9068, -43.1729),
    "Honolulu": (21.3069, -157.8583),
    "Tokyo": (35.6762, 139.6503),
    "Mexico-City": (19.4326, -99.1332),
}


def native_star(name):
    return un.FixedStarEvaluator(*STARS[name][:6])


def midnight_ut(jd_start, lon, day):
    """UT of local mean midnight of day `day` of the search grid."""
    return math.floor(jd_start + 0.5 + lon / 360.0) - 0.5 - lon / 360.0 + day


# ---------------------------------------------------------------- ephemeris fixtures


@pytest.fixture(scope="module")
def solar_system(de421_path):
    """Geocentric Sun (with the Earth for aberration) from DE421's type 2 segments."""
    kernel = un.open_spk_kernel(de421_path)
    segments = {(s["descriptor"][3], s["descriptor"][2]): s["descriptor"] for s in kernel.catalog()["summaries"]}

    def segment(center, target):
        d = segments[(center, target)]
        return kernel.load_segment_evaluator(d[6], d[7], d[5])

    earth = un.SumEvaluator(segment(0, 3), segment(3, 399))
    sun = un.RelativeEvaluator(segment(0, 10), earth)
    yield sun, earth
    kernel.close()


class SkyfieldSky:
    def __init__(self, ts, eph):
        self.ts = ts
        self.eph = eph
        self.earth = self.eph["earth"]
        self.sun = self.eph["sun"]

    def star(self, name):
        from skyfield.api import Star

        ra, dec, pmra, pmdec, parallax, rv, _ = STARS[name]
        return Star(
            ra_hours=ra / 15.0,
            dec_degrees=dec,
            ra_mas_per_year=pmra,
            dec_mas_per_year=pmdec,
            parallax_mas=parallax,
            radial_km_per_s=rv,
        )

    def delta_t_s(self, jd_ut):
        t = self.ts.ut1_jd(jd_ut)
        return (t.tt - t.ut1) * 86400.0

    def sun_altitude_deg(self, jd_ut, lat, lon):
        from skyfield.api import wgs84

        observer = self.earth + wgs84.latlon(lat, lon)
        return observer.at(self.ts.ut1_jd(jd_ut)).observe(self.sun).apparent().altaz()[0].degrees

    def star_altitude_deg(self, star, jd_ut, lat, lon):
        # Astrometric: the searches do not aberrate the star.
        from skyfield.api import wgs84

        site = wgs84.latlon(lat, lon)
        astrometric = (self.earth + site).at(self.ts.ut1_jd(jd_ut)).observe(star)
        return astrometric.frame_latlon(site)[0].degrees

    def elongation_deg(self, star, jd_ut):
        from skyfield.framelib import ecliptic_frame

        at = self.earth.at(self.ts.ut1_jd(jd_ut))
        star_lon = at.observe(star).frame_latlon(ecliptic_frame)[1].degrees
        sun_lon = at.observe(self.sun).apparent().frame_latlon(ecliptic_frame)[1].degrees
        d = (star_lon - sun_lon) % 360.0
        return d - 360.0 if d > 180.0 else d

    def morning_twilight(self, midnight, lat, lon, arcus_visionis):
        """UT at which the Sun reaches -arcus_visionis in [midnight, midnight + 0.5], or None."""
        from scipy.optimize import brentq

        def f(t):
            return self.sun_altitude_deg(t, lat, lon) + arcus_visionis

        if not f(midnight) <= 0.0 <= f(midnight + 0.5):
            return None
        return brentq(f, midnight, midnight + 0.5, xtol=1e-8)

    def morning_verdict(self, star, midnight, jd_start, lat, lon, arcus_visionis, elongation_ok):
        """The searches' rule for one grid day, evaluated with Skyfield: "visible", or
        why not ("elongation", "no-twilight", "before-start", "below-horizon"), or
        "borderline" when the star lies within 2 arcsec of the visibility altitude."""
        if not bool(elongation_ok(self.elongation_deg(star, midnight + 0.5))):
            return "elongation"
        t = self.morning_twilight(midnight, lat, lon, arcus_visionis)
        if t is None:
            return "no-twilight"
        if t < jd_start:
            return "before-start"
        h = self.star_altitude_deg(star, t, lat, lon)
        if abs(h - VISIBLE_ALTITUDE_DEG) < 2 * ARCSEC:
            return "borderline"
        return "visible" if h > VISIBLE_ALTITUDE_DEG else "below-horizon"


@pytest.fixture(scope="module")
def sky(skyfield_de421):
    return SkyfieldSky(*skyfield_de421)


def search_setup(sky, name, site, date, window):
    lat, lon = SITES[site]
    jd_start = un.julian_day(*date)
    delta_t = sky.delta_t_s(jd_start)
    rate = (sky.delta_t_s(jd_start + window) - delta_t) / window
    return lat, lon, jd_start, delta_t, rate


def check_event_against_skyfield(sky, ev, star, jd_start, lat, lon, av):
    # The Sun stands at -arcus visionis (Skyfield differs by its diurnal
    # aberration and light deflection, well below 1 arcsec).
    assert sky.sun_altitude_deg(ev.jd_ut, lat, lon) == pytest.approx(-av, abs=0.01 * DEG)
    assert sky.sun_altitude_deg(ev.jd_ut, lat, lon) == pytest.approx(-av, abs=2 * ARCSEC)
    # The star's reported altitude; Skyfield adds the annual parallax (<= 0.38 arcsec).
    assert ev.star_altitude == pytest.approx(sky.star_altitude_deg(star, ev.jd_ut, lat, lon), abs=ARCSEC)
    assert ev.star_altitude > VISIBLE_ALTITUDE_DEG
    # Elongation of the event day, at local mean noon.
    noon = midnight_ut(jd_start, lon, ev.day_offset) + 0.5
    assert ev.elongation == pytest.approx(sky.elongation_deg(star, noon), abs=ARCSEC)
    # The event instant belongs to its grid day, in the morning half of it.
    midnight = midnight_ut(jd_start, lon, ev.day_offset)
    assert midnight <= ev.jd_ut <= midnight + 0.5
    assert ev.jd_ut >= jd_start


# ---------------------------------------------------------------- rising and setting against Skyfield

# Star, site, UT start date, arcus visionis, window (days).
RISINGS = [
    pytest.param("Sirius", "Cairo", (1990, 6, 1), 10.5, 120, id="Sirius-Cairo-1990"),
    pytest.param("Sirius", "Los-Angeles", (2040, 6, 1), 10.5, 120, id="Sirius-Los-Angeles-2040"),
    pytest.param("Sirius", "Greenwich", (2015, 6, 15), 10.0, 120, id="Sirius-Greenwich-2015"),
    pytest.param("Aldebaran", "Sydney", (2005, 5, 1), 10.0, 90, id="Aldebaran-Sydney-2005"),
    pytest.param("Aldebaran", "Honolulu", (2025, 5, 1), 10.0, 90, id="Aldebaran-Honolulu-2025"),
    pytest.param("Regulus", "Rio", (2030, 8, 1), 11.0, 90, id="Regulus-Rio-2030"),
    pytest.param("Spica", "Mexico-City", (1998, 10, 1), 10.0, 90, id="Spica-Mexico-City-1998"),
    pytest.param("Spica", "Tokyo", (2033, 10, 1), 10.0, 90, id="Spica-Tokyo-2033"),
]


@pytest.mark.parametrize("name, site, date, av, window", RISINGS)
def test_heliacal_rising_against_skyfield(solar_system, sky, name, site, date, av, window):
    sun, earth = solar_system
    lat, lon, jd_start, delta_t, rate = search_setup(sky, name, site, date, window)
    ev = un.search_heliacal_rising(native_star(name), sun, jd_start, lat, lon, av, window, delta_t, earth, rate)
    assert (ev.event_kind, ev.is_found, ev.arcus_visionis) == ("heliacal_rising", True, av)
    assert ev.elongation < 0.0
    star = sky.star(name)
    check_event_against_skyfield(sky, ev, star, jd_start, lat, lon, av)
    # The morning before, the star was not yet seen under the same rule.
    assert ev.day_offset >= 1
    before = sky.morning_verdict(
        star, midnight_ut(jd_start, lon, ev.day_offset - 1), jd_start, lat, lon, av, lambda d: d < 0.0
    )
    assert before == "below-horizon"


# Star, site, UT start date (near conjunction), arcus visionis, why the morning
# after the returned one fails the rule. The window runs past the next
# conjunction, where the stop rule fires. Only mornings with the star west of the
# Sun count: Sirius at Cairo sets at dawn before its opposition (the star is below
# the horizon the next morning), while Regulus and Spica are still well up at dawn
# when they pass opposition, and the last morning before it is returned.
SETTINGS = [
    pytest.param("Sirius", "Cairo", (2000, 6, 20), 10.5, "below-horizon", id="Sirius-Cairo-2000"),
    pytest.param("Regulus", "Los-Angeles", (2010, 8, 10), 11.0, "elongation", id="Regulus-Los-Angeles-2010"),
    pytest.param("Spica", "Sydney", (2035, 10, 1), 10.0, "elongation", id="Spica-Sydney-2035"),
]
SETTING_WINDOW = 400


@pytest.mark.parametrize("name, site, date, av, next_morning", SETTINGS)
def test_heliacal_setting_against_skyfield(solar_system, sky, name, site, date, av, next_morning):
    sun, earth = solar_system
    lat, lon, jd_start, delta_t, rate = search_setup(sky, name, site, date, SETTING_WINDOW)
    ev = un.search_heliacal_setting(
        native_star(name), sun, jd_start, lat, lon, av, SETTING_WINDOW, delta_t, earth, 12.0, 0.5, rate
    )
    assert (ev.event_kind, ev.is_found, ev.arcus_visionis) == ("heliacal_setting", True, av)
    assert ev.elongation <= -12.0
    star = sky.star(name)
    check_event_against_skyfield(sky, ev, star, jd_start, lat, lon, av)
    # The returned day is the last one seen: the next morning the rule fails.
    after = sky.morning_verdict(
        star, midnight_ut(jd_start, lon, ev.day_offset + 1), jd_start, lat, lon, av, lambda d: d <= -12.0
    )
    assert after == next_morning
    # The scan stopped at the next approach to the Sun: some later day of the
    # window has |d| < 6 degrees.
    later = [
        sky.elongation_deg(star, midnight_ut(jd_start, lon, day) + 0.5)
        for day in range(ev.day_offset + 1, SETTING_WINDOW, 5)
    ]
    assert min(abs(d) for d in later) < 6.0


def test_setting_scan_stops_at_the_next_approach_to_the_sun(solar_system):
    # A second year of window would hold a later morning disappearance; the stop
    # rule ends the scan before it, so the result is that of the one-year window.
    sun, earth = solar_system
    lat, lon = SITES["Cairo"]
    star = native_star("Sirius")
    jd_start = un.julian_day(2000, 6, 20)
    one = un.search_heliacal_setting(star, sun, jd_start, lat, lon, 10.5, SETTING_WINDOW, 64.0, earth)
    two = un.search_heliacal_setting(star, sun, jd_start, lat, lon, 10.5, 800, 64.0, earth)
    assert one.is_found and (two.jd_ut, two.day_offset) == (one.jd_ut, one.day_offset)
    # Ended by the window instead (no stop yet): the last visible morning of the window.
    short = un.search_heliacal_setting(star, sun, jd_start, lat, lon, 10.5, one.day_offset - 30, 64.0, earth)
    assert short.is_found and short.day_offset == one.day_offset - 31


# Published modern dates of the heliacal rising of Sirius at Cairo/Memphis (about
# 30 N): early August (Gregorian) for an arcus visionis of 10-11 degrees.
@pytest.mark.parametrize("year", [1990, 2010, 2040])
def test_sirius_rises_heliacally_at_cairo_in_early_august(solar_system, year):
    sun, earth = solar_system
    lat, lon = SITES["Cairo"]
    for av in (10.0, 11.0):
        ev = un.search_heliacal_rising(
            native_star("Sirius"), sun, un.julian_day(year, 6, 1), lat, lon, av, 120, 69.0, earth
        )
        y, m, d, _ = un.calendar_from_jd(ev.jd_ut)
        assert (y, m) == (year, 8) and 1 <= d <= 7


# ---------------------------------------------------------------- day grid in local mean time


@pytest.mark.parametrize("site", ["Greenwich", "Cairo", "Los-Angeles"])
def test_day_grid_is_local_mean_time(solar_system, site):
    sun, earth = solar_system
    lat, lon = SITES[site]
    star = native_star("Sirius")
    jd_start = un.julian_day(2020, 6, 1)
    ev = un.search_heliacal_rising(star, sun, jd_start, lat, lon, 10.5, 120, 69.2, earth)
    assert ev.is_found
    local_time_h = ((ev.jd_ut + 0.5 + lon / 360.0) % 1.0) * 24.0
    assert 0.0 < local_time_h < 12.0
    local_day = math.floor(ev.jd_ut + 0.5 + lon / 360.0) - math.floor(jd_start + 0.5 + lon / 360.0)
    assert ev.day_offset == local_day
    if site == "Greenwich":
        # At longitude 0 local mean time is UT: day i is [0h, 12h] UT of the start date + i.
        assert math.floor(ev.jd_ut + 0.5) - math.floor(jd_start + 0.5) == ev.day_offset
        assert (ev.jd_ut + 0.5) % 1.0 < 0.5
    if site == "Los-Angeles":
        # Dawn falls after 12h UT here: a grid of UT half days could not hold it.
        assert (ev.jd_ut + 0.5) % 1.0 > 0.5


def test_day_zero_is_the_local_date_containing_jd_start(solar_system):
    # 23h UT is already 01:05 local mean time of the next date at Cairo: that local
    # date is day 0, and its dawn (after jd_start) can be the event.
    sun, earth = solar_system
    lat, lon = SITES["Cairo"]
    star = native_star("Sirius")
    found = un.search_heliacal_rising(star, sun, un.julian_day(2020, 6, 1), lat, lon, 10.5, 120, 69.2, earth)
    local_date_jd = found.jd_ut + lon / 360.0
    event_date = un.calendar_from_jd(local_date_jd)[:3]
    jd_start = un.julian_day(*event_date) - 1.0 / 24.0
    ev = un.search_heliacal_rising(star, sun, jd_start, lat, lon, 10.5, 5, 69.2, earth)
    assert (ev.day_offset, ev.jd_ut) == (0, pytest.approx(found.jd_ut, abs=SECOND))


@pytest.mark.parametrize("site", ["Greenwich", "Cairo"])
def test_twilight_before_jd_start_on_day_zero_is_skipped(solar_system, site):
    sun, earth = solar_system
    lat, lon = SITES[site]
    star = native_star("Sirius")
    found = un.search_heliacal_rising(star, sun, un.julian_day(2020, 6, 1), lat, lon, 10.5, 120, 69.2, earth)
    midnight = midnight_ut(un.julian_day(2020, 6, 1), lon, found.day_offset)
    # Starting at that local midnight finds the same morning on day 0 ...
    at_midnight = un.search_heliacal_rising(star, sun, midnight + 1e-6, lat, lon, 10.5, 5, 69.2, earth)
    assert (at_midnight.day_offset, at_midnight.jd_ut) == (0, found.jd_ut)
    # ... starting late that local day keeps day 0 at its midnight and skips its
    # dawn; the star was seen that morning, so the mornings after it are no rising.
    late = un.search_heliacal_rising(star, sun, midnight + 0.9, lat, lon, 10.5, 5, 69.2, earth)
    assert not late.is_found
    # Starting late the day before instead: that day's dawn, the last before the
    # rising, is invisible, so the rising is day 1.
    eve = un.search_heliacal_rising(star, sun, midnight - 0.1, lat, lon, 10.5, 5, 69.2, earth)
    assert (eve.day_offset, eve.jd_ut) == (1, found.jd_ut)
    # search_days = 1 scans exactly day 0.
    assert un.search_heliacal_rising(star, sun, midnight + 1e-6, lat, lon, 10.5, 1, 69.2, earth).is_found
    assert not un.search_heliacal_rising(star, sun, midnight + 0.9, lat, lon, 10.5, 1, 69.2, earth).is_found


def test_delta_t_of_a_day_is_taken_at_its_local_noon(solar_system):
    # With a drifting delta T the event day sees delta_t + rate * (noon - jd_start):
    # a search with that constant value reproduces the event bit for bit.
    sun, earth = solar_system
    lat, lon = SITES["Los-Angeles"]
    star = native_star("Sirius")
    jd_start = un.julian_day(2020, 6, 1) + 0.3
    drifting = un.search_heliacal_rising(star, sun, jd_start, lat, lon, 10.5, 120, 60.0, earth, 1.0)
    noon = midnight_ut(jd_start, lon, drifting.day_offset) + 0.5
    fixed = un.search_heliacal_rising(star, sun, jd_start, lat, lon, 10.5, 120, 60.0 + 1.0 * (noon - jd_start), earth)
    assert (fixed.day_offset, fixed.jd_ut, fixed.elongation, fixed.star_altitude) == (
        drifting.day_offset,
        drifting.jd_ut,
        drifting.elongation,
        drifting.star_altitude,
    )
    steady = un.search_heliacal_rising(star, sun, jd_start, lat, lon, 10.5, 120, 60.0, earth)
    assert steady.jd_ut != drifting.jd_ut


def test_rising_not_found_while_the_star_stays_east_of_the_sun(solar_system):
    # Sirius is east of the Sun (evening sky) from its opposition in early January
    # to its conjunction in early July.
    sun, earth = solar_system
    lat, lon = SITES["Cairo"]
    star = native_star("Sirius")
    jd_start = un.julian_day(2021, 1, 15)
    for day in (0, 60, 139):
        assert un.heliacal_signed_elongation(star, sun, jd_start + day, 69.3, earth) > 0.0
    ev = un.search_heliacal_rising(star, sun, jd_start, lat, lon, 10.0, 140, 69.3, earth)
    assert (
        ev.event_kind,
        ev.jd_ut,
        ev.is_found,
        ev.arcus_visionis,
        ev.elongation,
        ev.star_altitude,
        ev.day_offset,
    ) == ("heliacal_rising", 0.0, False, 0.0, 0.0, 0.0, 0)
    ev = un.search_heliacal_setting(star, sun, jd_start, lat, lon, 10.0, 140, 69.3, earth)
    assert (
        ev.event_kind,
        ev.jd_ut,
        ev.is_found,
        ev.arcus_visionis,
        ev.elongation,
        ev.star_altitude,
        ev.day_offset,
    ) == ("heliacal_setting", 0.0, False, 0.0, 0.0, 0.0, 0)


# ---------------------------------------------------------------- signed elongation


def constant_state_evaluator(position_km):
    span_s = 2e5 * 86400.0
    return un.ChebyshevEvaluator(-span_s / 2, span_s, 1, 6, 1, list(position_km) + [0.0, 0.0, 0.0])


def test_signed_elongation_against_skyfield(solar_system, sky):
    sun, earth = solar_system
    for name in STARS:
        for jd_ut in (2447893.0, 2455000.3, 2465000.7):
            got = un.heliacal_signed_elongation(native_star(name), sun, jd_ut, sky.delta_t_s(jd_ut), earth)
            assert got == pytest.approx(sky.elongation_deg(sky.star(name), jd_ut), abs=ARCSEC), name


def test_signed_elongation_opposite_the_sun_is_plus_180():
    # A star exactly opposite the Sun: the two rotated vectors are exact negatives,
    # the longitudes differ by 180 and the result is +180, never -180.
    sun = constant_state_evaluator((-1.0e8, -0.0, -0.0))
    star = constant_state_evaluator((1.0e8, 0.0, 0.0))
    for jd_ut in (2451545.0, 2460000.5):
        assert un.heliacal_signed_elongation(star, sun, jd_ut) == 180.0
    results = set()
    for k in range(200):
        ra, dec = 1.7 * k % 360.0, 80.0 * math.sin(k)
        p = (
            math.cos(math.radians(ra)) * math.cos(math.radians(dec)),
            math.sin(math.radians(ra)) * math.cos(math.radians(dec)),
            math.sin(math.radians(dec)),
        )
        d = un.heliacal_signed_elongation(
            constant_state_evaluator([1e8 * x for x in p]),
            constant_state_evaluator([-1e8 * x for x in p]),
            2451545.0 + k,
        )
        assert -180.0 < d <= 180.0 and abs(abs(d) - 180.0) < 1e-9
        results.add(d)
    assert 180.0 in results and -180.0 not in results


def test_signed_elongation_sign_and_aberration(solar_system):
    sun, earth = solar_system
    star = native_star("Regulus")
    jd = un.julian_day(2024, 9, 10)  # a few weeks after conjunction: morning sky
    with_aberration = un.heliacal_signed_elongation(star, sun, jd, 69.2, earth)
    without = un.heliacal_signed_elongation(star, sun, jd, 69.2)
    assert with_aberration < 0.0
    # The Sun's annual aberration (about 20.5 arcsec westward) raises the star-minus-Sun difference.
    assert with_aberration - without == pytest.approx(20.5 * ARCSEC, abs=0.5 * ARCSEC)


# ---------------------------------------------------------------- nutation cache


def test_shared_nutation_cache_reproduces_uncached_searches(solar_system):
    sun, earth = solar_system
    lat, lon = SITES["Cairo"]
    star = native_star("Sirius")
    jd_start = un.julian_day(2012, 6, 1)
    args = (star, sun, jd_start, lat, lon, 10.5)
    plain = un.search_heliacal_rising(*args, 120, 69.5, earth, 0.0025)
    cache = un.NutationEpochCache()
    assert cache.size == 0
    first = un.search_heliacal_rising(*args, 120, 69.5, earth, 0.0025, cache)
    # One elongation nutation per scanned day; the altitudes never use the cache.
    assert cache.size == first.day_offset + 1
    again = un.search_heliacal_rising(*args, 120, 69.5, earth, 0.0025, nutation_cache=cache)
    assert cache.size == first.day_offset + 1  # every epoch was found again

    def fields(e):
        return (e.event_kind, e.jd_ut, e.is_found, e.arcus_visionis, e.elongation, e.star_altitude, e.day_offset)

    assert fields(first) == fields(plain) == fields(again)

    setting_args = (star, sun, un.julian_day(2012, 11, 1), lat, lon, 10.5, 90, 69.5, earth)
    plain = un.search_heliacal_setting(*setting_args)
    before = cache.size
    cached = un.search_heliacal_setting(*setting_args, nutation_cache=cache)
    grown = cache.size
    assert grown == before + 90  # no stop inside this window: every day was scanned
    assert fields(un.search_heliacal_setting(*setting_args, nutation_cache=cache)) == fields(cached) == fields(plain)
    assert cache.size == grown
    assert un.heliacal_signed_elongation(
        star, sun, jd_start + 0.5, 69.5, earth, cache
    ) == un.heliacal_signed_elongation(star, sun, jd_start + 0.5, 69.5, earth)


@pytest.mark.threads
@pytest.mark.parametrize("star_name", sorted(STARS))
def test_uncached_scans_decide_every_day_as_the_cached_ones(solar_system, star_name):
    # Without a cache, days far from every decision boundary are told apart by the
    # elongation without nutation, which shifts star and Sun alike; a fresh cache
    # makes every day use the exact elongation. Both must give the same events, bit
    # for bit, over several years and at sites of both hemispheres and all
    # longitudes, risings and settings alike.
    sun, earth = solar_system
    star = native_star(star_name)

    def fields(e):
        return (e.event_kind, e.jd_ut, e.is_found, e.arcus_visionis, e.elongation, e.star_altitude, e.day_offset)

    for year in (1905, 1987, 2024, 2049):
        for site in ("Greenwich", "Sydney", "Honolulu", "Tokyo"):
            args = (star, sun, un.julian_day(year, 3, 1), *SITES[site], 10.5, 400, 64.0, earth)
            rising = un.search_heliacal_rising(*args, 0.002)
            assert fields(rising) == fields(un.search_heliacal_rising(*args, 0.002, un.NutationEpochCache()))
            for threshold, factor in ((12.0, 0.5), (20.0, 1.0)):
                setting = un.search_heliacal_setting(*args, threshold, factor)
                cached = un.search_heliacal_setting(*args, threshold, factor, nutation_cache=un.NutationEpochCache())
                assert fields(setting) == fields(cached)


def test_searches_share_evaluators_and_cache_across_threads(solar_system):
    sun, earth = solar_system
    stars = {name: native_star(name) for name in STARS}
    cache = un.NutationEpochCache()
    jobs = [
        (name, site, un.julian_day(2001 + k, 1, 1) + 30.0 * k)
        for k, (name, site) in enumerate([(n, s) for n in STARS for s in ("Cairo", "Los-Angeles")])
    ]

    def work(job, nutation_cache):
        name, site, jd_start = job
        lat, lon = SITES[site]
        ev = un.search_heliacal_rising(
            stars[name], sun, jd_start, lat, lon, 10.0, 365, 65.0, earth, 0.0, nutation_cache
        )
        return ev.jd_ut, ev.day_offset, ev.star_altitude, ev.elongation

    serial = [work(job, None) for job in jobs]
    with ThreadPoolExecutor(max_workers=4) as pool:
        parallel = list(pool.map(lambda job: work(job, cache), jobs))
    assert parallel == serial
    assert all(jd > 0.0 for jd, *_ in serial)


# ---------------------------------------------------------------- arcus visionis rule


@pytest.mark.parametrize(
    "mag, limiting, k, expected",
    [
        pytest.param(1.0, 6.5, 0.25, 10.0, id="mag-1-reference-sky"),
        pytest.param(-5.0, 10.0, 0.0, 3.0, id="floor-5-2.8-1"),
        pytest.param(-4.0, 6.5, 0.25, 5.0, id="mag-minus-4-exactly"),
        pytest.param(-3.9, 6.5, 0.25, 6.5, id="just-fainter-than-minus-4"),
        pytest.param(-2.0, 6.5, 0.25, 6.5, id="mag-minus-2-exactly"),
        pytest.param(-1.46, 6.5, 0.25, 7.5, id="Sirius"),
        pytest.param(-1.0, 6.5, 0.25, 7.5, id="mag-minus-1-exactly"),
        pytest.param(0.0, 6.5, 0.25, 9.0, id="mag-0-exactly"),
        pytest.param(2.0, 6.5, 0.25, 11.0, id="mag-2-exactly"),
        pytest.param(3.0, 6.5, 0.25, 12.0, id="mag-3-exactly"),
        pytest.param(4.0, 6.5, 0.25, 13.0, id="mag-4-exactly"),
        pytest.param(4.01, 6.5, 0.25, 14.5, id="fainter-than-4"),
        pytest.param(math.nan, 6.5, 0.25, 14.5, id="NaN-magnitude-is-faintest"),
        pytest.param(1.0, 5.0, 0.35, 10.0 + 0.8 * 1.5 + 4.0 * 0.1, id="limiting-5-extinction-0.35"),
        pytest.param(1.0, math.nan, 0.25, 3.0, id="NaN-rule-is-floor"),
        pytest.param(-4.0, 7.0, 0.25, 4.6, id="above-floor"),
    ],
)
def test_arcus_visionis_rule(mag, limiting, k, expected):
    assert un.arcus_visionis(mag, limiting, k) == pytest.approx(expected, abs=1e-12)


# ---------------------------------------------------------------- validation and binding surface

INF, NAN = math.inf, math.nan
BOTH = ["rising", "setting"]


def call_search(kind, solar_system, jd_start=2459000.5, lat=30.0, lon=31.0, av=10.0, days=1, **extra):
    sun, earth = solar_system
    fn = un.search_heliacal_rising if kind == "rising" else un.search_heliacal_setting
    return fn(native_star("Sirius"), sun, jd_start, lat, lon, av, days, earth_eval=earth, **extra)


# Kinds of search, arguments changed from a valid call, message; rows in the
# order of the checks, so a row with two faults shows which is reported.
VALIDATION = [
    (BOTH, dict(jd_start=NAN), "jd_start must be finite", "jd_start-NaN"),
    (BOTH, dict(jd_start=INF, lat=100.0), "jd_start must be finite", "jd_start-checked-first"),
    (BOTH, dict(lat=90.5), "latitude must be finite and in [-90, 90]", "lat-above-90"),
    (BOTH, dict(lat=-INF), "latitude must be finite and in [-90, 90]", "lat-minus-inf"),
    (BOTH, dict(lat=NAN, lon=500.0), "latitude must be finite and in [-90, 90]", "lat-before-lon"),
    (BOTH, dict(lon=-180.001), "longitude must be finite and in [-180, 180]", "lon-below-180"),
    (BOTH, dict(lon=NAN), "longitude must be finite and in [-180, 180]", "lon-NaN"),
    (BOTH, dict(lon=INF, av=0.0), "longitude must be finite and in [-180, 180]", "lon-before-av"),
    (BOTH, dict(av=0.0), "arcus_visionis must be positive and finite", "av-zero"),
    (BOTH, dict(av=-3.0), "arcus_visionis must be positive and finite", "av-negative"),
    (BOTH, dict(av=INF), "arcus_visionis must be positive and finite", "av-inf"),
    (BOTH, dict(av=NAN, days=0), "arcus_visionis must be positive and finite", "av-before-days"),
    (BOTH, dict(days=0), "search_days must be positive", "days-zero"),
    (BOTH, dict(days=-5), "search_days must be positive", "days-negative"),
    (
        ["setting"],
        dict(days=0, setting_elongation_threshold=0.0),
        "search_days must be positive",
        "days-before-threshold",
    ),
    (
        ["setting"],
        dict(setting_elongation_threshold=0.0),
        "setting_elongation_threshold must be positive and finite",
        "threshold-zero",
    ),
    (
        ["setting"],
        dict(setting_elongation_threshold=NAN, setting_visibility_factor=0.0),
        "setting_elongation_threshold must be positive and finite",
        "threshold-NaN-first",
    ),
    (
        ["setting"],
        dict(setting_elongation_threshold=INF),
        "setting_elongation_threshold must be positive and finite",
        "threshold-inf",
    ),
    (["setting"], dict(setting_visibility_factor=0.0), "setting_visibility_factor must be in (0, 1]", "factor-zero"),
    (
        ["setting"],
        dict(setting_visibility_factor=1.0000001),
        "setting_visibility_factor must be in (0, 1]",
        "factor-above-1",
    ),
    (["setting"], dict(setting_visibility_factor=NAN), "setting_visibility_factor must be in (0, 1]", "factor-NaN"),
]


@pytest.mark.parametrize(
    "kind, arguments, message",
    [
        pytest.param(kind, arguments, message, id=f"{kind}-{row_id}")
        for kinds, arguments, message, row_id in VALIDATION
        for kind in kinds
    ],
)
def test_search_validation(solar_system, kind, arguments, message):
    with pytest.raises(ValueError) as excinfo:
        call_search(kind, solar_system, **arguments)
    assert str(excinfo.value) == message


@pytest.mark.parametrize(
    "kind, arguments",
    [
        pytest.param("rising", dict(lat=90.0, lon=180.0), id="lat-90-lon-180"),
        pytest.param("setting", dict(lat=-90.0, lon=-180.0), id="lat-minus-90-lon-minus-180"),
        pytest.param("setting", dict(setting_visibility_factor=1.0), id="factor-exactly-1"),
        pytest.param("setting", dict(setting_elongation_threshold=1e-300), id="tiny-threshold"),
        pytest.param("rising", dict(av=1e-9), id="tiny-arcus-visionis"),
    ],
)
def test_search_accepts_boundary_values(solar_system, kind, arguments):
    assert call_search(kind, solar_system, **arguments).event_kind == f"heliacal_{kind}"


def test_non_finite_delta_t_is_named(solar_system):
    for kind in BOTH:
        for value in (NAN, INF, -INF):
            with pytest.raises(ValueError, match="^delta_t must be finite$"):
                call_search(kind, solar_system, delta_t=value)
    sun, _ = solar_system
    with pytest.raises(ValueError, match="^native evaluator epoch must be finite$"):
        un.heliacal_signed_elongation(native_star("Sirius"), sun, INF)
    with pytest.raises(ValueError, match="^delta_t must be finite$"):
        un.heliacal_signed_elongation(native_star("Sirius"), sun, 2451545.0, NAN)


def test_binding_surface(solar_system):
    sun, earth = solar_system
    assert un.arcus_visionis.__doc__ == "Compute required Arcus Visionis for visibility via Schoch/Ptolemy logic."
    assert un.heliacal_signed_elongation.__doc__ == "Compute signed ecliptic elongation between star and Sun."
    assert un.search_heliacal_rising.__doc__ == "Native fast-path search for star heliacal rising (morning appearance)."
    assert (
        un.search_heliacal_setting.__doc__
        == "Native fast-path search for star heliacal setting (morning disappearance)."
    )
    star = native_star("Sirius")
    # Keyword names and defaults.
    kw = dict(
        star_eval=star, sun_eval=sun, jd_start=2459000.5, lat=30.0, lon=31.0, arcus_visionis_val=10.0, search_days=3
    )
    full = dict(delta_t=64.184, earth_eval=None, delta_t_rate_seconds_per_day=0.0, nutation_cache=None)

    def same(a, b):
        return (a.jd_ut, a.is_found, a.day_offset) == (b.jd_ut, b.is_found, b.day_offset)

    assert same(un.search_heliacal_rising(**kw), un.search_heliacal_rising(**kw, **full))
    assert same(
        un.search_heliacal_setting(**kw),
        un.search_heliacal_setting(**kw, **full, setting_elongation_threshold=12.0, setting_visibility_factor=0.5),
    )
    assert un.heliacal_signed_elongation(
        star_eval=star, sun_eval=sun, jd_ut=2459000.5
    ) == un.heliacal_signed_elongation(star, sun, 2459000.5, 64.184, None, None)
    assert un.arcus_visionis(mag=1.0, limiting_mag=6.5, extinction_k=0.25) == 10.0
    with pytest.raises(TypeError):
        un.search_heliacal_rising(None, sun, 2459000.5, 30.0, 31.0, 10.0, 3)
    with pytest.raises(TypeError):
        un.heliacal_signed_elongation(star, None, 2459000.5)
    with pytest.raises(TypeError):  # search_days is an integer
        un.search_heliacal_rising(star, sun, 2459000.5, 30.0, 31.0, 10.0, 3.0)
    with pytest.raises(TypeError):
        un.search_heliacal_rising(star, sun, 2459000.5, 30.0, 31.0, 10.0, 3, nutation_cache=earth)
    # The record: no constructor, read-only attributes.
    ev = un.search_heliacal_rising(star, sun, 2459000.5, 30.0, 31.0, 10.0, 1)
    with pytest.raises(TypeError):
        un.HeliacalEvent()
    with pytest.raises(AttributeError):
        ev.jd_ut = 1.0
    assert isinstance(ev.day_offset, int) and isinstance(ev.is_found, bool)
