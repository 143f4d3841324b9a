#!/usr/bin/env bash
# Installs the module into .venv and runs the worked example; arguments go to the example
# (a date, --plot FILE.png). With --plot the `plot` extra (matplotlib) is installed too.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
extras=example
for arg in "$@"; do
  case $arg in --plot|--plot=*) extras=example,plot ;; esac
done
venv=$("$here/tools/setup_env.sh" "$extras" | tail -n 1)
exec "$venv/bin/python" "$here/examples/worked_example.py" "$@"
