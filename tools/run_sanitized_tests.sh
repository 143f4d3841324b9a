#!/usr/bin/env bash
# Runs the test suite against a sanitizer build of the module and fails on any report.
# Usage: tools/run_sanitized_tests.sh [address|thread] [pytest arguments...]
#   address (default): AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite
#   thread:            ThreadSanitizer, the tests marked `threads`
# The native check programs of the build tree carry the same sanitizer; CTest runs
# them first. Reports are written to build/sanitizer-logs/<kind>/ and printed at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-address}
shift || true
case "$kind" in
  address) runtime=libasan.so; preset=asan-ubsan ;;
  thread) runtime=libtsan.so; preset=tsan ;;
  *) echo "usage: $0 [address|thread] [pytest arguments...]" >&2; exit 2 ;;
esac
built=$("$here/tools/build_sanitized.sh" "$kind")
venv=$(sed -n 1p <<<"$built")
build=$(sed -n 2p <<<"$built")

# The interpreter is not instrumented, so the sanitizer runtime must come first in
# the process; it has to be the one of the compiler that built the module.
# libstdc++ is preloaded with it: the runtime resolves its __cxa_throw interceptor
# when it starts, and a C++ runtime loaded later with the module leaves it unset
# (the first C++ exception then aborts in "real___cxa_throw != 0").
preload=$(gcc -print-file-name="$runtime")
cxx_runtime=$(gcc -print-file-name=libstdc++.so.6)
for lib in "$preload" "$cxx_runtime"; do
  if [ ! -f "$lib" ]; then
    echo "error: gcc has no $(basename "$lib") (install GCC's sanitizer runtimes)" >&2
    exit 1
  fi
done
preload="$preload $cxx_runtime"
logs="$here/build/sanitizer-logs/$kind"
rm -rf "$logs"
mkdir -p "$logs"

cd "$here"
status=0
"$venv/bin/ctest" --preset "$preset" -j "${JOBS:-3}" || status=$?
# The ulvex package is taken from the source tree, as the README's examples and
# the tests that run them in a child interpreter import it.
export PYTHONPATH="$build:$here/src" ULVEX_NATIVE_BUILD="$build"
if [ "$kind" = address ]; then
  # pymalloc would hide the interpreter's and the module's Python allocations from
  # ASan; leaks are checked separately (tools/run_leak_check.sh).
  env LD_PRELOAD="$preload" PYTHONMALLOC=malloc \
    ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:abort_on_error=1:log_path=$logs/asan${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
    "$venv/bin/python" -m pytest -p no:cacheprovider "$@" || status=$?
else
  # libgomp is not built with ThreadSanitizer: the fork and join of an OpenMP region
  # (the harmogram's batch loop) are invisible to it and every access across them
  # reads as a race. One OpenMP thread runs each region in the calling thread, so
  # the Python threads' sharing is still checked and no false report arises; the
  # OpenMP loop itself is covered by the harmogram's thread-count invariance test.
  env LD_PRELOAD="$preload" PYTHONMALLOC=malloc OMP_NUM_THREADS=1 \
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tools/tsan.supp:log_path=$logs/tsan${TSAN_OPTIONS:+:$TSAN_OPTIONS}" \
    "$venv/bin/python" -m pytest -p no:cacheprovider -m threads "$@" || status=$?
fi

reports=$(find "$logs" -type f | sort)
if [ -n "$reports" ]; then
  for f in $reports; do
    echo "==== sanitizer report $f" >&2
    cat "$f" >&2
  done
  echo "FAILED: sanitizer reports above" >&2
  exit 1
fi
exit "$status"
