"""Tolerances in named units, for parametrised reference tables."""

DEG = 1.0
ARCSEC = 1.0 / 3600.0  # in degrees
MAS = ARCSEC / 1000.0  # in degrees
UAS = MAS / 1000.0  # in degrees
SECOND = 1.0 / 86400.0  # in days
MILLISECOND = SECOND / 1000.0
MICROSECOND = SECOND / 1e6
KM = 1.0
