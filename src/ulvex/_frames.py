"""The rotation from the GCRS to the true equator and equinox of date, and the true obliquity.

IAU 2006 precession in the Fukushima-Williams form (the bias is in the angles), IAU 2000A_R06
nutation from the core's series (IERS Conventions 2010, tables 5.3a/5.3b):
    R = R1(-(eps_A + d_eps)) R3(-(psi_bar + d_psi)) R1(phi_bar) R3(gamma_bar),
with R1, R3 rotations of the frame about x and z (IERS Conventions 2010, eq. 5.40).
"""

from __future__ import annotations

import numpy as np
from numpy.typing import NDArray

from ._data import ensure_registered
from ._delta_t import J2000_JD
from ._time import Floats, TimeLike, as_time

ARCSECONDS_TO_RADIANS = np.pi / (180.0 * 3600.0)
DAYS_PER_JULIAN_CENTURY = 36525.0

# Fukushima-Williams angles of IAU 2006 precession, arcseconds, powers of TT centuries from J2000
# (Hilton et al. 2006, Celest. Mech. 94, 351; IERS Conventions 2010, eq. 5.40).
_GAMMA_BAR = (-0.052928, 10.556378, 0.4932044, -0.00031238, -0.000002788, 0.0000000260)
_PHI_BAR = (84381.412819, -46.811016, 0.0511268, 0.00053289, -0.000000440, -0.0000000176)
_PSI_BAR = (-0.041775, 5038.481484, 1.5584175, -0.00018522, -0.000026452, -0.0000000148)


def _polynomial_rad(coefficients: tuple[float, ...], t: NDArray[np.float64]) -> NDArray[np.float64]:
    value = np.zeros_like(t)
    for c in reversed(coefficients):
        value = value * t + c
    result: NDArray[np.float64] = value * ARCSECONDS_TO_RADIANS
    return result


def _rot_x(a: NDArray[np.float64]) -> NDArray[np.float64]:
    c, s, one, zero = np.cos(a), np.sin(a), np.ones_like(a), np.zeros_like(a)
    return np.stack([np.stack([one, zero, zero], -1), np.stack([zero, c, s], -1), np.stack([zero, -s, c], -1)], -2)


def _rot_z(a: NDArray[np.float64]) -> NDArray[np.float64]:
    c, s, one, zero = np.cos(a), np.sin(a), np.ones_like(a), np.zeros_like(a)
    return np.stack([np.stack([c, s, zero], -1), np.stack([-s, c, zero], -1), np.stack([zero, zero, one], -1)], -2)


def frames_of_date(jd_tt: NDArray[np.float64]) -> tuple[NDArray[np.float64], NDArray[np.float64]]:
    """(rotations GCRS -> true equator and equinox of date, shape (n, 3, 3); true obliquity, degrees)
    at TT Julian dates jd_tt (shape (n,))."""
    import _ulvex_native as native

    ensure_registered()
    nutation = np.array([native.nutation_2000a(float(jd)) for jd in jd_tt]).reshape(-1, 2)
    mean_obliquity_deg = np.array([native.mean_obliquity_p03(float(jd)) for jd in jd_tt])
    t = (jd_tt - J2000_JD) / DAYS_PER_JULIAN_CENTURY
    d_psi, d_eps = np.radians(nutation[:, 0]), np.radians(nutation[:, 1])
    true_obliquity = np.radians(mean_obliquity_deg) + d_eps
    rotation = (
        _rot_x(-true_obliquity)
        @ _rot_z(-(_polynomial_rad(_PSI_BAR, t) + d_psi))
        @ _rot_x(_polynomial_rad(_PHI_BAR, t))
        @ _rot_z(_polynomial_rad(_GAMMA_BAR, t))
    )
    return rotation, np.degrees(true_obliquity)


def true_obliquity_deg(t: TimeLike) -> Floats:
    """True obliquity of the ecliptic of date at t, degrees: the IAU 2006 mean obliquity plus the
    IAU 2000A nutation in obliquity (both of TT), the tilt of the ecliptic of date that `Place`
    longitudes are measured on. A float for one instant, an array over many.

    Raises ValueError or TypeError as `as_time` does."""
    import _ulvex_native as native

    ensure_registered()
    time = as_time(t)
    whole, fraction = (np.atleast_1d(np.asarray(part, dtype=float)) for part in time.jd_two_part("tt"))
    values = np.array([native.true_obliquity_of_date(float(a), float(b)) for a, b in zip(whole, fraction)])
    return float(values[0]) if not time.shape else values
