"""Shared fixtures: the published reference data beside the checkout and JPL's DE421."""

import os
import pathlib

import pytest


def _find_shared_data() -> pathlib.Path:
    override = os.environ.get("ULVEX_SHARED_DATA")
    if override:
        return pathlib.Path(override)
    here = pathlib.Path(__file__).resolve().parent
    for parent in here.parents:
        candidate = parent / "shared" / "data"
        if candidate.is_dir():
            return candidate
    raise RuntimeError("reference data folder shared/data not found beside the checkout")


SHARED_DATA = _find_shared_data()


@pytest.fixture(scope="session")
def shared_data() -> pathlib.Path:
    return SHARED_DATA


@pytest.fixture(scope="session")
def de421_path() -> str:
    import warnings

    import skyfield_data

    # The package warns about its Earth-orientation file going stale; DE421 never does.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        return os.path.join(skyfield_data.get_skyfield_data_path(), "de421.bsp")


@pytest.fixture(scope="session")
def iers_nutation(shared_data):
    """Registers the IERS Conventions 2010 IAU 2000A tables (process-wide) and returns their rows."""
    import _ulvex_native as un

    from support.nutation_tables import load_iers_2000a_rows

    rows = load_iers_2000a_rows(shared_data)
    un.set_nutation_2000a_tables(*rows)
    return rows


@pytest.fixture(scope="session")
def de421_jpl(de421_path):
    """jplephem's SPK view of DE421, closed at the end of the session."""
    from jplephem.spk import SPK

    kernel = SPK.open(de421_path)
    yield kernel
    kernel.close()


@pytest.fixture(scope="session")
def skyfield_de421(de421_path):
    """(timescale, ephemeris) of Skyfield on DE421, with its built-in time tables."""
    from skyfield.api import load, load_file

    eph = load_file(de421_path)
    yield load.timescale(builtin=True), eph
    eph.close()


@pytest.fixture
def cspice_furnish():
    """furnish(path) loads a kernel into CSPICE; every kernel loaded is unloaded afterwards."""
    import spiceypy

    loaded = []

    def furnish(path):
        spiceypy.furnsh(str(path))
        loaded.append(str(path))

    yield furnish
    for path in reversed(loaded):
        spiceypy.unload(path)
