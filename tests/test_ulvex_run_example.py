"""tools/run_example.sh installs once and reuses the install while the checkout's sources, build
files and extras stay the same; run in a scratch tree with stand-ins for the set-up script and the
interpreter, which record each call."""

import os
import pathlib
import shutil
import stat
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[1]
SETUP_STUB = """#!/usr/bin/env bash
set -eu
echo "setup $1" >> "$LOG"
mkdir -p "$ULVEX_VENV/bin"
cat > "$ULVEX_VENV/bin/python" <<'PY'
#!/usr/bin/env bash
if [ "$1" = -c ]; then exit 0; fi
echo "example ${@:2}" >> "$LOG"
PY
chmod +x "$ULVEX_VENV/bin/python"
echo "$ULVEX_VENV"
"""


@pytest.fixture
def tree(tmp_path):
    if shutil.which("sha256sum") is None:
        pytest.skip("sha256sum is not installed")
    (tmp_path / "tools").mkdir()
    shutil.copy(ROOT / "tools" / "run_example.sh", tmp_path / "tools" / "run_example.sh")
    setup = tmp_path / "tools" / "setup_env.sh"
    setup.write_text(SETUP_STUB)
    setup.chmod(setup.stat().st_mode | stat.S_IEXEC)
    (tmp_path / "src" / "core").mkdir(parents=True)
    (tmp_path / "src" / "core" / "a.cpp").write_text("int a;\n")
    (tmp_path / "CMakeLists.txt").write_text("project(x)\n")
    (tmp_path / "pyproject.toml").write_text("[project]\n")
    (tmp_path / "examples").mkdir()
    (tmp_path / "examples" / "worked_example.py").write_text("")
    return tmp_path


def run(tree, *arguments):
    environment = dict(os.environ, LOG=str(tree / "log"), ULVEX_VENV=str(tree / "venv"))
    subprocess.run(
        ["bash", str(tree / "tools" / "run_example.sh"), *arguments],
        env=environment,
        check=True,
        capture_output=True,
        text=True,
    )
    return (tree / "log").read_text().splitlines()


def test_installs_once_and_reuses_the_install(tree):
    assert run(tree) == ["setup example", "example "]
    assert run(tree, "2024-04-08T18:18")[2:] == ["example 2024-04-08T18:18"]


@pytest.mark.parametrize(
    "change",
    [
        pytest.param(lambda t: (t / "src" / "core" / "a.cpp").write_text("int b;\n"), id="source-edited"),
        pytest.param(lambda t: (t / "src" / "core" / "b.hpp").write_text("\n"), id="source-added"),
        pytest.param(lambda t: (t / "CMakeLists.txt").write_text("project(y)\n"), id="build-file"),
        pytest.param(lambda t: (t / "pyproject.toml").write_text("[project]\nname = 'x'\n"), id="pyproject"),
        pytest.param(lambda t: (t / "venv" / "ulvex-install.sha256").unlink(), id="no-record"),
    ],
)
def test_a_changed_checkout_or_a_missing_record_reinstalls(tree, change):
    run(tree)
    change(tree)
    assert run(tree)[2:] == ["setup example", "example "]


def test_other_extras_reinstall(tree):
    run(tree)
    assert run(tree, "--plot", "year.png")[2:] == ["setup example,plot", "example --plot year.png"]
