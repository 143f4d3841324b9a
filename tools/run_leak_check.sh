#!/usr/bin/env bash
# Leak check of the library: the whole test suite under LeakSanitizer (the asan-ubsan
# preset of tools/build_sanitized.sh, detect_leaks=1), then the native check programs
# of the release preset (no sanitizer) under valgrind's memcheck. Fails on any leak
# with a frame in src/ (tools/leak_report.py filters the interpreter's and third-party
# exit-time leaks), on any other sanitizer report, and on any definite leak or memory
# error valgrind finds.
# Usage: tools/run_leak_check.sh [pytest arguments...]   (JOBS=3 test processes by default)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
built=$("$here/tools/build_sanitized.sh" address)
venv=$(sed -n 1p <<<"$built")
build=$(sed -n 2p <<<"$built")
# Full stacks make every allocation slow; the suite is spread over a few processes,
# whole files to one process (--dist loadfile), since some files' tests rely on the
# process-wide state an earlier test of the same file left (the loaded leap seconds).
"$venv/bin/python" -m pip install --quiet "pytest-xdist>=3" >&2

preload="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libstdc++.so.6)"
logs="$here/build/sanitizer-logs/leaks"
rm -rf "$logs"
mkdir -p "$logs"
cd "$here"
status=0
# fast_unwind_on_malloc=0: the interpreter has no frame pointers, and without the
# slow unwinder a stack stops in it before reaching the library frame that made the
# allocation. exitcode=0: the interpreter always leaks at exit; leak_report.py judges.
env LD_PRELOAD="$preload" PYTHONMALLOC=malloc PYTHONPATH="$build" ULVEX_NATIVE_BUILD="$build" \
  ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:halt_on_error=1:abort_on_error=1:log_path=$logs/asan" \
  LSAN_OPTIONS="exitcode=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan" \
  "$venv/bin/python" -m pytest -p no:cacheprovider -q -n "${JOBS:-3}" --dist loadfile "$@" || status=$?

shopt -s nullglob
report_logs=("$logs"/*)
if [ "${#report_logs[@]}" -gt 0 ]; then
  "$venv/bin/python" "$here/tools/leak_report.py" "$here/src" "${report_logs[@]}" || status=1
fi

# The native check programs, built without a sanitizer, under memcheck.
PATH="$venv/bin:$PATH" cmake --preset release -DPython_EXECUTABLE="$venv/bin/python" >/dev/null
PATH="$venv/bin:$PATH" cmake --build --preset release -j"${JOBS:-3}" >/dev/null
PYTHONPATH="$here/build/release" ULVEX_NATIVE_BUILD="$here/build/release" ULVEX_NATIVE_VALGRIND=1 \
  "$venv/bin/python" -m pytest -p no:cacheprovider -q \
  tests/test_kernel_contracts_native.py tests/test_evaluator_cache_native.py tests/test_nutation_cache.py \
  -k "not thread" || status=1
exit "$status"
