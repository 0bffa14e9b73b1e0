#!/bin/sh
# Rewrites tests/golden/digests.txt from the golden runs of a fresh build and
# prints what changed, so that a deliberate change of the headless output is
# one reviewed commit. Usage: scripts/update-golden.sh [BUILD_DIR]
set -e
cd "$(dirname "$0")/.."
build="${1:-build}"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j6 >/dev/null
new="$(mktemp)"
trap 'rm -f "$new"' EXIT
{
  echo "# Digests of the golden runs of runs.txt (made by golden_runs.cpp, which says how)."
  echo "# Written by scripts/update-golden.sh; never edit by hand."
  "$build/tests/golden-runs"
} >"$new"
if diff -u tests/golden/digests.txt "$new"; then
  echo "The golden digests are unchanged."
else
  cp "$new" tests/golden/digests.txt
  echo "tests/golden/digests.txt rewritten: review the lines above and commit them."
fi
