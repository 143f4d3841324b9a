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
    import skyfield_data

    return os.path.join(skyfield_data.get_skyfield_data_path(), "de421.bsp")
