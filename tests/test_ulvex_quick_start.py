"""The README's quick start: it opens the README, each task takes at most six lines, and every
block passes mypy --strict against the package and the module's stub; so does the worked example,
the program the README's first command runs."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]
BLOCK = re.compile(r"^```python\n(.*?)^```$", re.S | re.M)
MAX_LINES = 6


def quick_start_blocks():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    section = text.split("\n## Quick start\n", 1)[1].split("\n## ", 1)[0]
    return [match.group(1) for match in BLOCK.finditer(section)]


def test_quick_start_is_the_first_section_and_uses_ulvex():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    assert re.findall(r"^## .*$", text, re.M)[0] == "## Quick start"
    blocks = quick_start_blocks()
    assert len(blocks) >= 4
    assert all("import" in block and "ulvex" in block and "_ulvex_native" not in block for block in blocks)


@pytest.mark.parametrize("index", range(len(quick_start_blocks())))
def test_each_task_takes_at_most_six_lines(index):
    lines = [line for line in quick_start_blocks()[index].splitlines() if line.strip()]
    assert len(lines) <= MAX_LINES, lines


def mypy_strict(directory, name):
    """mypy --strict's verdict on the file name in directory, against the package and the module's stub."""
    pytest.importorskip("mypy", reason="mypy is not installed (it is in the test extra)")
    stubs = directory / "stubs"
    stubs.mkdir()
    shutil.copy(ROOT / "src" / "bindings" / "_ulvex_native.pyi", stubs / "_ulvex_native.pyi")
    environment = dict(os.environ, MYPYPATH=os.pathsep.join([str(stubs), str(ROOT / "src")]))
    result = subprocess.run(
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
            name,
        ],
        cwd=directory,
        env=environment,
        capture_output=True,
        text=True,
        check=False,
    )
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.parametrize("index", range(len(quick_start_blocks())))
def test_each_block_passes_mypy_strict(index, tmp_path):
    (tmp_path / "quick_start.py").write_text(quick_start_blocks()[index], encoding="utf-8")
    mypy_strict(tmp_path, "quick_start.py")


def test_the_worked_example_passes_mypy_strict(tmp_path):
    shutil.copy(ROOT / "examples" / "worked_example.py", tmp_path / "worked_example.py")
    mypy_strict(tmp_path, "worked_example.py")
