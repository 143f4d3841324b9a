#!/usr/bin/env bash
# Installs the module into .venv and runs the whole test suite.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
venv=$("$here/tools/setup_env.sh" | tail -n 1)
cd "$here"
exec "$venv/bin/python" -m pytest tests "$@"
