"""Pickling of the value types and result records.

One real instance of each class (built by the library's own searches on DE421
where that is cheap) goes through pickle with every protocol from 2 to 5 and
through copy.copy and copy.deepcopy; the copy must agree with the original in
every property, bit for bit (and the spline in its values at, between and beyond
the knots). The states must be plain Python data, and a malformed state must be
refused with a message naming the class, the item and the field.
"""

import copy
import pickle
import struct

import numpy as np
import pytest

import _ulvex_native as un

from support.ephemeris_helpers import zero_evaluator
from support.record_bits import bits, properties

NAN_WITH_PAYLOAD = struct.unpack("<d", struct.pack("<Q", 0x7FF8_0000_DEAD_BEEF))[0]


@pytest.fixture(scope="module")
def sky(de421_path, iers_nutation):
    """Geocentric Sun, Moon and Mercury and the geocentric Earth on DE421's segments."""
    kernel = un.open_spk_kernel(de421_path)
    specs = {}
    for summary in kernel.catalog()["summaries"]:
        _, _, target, centre, _, data_type, start_i, end_i = summary["descriptor"]
        specs[(target, centre)] = (start_i, end_i, data_type)

    def segment(target, centre):
        return kernel.load_segment_evaluator(*specs[(target, centre)])

    earth = un.SumEvaluator(segment(3, 0), segment(399, 3))
    bodies = {
        "earth": earth,
        "sun": un.RelativeEvaluator(segment(10, 0), earth),
        "moon": un.RelativeEvaluator(segment(301, 3), segment(399, 3)),
        "mercury": un.RelativeEvaluator(un.SumEvaluator(segment(1, 0), segment(199, 1)), earth),
    }
    yield bodies
    kernel.close()


def lunar_eclipse(sky):
    (first, *_) = un.find_lunar_eclipses(
        sky["sun"], sky["moon"], un.julian_day(2025, 1, 1), un.julian_day(2026, 1, 1), 696000.0, 1737.4, 6378.137, 1.0
    )
    return first


def eclipse_as_occultation(sky):
    (event,) = un.find_occultations(
        sky["moon"],
        1737.4,
        sky["sun"],
        696000.0,
        zero_evaluator(),
        un.julian_day(2024, 4, 1),
        un.julian_day(2024, 4, 15),
        0.5,
    )
    return event


def pool_result(kind):
    def build(sky):
        pool = un.SearchPool()
        pool.add_station_task(sky["mercury"], zero_evaluator())
        pool.add_occultation_task(sky["moon"], 1737.4, sky["sun"], 696000.0, zero_evaluator())
        results = pool.run(un.julian_day(2024, 1, 1), un.julian_day(2024, 6, 1), 0.5)
        return next(r for r in results if r.type == kind)

    return build


def heliacal_rising(sky):
    sirius = un.FixedStarEvaluator(101.28715533, -16.71611586, -546.01, -1223.07, 379.21, -5.50)
    return un.search_heliacal_rising(
        sirius, sky["sun"], un.julian_day(2020, 6, 1), 30.0444, 31.2357, 10.5, 120, 69.2, sky["earth"]
    )


def limb_cloud():
    rng = np.random.default_rng(7)
    lon, lat = rng.uniform(-180.0, 180.0, 40), rng.uniform(-90.0, 90.0, 40)
    radius = 1737.4 + rng.uniform(-3.0, 3.0, 40)
    return un.LolaPointCloud(*un.spherical_to_cartesian_bulk(lon.tolist(), lat.tolist(), radius.tolist()))


SKY_PLANE = (un.Vec3(-1.0, 0.0, 0.0), un.Vec3(0.0, 1.0, 0.0), un.Vec3(0.0, 0.0, 1.0))


def hull_vertex(_):
    projection = limb_cloud().project_to_sky_plane(*SKY_PLANE, 384400.0)
    return un.convex_hull_2d([un.Point2D(x, y) for x, y in zip(projection.east_km, projection.north_km)])[1]


def max_per_bin(_):
    projection = limb_cloud().project_to_sky_plane(*SKY_PLANE, 384400.0)
    bins = un.bin_by_position_angle(projection.pa_deg, 90.0, 30.0)
    return un.select_max_radius_per_bin(bins, projection.radius_km)


def smoothing_spline(_):
    x = [0.0, 0.7, 1.1, 2.0, 3.5, 3.6, 5.0]
    return un.CubicSmoothingSpline(x, [np.sin(v) + 0.1 * (-1) ** i for i, v in enumerate(x)], 0.3)


def edge_values(build):
    """The record from `build` with -0.0, an infinity, a NaN payload and a non-ASCII text in it."""

    def edged(sky):
        record = build(sky)
        if isinstance(record, un.Event):
            record.value, record.t_start, record.description = NAN_WITH_PAYLOAD, -0.0, "Ω partial, 2025"
        elif isinstance(record, un.Point2D):
            record.x, record.y = -0.0, NAN_WITH_PAYLOAD
        return record

    return edged


