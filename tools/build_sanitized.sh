#!/usr/bin/env bash
# Builds a sanitizer preset (module and native checks) into build/<preset>, with a
# virtual environment holding the test extra's requirements (not the module: the
# tests load it from the build tree), so .venv and build/wheel never see sanitizer
# flags. Prints the venv path, then the build tree.
# Usage: tools/build_sanitized.sh address|thread
#   address: AddressSanitizer + UndefinedBehaviorSanitizer -> preset asan-ubsan, build/venv-asan
#   thread:  ThreadSanitizer                               -> preset tsan, build/venv-tsan
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
case "${1:-}" in
  address) preset=asan-ubsan; tag=asan ;;
  thread) preset=tsan; tag=tsan ;;
  *) echo "usage: $0 address|thread" >&2; exit 2 ;;
esac
py=$("$here/tools/find_python312.sh")
venv="$here/build/venv-$tag"
if [ ! -x "$venv/bin/python" ]; then
  "$py" -m venv "$venv"
fi
"$venv/bin/python" -m pip install --quiet --upgrade pip >&2
mapfile -t requires < <("$venv/bin/python" -c 'import sys, tomllib
project = tomllib.load(open(sys.argv[1], "rb"))
print("\n".join(project["build-system"]["requires"] + project["project"]["optional-dependencies"]["test"]))' \
  "$here/pyproject.toml")
"$venv/bin/python" -m pip install --quiet "${requires[@]}" cmake ninja >&2
cd "$here"
export PATH="$venv/bin:$PATH"
cmake --preset "$preset" -DPython_EXECUTABLE="$venv/bin/python" >&2
cmake --build --preset "$preset" -j"${JOBS:-3}" >&2
echo "$venv"
echo "$here/build/$preset"
