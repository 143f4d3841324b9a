"""Route specs of the planetary apparent-place evaluator for a JPL DE kernel's catalogue.

Public specs in the evaluator's order of roles, as (target, centre) NAIF pairs; body routes as the
pairs whose positions sum to the body's barycentric position.

The package ulvex builds the same routes for its users (ulvex/_ephemeris.py). The core's tests keep
their own copy, written from NAIF's DE layout, as an independent reference: they test the core alone,
and a slip in the package's table cannot hide behind the same slip here.
"""

BODIES = ("Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune", "Pluto")
# The same bodies by their names in Skyfield's loaded kernels (barycentres beyond Venus, as DE421 has them).
SKYFIELD_NAMES = {
    "Sun": "sun",
    "Moon": "moon",
    "Mercury": "mercury",
    "Venus": "venus",
    "Mars": "mars barycenter",
    "Jupiter": "jupiter barycenter",
    "Saturn": "saturn barycenter",
    "Uranus": "uranus barycenter",
    "Neptune": "neptune barycenter",
    "Pluto": "pluto barycenter",
}

PUBLIC_PAIRS = (
    (10, 0),
    (3, 0),
    (399, 3),
    (301, 3),
    (1, 0),
    (199, 1),
    (2, 0),
    (299, 2),
    (4, 0),
    (5, 0),
    (6, 0),
    (7, 0),
    (8, 0),
    (9, 0),
)

EARTH_PAIRS = ((3, 0), (399, 3))

BODY_PAIRS = {
    "Sun": ((10, 0),),
    "Moon": ((3, 0), (301, 3)),
    "Mercury": ((1, 0), (199, 1)),
    "Venus": ((2, 0), (299, 2)),
    "Mars": ((4, 0),),
    "Jupiter": ((5, 0),),
    "Saturn": ((6, 0),),
    "Uranus": ((7, 0),),
    "Neptune": ((8, 0),),
    "Pluto": ((9, 0),),
}


def segment_specs(catalog):
    """{(target, centre): (start_i, end_i, data_type)} from a handle's catalogue dict."""
    out = {}
    for summary in catalog["summaries"]:
        _, _, target, centre, _, data_type, start_i, end_i = summary["descriptor"]
        out.setdefault((target, centre), (start_i, end_i, data_type))
    return out


def route_specs(catalog):
    """(public_specs, body_specs) for evaluate_all_planets_apparent_geocentric_ecliptic."""
    specs = segment_specs(catalog)
    public = [specs[pair] for pair in PUBLIC_PAIRS]
    bodies = {name: [specs[pair] for pair in pairs] for name, pairs in BODY_PAIRS.items()}
    return public, bodies


# DE421 epochs (TDB) where the light of a body grazes the Sun: Mercury, Venus, Mars, Jupiter and Saturn
# 0.4-0.5 deg from the Sun's centre, beyond it; Jupiter, Venus and Jupiter again seen through the solar
# disc (under 0.06 deg); Saturn 0.1 deg from Jupiter (December 2020).
SOLAR_LIMB_EPOCHS = (2415519.5, 2416081.25, 2416630.25, 2415368.25, 2415759.0)
SOLAR_DISC_EPOCHS = (2434924.25, 2457546.5, 2432917.5866666664)
JUPITER_SATURN_CONJUNCTION_EPOCH = 2459205.25