# id: (builder(sky), extra views beyond the properties)
INSTANCES = {
    "Vec3": (lambda _: un.radec_to_vec3(101.28715533, -16.71611586, 2.5), None),
    "Vec3-edges": (lambda _: un.Vec3(-0.0, float("-inf"), NAN_WITH_PAYLOAD), None),
    "Mat3": (lambda _: un.Mat3.rot_x(0.4).mul_mat(un.Mat3.rot_z(-1.1)), None),
    "Event": (lunar_eclipse, None),
    "Event-edges": (edge_values(lunar_eclipse), None),
    "OccultationEvent": (eclipse_as_occultation, None),
    "SearchResult-station": (pool_result(un.STATION), None),
    "SearchResult-occultation": (pool_result(un.OCCULTATION), None),
    "EventType": (lambda _: un.OCCULTATION, lambda e: {"int": bits(int(e)), "name": e.name}),
    "HeliacalEvent": (heliacal_rising, None),
    "SphericalCoords": (lambda _: limb_cloud().to_spherical(), None),
    "SkyPlaneProjection": (lambda _: limb_cloud().project_to_sky_plane(*SKY_PLANE, 384400.0), None),
    "SkyPlanePaBinMaxima": (lambda _: limb_cloud().project_max_radius_per_pa_bin(*SKY_PLANE, 0.0, 360.0, 30.0), None),
    "LolaPointCloud": (
        lambda _: limb_cloud(),
        lambda c: {"size": bits(c.size()), "x": bits(c.get_x()), "y": bits(c.get_y()), "z": bits(c.get_z())},
    ),
    "Point2D": (hull_vertex, None),
    "Point2D-edges": (edge_values(hull_vertex), None),
    "MaxPerBin": (max_per_bin, None),
    "CubicSmoothingSpline": (
        smoothing_spline,
        lambda s: {
            "knots": bits(s.get_knots()),
            "y_hat": bits(s.get_y_hat()),
            "M": bits(s.get_M()),
            # At the knots, a third and a half of the way between them, and beyond both ends.
            "values": bits(
                [
                    s.evaluate(t)
                    for k0, k1 in zip(s.get_knots(), s.get_knots()[1:])
                    for t in (k0, k0 + (k1 - k0) / 3.0, (k0 + k1) / 2.0, k1)
                ]
                + [s.evaluate(-1.0), s.evaluate(9.0)]
            ),
        },
    ),
}

COPIES = {
    **{f"protocol-{p}": (lambda obj, p=p: pickle.loads(pickle.dumps(obj, protocol=p))) for p in range(2, 6)},
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
}


def view(record, extra):
    return {**properties(record), **(extra(record) if extra else {})}


@pytest.fixture(scope="module")
def instances(sky):
    return {name: build(sky) for name, (build, _) in INSTANCES.items()}


@pytest.mark.parametrize("how", COPIES)
@pytest.mark.parametrize("name", INSTANCES)
def test_copy_agrees_field_by_field(instances, name, how):
    original = instances[name]
    extra = INSTANCES[name][1]
    duplicate = COPIES[how](original)
    assert type(duplicate) is type(original)
    expected = view(original, extra)
    assert expected  # the comparison has something to compare
    assert view(duplicate, extra) == expected


def test_instances_are_the_searched_ones(instances):
    # The table's records are what their builders claim, so the round trips cover real values.
    assert instances["Event"].type == "Lunar Eclipse"
    assert instances["Event"].t_start < instances["Event"].t_mid < instances["Event"].t_end
    assert instances["OccultationEvent"].t_start < instances["OccultationEvent"].t_end
    assert instances["SearchResult-occultation"].value > 0.0
    assert instances["HeliacalEvent"].is_found and instances["HeliacalEvent"].day_offset > 0
    assert instances["SkyPlanePaBinMaxima"].bin_count == 12
    assert len(instances["MaxPerBin"].bins) > 1
    assert instances["CubicSmoothingSpline"].get_y_hat() != [
        float(v) for v in instances["CubicSmoothingSpline"].get_knots()
    ]


def plain(value):
    if isinstance(value, list):
        return all(plain(v) for v in value)
    return type(value) in (float, int, bool, str)


@pytest.mark.parametrize("name", [n for n in INSTANCES if n != "EventType"])
def test_state_is_a_tuple_of_plain_python_values(instances, name):
    state = instances[name].__getstate__()
    assert type(state) is tuple and all(plain(item) for item in state)


def test_copies_are_independent(instances):
    original = instances["Event"]
    duplicate = copy.deepcopy(original)
    duplicate.t_mid += 1.0
    assert duplicate.t_mid != original.t_mid


def blank(cls):
    return cls.__new__(cls)


