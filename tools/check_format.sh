#!/usr/bin/env bash
# Lint and layout checks: ruff's lint rules over the Python tree (always), and, with
# ULVEX_CHECK_FORMAT=1, Python layout (ruff format) and C++ layout (clang-format,
# .clang-format). Pinned tools are installed from PyPI into the venv (ULVEX_VENV,
# default .venv). Fails on any finding.
# Environment: ULVEX_CHECK_LINT=0 skips the lint rules; ULVEX_CHECK_FORMAT=1 adds the layout checks.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
RUFF_VERSION=0.17.7
CLANG_FORMAT_VERSION=23.1.5
venv=${ULVEX_VENV:-"$here/.venv"}
if [ ! -x "$venv/bin/python" ]; then
  "$("$here/tools/find_python312.sh")" -m venv "$venv"
fi
"$venv/bin/python" -m pip install --quiet "ruff==$RUFF_VERSION" "clang-format==$CLANG_FORMAT_VERSION"
cd "$here"
status=0
if [ "${ULVEX_CHECK_LINT:-1}" = 1 ]; then
  "$venv/bin/ruff" check . || status=1
fi
if [ "${ULVEX_CHECK_FORMAT:-0}" = 1 ]; then
  "$venv/bin/ruff" format --check . || status=1
  mapfile -t sources < <(git ls-files '*.cpp' '*.hpp')
  "$venv/bin/clang-format" --dry-run --Werror "${sources[@]}" || status=1
fi
if [ "$status" != 0 ]; then
  echo "check_format: findings above (ruff check --fix, ruff format, clang-format -i fix most)" >&2
fi
exit "$status"
