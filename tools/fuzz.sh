#!/usr/bin/env bash
# Coverage-guided fuzzing of the file parsers (libFuzzer, clang), on the C++ cores:
# the CMake preset `fuzz` builds the targets of tests/fuzz/targets.txt into build/fuzz.
#
#   bash tools/fuzz.sh build              build every target (cmake --preset fuzz)
#   bash tools/fuzz.sh seeds              write starting inputs from the shared data into build/fuzz/seeds
#   bash tools/fuzz.sh run SECONDS [T..]  fuzz the targets (all by default) at the same time, one process each;
#                                         new inputs go to build/fuzz/scratch/<target>, logs to build/fuzz/logs
#   bash tools/fuzz.sh merge [T..]        minimise corpus + scratch (+ seeds) into tests/fuzz/corpus/<target>
#   bash tools/fuzz.sh replay [T..]       run every corpus and regression input once (ctest --preset fuzz)
#   bash tools/fuzz.sh ci                 install clang when missing, build, replay, fuzz each target 30 s
#
# Environment: CXX (default clang++), JOBS (compile jobs, default 3), ULVEX_SHARED_DATA (as for the tests),
# PYTHON (for the seed script), FUZZ_CI_SECONDS (default 30), FUZZ_CI_JOBS (targets fuzzed at once in ci,
# default: half the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=$ROOT/build/fuzz
BIN=$OUT/tests/fuzz
CXX=${CXX:-clang++}
JOBS=${JOBS:-3}
# CMake and Ninja from the project's environment when the system has none.
if ! command -v cmake >/dev/null 2>&1 && [ -x "$ROOT/.venv/bin/cmake" ]; then
    PATH=$ROOT/.venv/bin:$PATH
fi
# Reference data as the tests find it: ULVEX_SHARED_DATA, else the nearest
# shared/data beside the checkout or one of its parents.
find_shared_data() {
    local d=$ROOT
    while [ "$d" != / ]; do
        d=$(dirname "$d")
        if [ -d "$d/shared/data" ]; then echo "$d/shared/data"; return; fi
    done
}
SHARED_DATA=${ULVEX_SHARED_DATA:-$(find_shared_data)}
TARGETS_FILE=$ROOT/tests/fuzz/targets.txt

# Target names, or the max_len of one target, from tests/fuzz/targets.txt.
all_targets() { awk '!/^#/ && NF {print $1}' "$TARGETS_FILE"; }
target_max_len() { awk -v t="$1" '$1 == t {print $2}' "$TARGETS_FILE"; }

# Options every fuzzing process runs with: a hang is 10 s, memory is bounded
# both by the harness's own budget and by libFuzzer's limits.
fuzz_options() {
    echo "-max_len=$(target_max_len "$1") -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 -print_final_stats=1"
}

need_clang() {
    if command -v "$CXX" >/dev/null 2>&1 && echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
        "$CXX" -x c++ -fsanitize=fuzzer -fopenmp - -o /tmp/ulvex_fuzz_probe.$$ >/dev/null 2>&1; then
        rm -f /tmp/ulvex_fuzz_probe.$$
        return 0
    fi
    rm -f /tmp/ulvex_fuzz_probe.$$
    return 1
}

