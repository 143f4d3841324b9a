"""The ulvex package is typed (mypy --strict), documented (every public name) and installed with its data."""

import inspect
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import _ulvex_native
import ulvex

ROOT = pathlib.Path(__file__).resolve().parents[1]
USAGE = """
import datetime as dt
from zoneinfo import ZoneInfo
import numpy as np
import ulvex

eph = ulvex.open_ephemeris("de421")
t = ulvex.Time.from_datetime(dt.datetime(1990, 5, 1, 14, 30, tzinfo=ZoneInfo("Europe/Paris")))
moon = eph.place("Moon", t)
lon: float | np.ndarray = moon.longitude_deg
days = ulvex.Time.from_jd(np.arange(2460000.5, 2460010.5), "utc")
speeds = eph.places(days, ["Mercury", "Venus"])["Mercury"].speed_deg_per_day
local: dt.datetime = (t + 0.25).to_datetime(ZoneInfo("Asia/Tokyo"))
many: list[dt.datetime] = days.to_datetime(as_list=True)
interval: float | np.ndarray = days[3] - days[0]
delta_t_s = ulvex.as_time("2024-04-08T18:18Z").delta_t
"""


def public_members():
    for name in ulvex.__all__:
        obj = getattr(ulvex, name)
        yield name, obj
        if inspect.isclass(obj):
            for member, value in vars(obj).items():
                if not member.startswith("_") or member in ("__init__",):
                    yield f"{name}.{member}", value


@pytest.mark.parametrize(
    "name, obj",
    [
        pytest.param(n, o, id=n)
        for n, o in public_members()
        if inspect.isroutine(o) or inspect.isclass(o) or isinstance(o, property)
    ],
)
def test_every_public_callable_has_a_docstring_and_a_signature(name, obj):
    target = obj.fget if isinstance(obj, property) else obj
    target = getattr(target, "__func__", target)
    assert inspect.getdoc(target), f"{name} has no docstring"
    if not isinstance(obj, property) and not inspect.isclass(obj):
        inspect.signature(target)


def test_module_docstring_and_help_show_signatures():
    assert ulvex.__doc__
    text = pydoc_text(ulvex.Ephemeris.places)
    assert "places(self, t: 'TimeLike', bodies: 'Sequence[str] | None' = None)" in text


def pydoc_text(obj):
    import pydoc

    return pydoc.render_doc(obj, renderer=pydoc.plaintext)


@pytest.fixture
def stub_dir(tmp_path):
    pytest.importorskip("mypy", reason="mypy is not installed (it is in the test extra)")
    directory = tmp_path / "stubs"
    directory.mkdir()
    shutil.copy(ROOT / "src" / "bindings" / "_ulvex_native.pyi", directory / "_ulvex_native.pyi")
    return directory


def run_mypy(cwd, stub_dir, *arguments):
    environment = dict(os.environ, MYPYPATH=os.pathsep.join([str(stub_dir), str(ROOT / "src")]))
    return subprocess.run(
        [
            sys.executable,
            "-m",
            "mypy",
            "--strict",
            "--no-error-summary",
            "--cache-dir",
            os.devnull,
            "--python-version",
            "3.12",
            *arguments,
        ],
        cwd=cwd,
        env=environment,
        capture_output=True,
        text=True,
        check=False,
    )


def test_mypy_strict_accepts_the_package_and_typical_use(stub_dir, tmp_path):
    result = run_mypy(ROOT / "src", stub_dir, "-p", "ulvex")
    assert result.returncode == 0, result.stdout + result.stderr
    (tmp_path / "usage.py").write_text(USAGE, encoding="utf-8")
    result = run_mypy(tmp_path, stub_dir, "usage.py")
    assert result.returncode == 0, result.stdout + result.stderr


def test_mypy_strict_rejects_mistakes(stub_dir, tmp_path):
    (tmp_path / "mistakes.py").write_text(
        "import ulvex\nulvex.Time.from_jd('2451545.0', 'tt', jd2=object())\nulvex.open_ephemeris(421)\n",
        encoding="utf-8",
    )
    result = run_mypy(tmp_path, stub_dir, "mistakes.py")
    lines = [line for line in result.stdout.splitlines() if ": error:" in line]
    assert [line.split(":")[1] for line in lines] == ["2", "3"], result.stdout


def test_installed_package_carries_its_data_and_marker():
    site = pathlib.Path(_ulvex_native.__file__).parent
    if site.name != "site-packages":
        pytest.skip("the module under test is a development build, not an installed one")
    package = site / "ulvex"
    for name in ("py.typed", "data/nutation_iau2000a_r06.csv", "data/leapseconds.tls", "data/delta_t_smh2016.csv"):
        assert (package / name).is_file(), name
        if name.startswith("data/"):
            assert (package / name).read_bytes() == (ROOT / "src" / "ulvex" / name).read_bytes(), name
