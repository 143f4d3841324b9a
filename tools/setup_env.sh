#!/usr/bin/env bash
# Creates (or refreshes) the virtual environment .venv with Python 3.12 and
# builds and installs the extension module with the given extras (default: test).
# Usage: tools/setup_env.sh [extras]
# Environment: ULVEX_NATIVE_CHECKS=ON also builds the native check programs, in the
# kept build tree build/wheel (tools/run_tests.sh runs them), and puts CMake into the
# venv for CTest; ULVEX_WARNINGS_AS_ERRORS=ON fails the build on any compiler warning.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
py=$("$here/tools/find_python312.sh")
venv=${ULVEX_VENV:-"$here/.venv"}
if [ ! -x "$venv/bin/python" ]; then
  "$py" -m venv "$venv"
fi
"$venv/bin/python" -m pip install --quiet --upgrade pip
options=()
if [ "${ULVEX_NATIVE_CHECKS:-OFF}" = ON ]; then
  "$venv/bin/python" -m pip install --quiet cmake ninja
  options+=(-C cmake.define.ULVEX_NATIVE_CHECKS=ON -C build-dir="$here/build/wheel")
fi
if [ "${ULVEX_WARNINGS_AS_ERRORS:-OFF}" = ON ]; then
  options+=(-C cmake.define.ULVEX_WARNINGS_AS_ERRORS=ON)
fi
"$venv/bin/python" -m pip install --quiet "${options[@]}" "$here[${1:-test}]"
echo "$venv"
