#!/usr/bin/env bash
# Builds the extension module with a sanitizer into its own virtual environment
# (Python 3.12, the test extra's requirements) and its own build directory, so the
# ordinary .venv and build/ trees never see sanitizer flags. Prints the venv path.
# Usage: tools/build_sanitized.sh address|thread
#   address: AddressSanitizer + UndefinedBehaviorSanitizer -> build/venv-asan
#   thread:  ThreadSanitizer                               -> build/venv-tsan
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  # GCC leaves float-cast-overflow out of "undefined"; a NaN or out-of-range double
  # converted to an integer is undefined all the same.
  address) sanitize=address,undefined,float-cast-overflow; tag=asan ;;
  thread) sanitize=thread; tag=tsan ;;
  *) echo "usage: $0 address|thread" >&2; exit 2 ;;
esac
py=$("$here/tools/find_python312.sh")
venv="$here/build/venv-$tag"
if [ ! -x "$venv/bin/python" ]; then
  "$py" -m venv "$venv"
fi
"$venv/bin/python" -m pip install --quiet --upgrade pip >&2
# The build requirements live in the venv (no build isolation): with a fixed
# pybind11 path the kept build directory recompiles only what changed.
mapfile -t build_requires < <("$venv/bin/python" -c 'import sys, tomllib
print("\n".join(tomllib.load(open(sys.argv[1], "rb"))["build-system"]["requires"]))' "$here/pyproject.toml")
"$venv/bin/python" -m pip install --quiet "${build_requires[@]}" cmake ninja >&2
# RelWithDebInfo keeps line numbers in the reports.
CMAKE_BUILD_PARALLEL_LEVEL=${JOBS:-3} "$venv/bin/python" -m pip install --quiet --no-build-isolation \
  -C cmake.define.ULVEX_SANITIZE="$sanitize" -C cmake.build-type=RelWithDebInfo \
  -C build-dir="$here/build/sanitize-$tag" "$here[test]" >&2
echo "$venv"