install_clang() {
    if need_clang; then
        return
    fi
    echo "fuzz: installing clang, libFuzzer and clang's OpenMP" >&2
    local sudo=()
    if [ "$(id -u)" != 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq clang libclang-rt-14-dev libomp-14-dev >/dev/null
    CXX=clang++
    need_clang || { echo "fuzz: clang with libFuzzer and OpenMP is still unusable" >&2; exit 1; }
}

build() {
    cmake --preset fuzz -DCMAKE_CXX_COMPILER="$CXX" >/dev/null
    cmake --build --preset fuzz -j"$JOBS"
    echo "fuzz: built $(all_targets | tr '\n' ' ')in $BIN"
}

# The seed script needs numpy (through tests/support/nutation_tables.py): the project's
# environment (.venv, or ULVEX_VENV) has it once tools/run_tests.sh has run.
seeds() {
    local python=${PYTHON:-} venv=${ULVEX_VENV:-$ROOT/.venv}
    if [ -z "$python" ]; then
        if [ -x "$venv/bin/python" ]; then python=$venv/bin/python; else python=python3; fi
    fi
    rm -rf "$OUT/seeds"
    if [ -z "$SHARED_DATA" ] || [ ! -d "$SHARED_DATA" ]; then
        echo "fuzz: no shared data at $SHARED_DATA; fuzzing from the committed corpora only" >&2
        return
    fi
    "$python" "$ROOT/tests/fuzz/make_seeds.py" "$SHARED_DATA" "$OUT/seeds" ||
        { rm -rf "$OUT/seeds"; echo "fuzz: no seeds; fuzzing from the committed corpora only" >&2; }
}

# Input directories of a target that exist: committed corpus, then seeds.
input_dirs() {
    local d
    for d in "$ROOT/tests/fuzz/corpus/$1" "$OUT/seeds/$1"; do
        [ -d "$d" ] && echo "$d"
    done
}

run() {
    local seconds=$1
    shift
    local targets=("$@") pids=() t failed=0
    [ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(all_targets)
    mkdir -p "$OUT/logs"
    for t in "${targets[@]}"; do
        mkdir -p "$OUT/scratch/$t" "$OUT/artifacts/$t"
        # shellcheck disable=SC2046
        "$BIN/$t" $(fuzz_options "$t") -max_total_time="$seconds" -artifact_prefix="$OUT/artifacts/$t/" \
            "$OUT/scratch/$t" $(input_dirs "$t") >"$OUT/logs/$t.log" 2>&1 &
        pids+=($!)
    done
    for i in "${!targets[@]}"; do
        if ! wait "${pids[$i]}"; then
            echo "fuzz: ${targets[$i]} FAILED, see $OUT/logs/${targets[$i]}.log and $OUT/artifacts/${targets[$i]}/" >&2
            tail -n 40 "$OUT/logs/${targets[$i]}.log" >&2
            failed=1
        fi
    done
    for t in "${targets[@]}"; do
        echo "fuzz: $t: $(grep -E '^stat::number_of_executed_units' "$OUT/logs/$t.log" | awk '{print $2}') executions," \
            "$(grep -E '^stat::average_exec_per_sec' "$OUT/logs/$t.log" | awk '{print $2}') exec/s," \
            "$(grep -oE 'corp: [0-9]+/[0-9]+[a-zA-Z]*' "$OUT/logs/$t.log" | tail -n 1)"
    done
    return $failed
}

merge() {
    local targets=("$@") t corpus
    [ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(all_targets)
    for t in "${targets[@]}"; do
        corpus=$ROOT/tests/fuzz/corpus/$t
        rm -rf "$OUT/merged/$t"; mkdir -p "$OUT/logs"
        mkdir -p "$OUT/merged/$t" "$corpus" "$OUT/scratch/$t"
        # shellcheck disable=SC2046
        "$BIN/$t" -merge=1 $(fuzz_options "$t") "$OUT/merged/$t" "$corpus" "$OUT/scratch/$t" \
            $( [ -d "$OUT/seeds/$t" ] && echo "$OUT/seeds/$t") >"$OUT/logs/merge-$t.log" 2>&1
        rm -rf "$corpus"
        mv "$OUT/merged/$t" "$corpus"
        echo "fuzz: $t corpus: $(find "$corpus" -type f | wc -l) files, $(du -sh "$corpus" | cut -f1)"
    done
}

replay() {
    local targets=("$@")
    [ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(all_targets)
    ctest --preset fuzz -R "^fuzz\.($(IFS='|'; echo "${targets[*]}"))\$"
}

case "${1:-}" in
    build) build ;;
    seeds) seeds ;;
    run) shift; [ $# -ge 1 ] || { echo "usage: $0 run SECONDS [TARGET...]" >&2; exit 2; }; run "$@" ;;
    merge) shift; merge "$@" ;;
    replay) shift; replay "$@" ;;
    ci)
        install_clang
        build
        replay
        seeds
        # Each target gets its seconds; as many run at once as the cores allow.
        mapfile -t targets < <(all_targets)
        at_once=${FUZZ_CI_JOBS:-$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))}
        for ((i = 0; i < ${#targets[@]}; i += at_once)); do
            run "${FUZZ_CI_SECONDS:-30}" "${targets[@]:i:at_once}"
        done
        ;;
    *) sed -n '2,15p' "$0" >&2; exit 2 ;;
esac