class Forged:
    """Pickles as an instance of `cls` with the given state."""

    def __init__(self, cls, state):
        self.cls, self.state = cls, state

    def __reduce__(self):
        return blank, (self.cls,), self.state


EVENT_FIELDS = "(type, t_mid, t_start, t_end, value, description)"

BAD_STATES = [
    (un.Event, (1.0,), TypeError, f"Event.__setstate__: state must be a tuple of 6 items {EVENT_FIELDS}, got 1"),
    (
        un.Event,
        ["Lunar Eclipse", 1.0, 1.0, 1.0, 1.0, ""],
        TypeError,
        f"Event.__setstate__: state must be a tuple of 6 items {EVENT_FIELDS}, not list",
    ),
    (
        un.Event,
        ("Lunar Eclipse", 2451545, 1.0, 1.0, 1.0, ""),
        TypeError,
        "Event.__setstate__: item 1 (t_mid) must be a float, not int",
    ),
    (
        un.Event,
        (b"Lunar Eclipse", 1.0, 1.0, 1.0, 1.0, ""),
        TypeError,
        "Event.__setstate__: item 0 (type) must be a str, not bytes",
    ),
    (un.Vec3, (1.0, 2.0, None), TypeError, "Vec3.__setstate__: item 2 (z) must be a float, not NoneType"),
    (
        un.Mat3,
        (0.0,) * 8,
        TypeError,
        "Mat3.__setstate__: state must be a tuple of 9 items (m00, m01, m02, m10, m11, m12, m20, m21, m22), got 8",
    ),
    (
        un.OccultationEvent,
        (1.0, 0.1, 0.9, 1.1, 1),
        TypeError,
        "OccultationEvent.__setstate__: item 4 (is_total) must be a bool, not int",
    ),
    (
        un.SearchResult,
        (7, 1.0, "STATION", 0.0),
        ValueError,
        "SearchResult.__setstate__: item 0 (type) is not an EventType value: 7",
    ),
    (
        un.SearchResult,
        (True, 1.0, "INGRESS", 0.0),
        TypeError,
        "SearchResult.__setstate__: item 0 (type) must be an int, not bool",
    ),
    (
        un.HeliacalEvent,
        ("heliacal_rising", 1.0, True, 10.5, -20.0, -10.0, 2**31),
        ValueError,
        "HeliacalEvent.__setstate__: item 6 (day_offset) is out of range for a 32-bit signed integer",
    ),
    (
        un.SphericalCoords,
        ([1.0], [1.0, "2"], [1.0]),
        TypeError,
        "SphericalCoords.__setstate__: item 1 (lat_deg) must be a list of floats; element 1 is str",
    ),
    (
        un.SkyPlaneProjection,
        ([], [], (1.0,), []),
        TypeError,
        "SkyPlaneProjection.__setstate__: item 2 (radius_km) must be a list of floats, not tuple",
    ),
    (
        un.SkyPlanePaBinMaxima,
        ([0], [5.0], [1.0], [0], 1, -1),
        ValueError,
        "SkyPlanePaBinMaxima.__setstate__: item 5 (admitted_source_point_count) is out of range for a 64-bit "
        "unsigned integer",
    ),
    (
        un.MaxPerBin,
        ([0, 2**31], [1.0, 2.0], [0, 1]),
        ValueError,
        "MaxPerBin.__setstate__: item 0 (bins) is out of range for a 32-bit signed integer at element 1",
    ),
    (
        un.MaxPerBin,
        ([0], [1.0], [-1]),
        ValueError,
        "MaxPerBin.__setstate__: item 2 (point_indices) is out of range for a 64-bit unsigned integer at element 0",
    ),
    (un.Point2D, (1.0,), TypeError, "Point2D.__setstate__: state must be a tuple of 2 items (x, y), got 1"),
    # Values of the right types go through the constructor's own checks.
    (un.LolaPointCloud, ([1.0], [], [1.0]), ValueError, "LolaPointCloud: coordinate vectors must have the same size"),
    (
        un.CubicSmoothingSpline,
        ([0.0, 1.0], [1.0, 2.0], -1.0),
        ValueError,
        "CubicSmoothingSpline: p must be finite and non-negative",
    ),
    (
        un.CubicSmoothingSpline,
        ([0.0, 1.0], [1.0, 2.0]),
        TypeError,
        "CubicSmoothingSpline.__setstate__: state must be a tuple of 3 items (x, y, p), got 2",
    ),
]


@pytest.mark.parametrize(
    "cls, state, error, message", BAD_STATES, ids=[f"{c.__name__}-{i}" for i, (c, *_) in enumerate(BAD_STATES)]
)
def test_malformed_state_is_refused(cls, state, error, message):
    payload = pickle.dumps(Forged(cls, state))
    with pytest.raises(error) as excinfo:
        pickle.loads(payload)
    assert str(excinfo.value) == message
