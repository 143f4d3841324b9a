#!/usr/bin/env bash
# Installs the module into .venv and runs the worked example; arguments go to the example
# (a date, --plot FILE.png, --site LAT,LON). With --plot the `plot` extra (matplotlib) is
# installed too.
# The install is skipped when the one in the venv was built from the same sources, build files
# and extras: a digest of them is recorded beside the venv's interpreter at install time.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
extras=example
for arg in "$@"; do
  case $arg in --plot|--plot=*) extras=example,plot ;; esac
done
venv=${ULVEX_VENV:-"$here/.venv"}
stamp="$venv/ulvex-install.sha256"

# Digest of everything the installed package is built from, with the extras asked for.
build_digest() {
  cd "$here"
  local inputs=()
  for path in CMakeLists.txt CMakePresets.json pyproject.toml cmake src tools/setup_env.sh; do
    if [ -e "$path" ]; then inputs+=("$path"); fi
  done
  {
    echo "extras=$extras"
    find "${inputs[@]}" -type f ! -name '*.pyc' ! -path '*/__pycache__/*' -print0 | LC_ALL=C sort -z \
      | xargs -0 sha256sum
  } | sha256sum | cut -d' ' -f1
}

digest=$(build_digest)
if [ -x "$venv/bin/python" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$digest" ] \
   && "$venv/bin/python" -c "import _ulvex_native, ulvex" >/dev/null 2>&1; then
  echo "Installed module matches the checkout; not rebuilding." >&2
else
  rm -f "$stamp"
  venv=$(ULVEX_VENV="$venv" "$here/tools/setup_env.sh" "$extras" | tail -n 1)
  echo "$digest" > "$venv/ulvex-install.sha256"
fi
exec "$venv/bin/python" "$here/examples/worked_example.py" "$@"
