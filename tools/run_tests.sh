#!/usr/bin/env bash
# Installs the module into .venv, with the native check programs built beside it
# (build/wheel), runs those under CTest, then the whole test suite (which runs
# them again and reads their output).
# Environment: JOBS (parallel CTest runs, default 6); ULVEX_WARNINGS_AS_ERRORS=ON (see setup_env.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
venv=$(ULVEX_NATIVE_CHECKS=ON "$here/tools/setup_env.sh" | tail -n 1)
build=$here/build/wheel
cd "$here"
"$venv/bin/ctest" --test-dir "$build" --output-on-failure --progress -j "${JOBS:-6}"
ULVEX_NATIVE_BUILD=$build exec "$venv/bin/python" -m pytest tests "$@"
