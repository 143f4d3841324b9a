"""Evaluators over JPL DE421 built in the test from jplephem's view of the kernel.

A Chebyshev record rotated by a constant matrix is the record of the rotated
vector, so geocentric positions in any fixed frame (the ecliptic of J2000, say)
come out exactly as sums and differences of rotated segment evaluators. The
velocity components are the derivative series, in km/day, so stations can be
searched too.
"""

import numpy as np
from numpy.polynomial import chebyshev

import _ulvex_native as un

# Barycentric chains of DE421 segments (centre, target) for each body.
CHAINS = {
    "sun": [(0, 10)],
    "moon": [(0, 3), (3, 301)],
    "earth": [(0, 3), (3, 399)],
    "mercury": [(0, 1), (1, 199)],
    "venus": [(0, 2), (2, 299)],
    "mars": [(0, 4)],
    "jupiter": [(0, 5)],
    "saturn": [(0, 6)],
    "uranus": [(0, 7)],
    "neptune": [(0, 8)],
    "pluto": [(0, 9)],
}


_SEGMENTS = {}


def segment_evaluator(kernel, center, target, rotation=None, velocities=True):
    """A ChebyshevEvaluator for one type 2 segment, optionally rotated: six
    components (positions and their derivative series), or positions only.

    One evaluator per kernel, segment, rotation and form is shared by every
    composite, so a segment common to several bodies (the Earth's) is computed
    once per epoch.
    """
    key = (id(kernel), center, target, None if rotation is None else np.asarray(rotation, float).tobytes(), velocities)
    if key not in _SEGMENTS:
        _SEGMENTS[key] = _build_segment_evaluator(kernel, center, target, rotation, velocities)
    return _SEGMENTS[key]


def _build_segment_evaluator(kernel, center, target, rotation, velocities):
    seg = kernel[center, target]
    init, intlen, rsize, n = seg.daf.read_array(seg.end_i - 3, seg.end_i)
    _, _, coeffs = seg.load_array()  # (3, records, K), constant term first
    if rotation is not None:
        coeffs = np.einsum("ij,jnk->ink", np.asarray(rotation, dtype=float), coeffs)
    k = coeffs.shape[2]
    if velocities:
        rates = chebyshev.chebder(coeffs, axis=2) * (2.0 / intlen * 86400.0)
        rates = np.concatenate([rates, np.zeros(coeffs.shape[:2] + (1,))], axis=2)
        coeffs = np.concatenate([coeffs, rates], axis=0)  # (6, records, K)
    payload = np.transpose(coeffs, (1, 0, 2))[:, :, ::-1]  # records, components, highest degree first
    return un.ChebyshevEvaluator(float(init), float(intlen), int(n), payload.shape[1], k, payload.ravel().tolist())


def barycentric_evaluator(kernel, body, rotation=None, velocities=True):
    parts = [segment_evaluator(kernel, c, t, rotation, velocities) for c, t in CHAINS[body]]
    ev = parts[0]
    for extra in parts[1:]:
        ev = un.SumEvaluator(ev, extra)
    return ev


def geocentric_evaluator(kernel, body, rotation=None, velocities=True):
    """Geometric geocentric state of `body` (km, and km/day unless positions only)
    from DE421, TDB epochs."""
    if body == "moon":  # both chains pass through the Earth-Moon barycentre
        return un.RelativeEvaluator(
            segment_evaluator(kernel, 3, 301, rotation, velocities),
            segment_evaluator(kernel, 3, 399, rotation, velocities),
        )
    return un.RelativeEvaluator(
        barycentric_evaluator(kernel, body, rotation, velocities),
        barycentric_evaluator(kernel, "earth", rotation, velocities),
    )


def zero_evaluator():
    """An evaluator fixed at the origin: the observer of already-geocentric states."""
    return un.ChebyshevEvaluator(-1e12, 2e12, 1, 3, 1, [0.0, 0.0, 0.0])
