#!/usr/bin/env bash
# Installs the module into .venv and runs the worked example.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
venv=$("$here/tools/setup_env.sh" example | tail -n 1)
exec "$venv/bin/python" "$here/examples/worked_example.py" "$@"
