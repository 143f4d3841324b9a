#!/usr/bin/env bash
# Incremental developer build of the extension into build/dev (or $1), without pip.
# Usage: tools/dev_build.sh [build-dir] [extra cmake -D options...]
#   then: PYTHONPATH=build/dev python -m pytest tests
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build/dev}
shift || true
py=${PYTHON:-python3.12}
if ! "$py" -c 'import sys; assert sys.version_info[:2] == (3, 12)' 2>/dev/null; then
  py=$(ls -d "$(pyenv root 2>/dev/null)"/versions/3.12*/bin/python3.12 2>/dev/null | head -n 1)
fi
cd "$here"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPython_EXECUTABLE="$py" \
    -Dpybind11_DIR="$("$py" -m pybind11 --cmakedir)" \
    -DCMAKE_LIBRARY_OUTPUT_DIRECTORY="$here/$build" "$@"
fi
cmake --build "$build" -j"${JOBS:-8}"
