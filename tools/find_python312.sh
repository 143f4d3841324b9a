#!/usr/bin/env bash
# Prints the path of a working Python 3.12 interpreter: a python3.12 on PATH that
# really runs (pyenv's shim may refuse), else pyenv's own installation.
set -u
is_312() { "$1" -c 'import sys; sys.exit(0 if sys.version_info[:2] == (3, 12) else 1)' >/dev/null 2>&1; }
for candidate in "${PYTHON312:-}" "$(command -v python3.12 2>/dev/null)" "$(command -v python3 2>/dev/null)"; do
  if [ -n "$candidate" ] && is_312 "$candidate"; then echo "$candidate"; exit 0; fi
done
root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
for candidate in "$root"/versions/3.12*/bin/python3.12 /usr/local/bin/python3.12 /usr/bin/python3.12; do
  if [ -x "$candidate" ] && is_312 "$candidate"; then echo "$candidate"; exit 0; fi
done
echo "error: no working Python 3.12 found (install it, or set PYTHON312=/path/to/python3.12)" >&2
exit 1
