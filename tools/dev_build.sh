#!/usr/bin/env bash
# Incremental developer build (the release preset: module and native checks) into
# build/dev (or $1), without pip.
# Usage: tools/dev_build.sh [build-dir] [extra cmake -D options...]
#   then: PYTHONPATH=build/dev python -m pytest tests
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/dev}
shift || true
py=${PYTHON:-python3.12}
if ! "$py" -c 'import sys; assert sys.version_info[:2] == (3, 12)' 2>/dev/null; then
  py=$("$here/tools/find_python312.sh")
fi
cd "$here"
cmake --preset release -B "$build" -DPython_EXECUTABLE="$py" "$@" >/dev/null
cmake --build "$build" -j"${JOBS:-8}"
