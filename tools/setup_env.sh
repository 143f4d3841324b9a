#!/usr/bin/env bash
# Creates (or refreshes) the virtual environment .venv with Python 3.12 and
# builds and installs the extension module with the given extras (default: test).
# Usage: tools/setup_env.sh [extras]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
py=$("$here/tools/find_python312.sh")
venv=${ULVEX_VENV:-"$here/.venv"}
if [ ! -x "$venv/bin/python" ]; then
  "$py" -m venv "$venv"
fi
"$venv/bin/python" -m pip install --quiet --upgrade pip
"$venv/bin/python" -m pip install --quiet "$here[${1:-test}]"
echo "$venv"
