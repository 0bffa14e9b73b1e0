#!/bin/sh
# Plants the faults of tests/faults.txt one at a time in a scratch copy of the
# tree, builds it, runs the whole suite, and reports every fault the suite
# does not catch. The copy and its build folder are kept between runs
# (SCRATCH, /tmp/odemo-faults by default), so each fault costs an
# incremental build. Needs python3 for the literal replacements.
# Usage: scripts/plant-faults.sh [GREP-PATTERN]   (only the faults whose line matches)
set -e
cd "$(dirname "$0")/.."
top="$(pwd)"
scratch="${SCRATCH:-/tmp/odemo-faults}"
src="$scratch/src"
build="$scratch/build"
jobs="${JOBS:-6}"
start="$(date +%s)"

# A fresh copy of the tree as it is now (committed or not), keeping the
# files' times so that the build folder only rebuilds what changed.
rm -rf "$src"
mkdir -p "$src" "$build"
git ls-files -z -co --exclude-standard | tar --null --ignore-failed-read -T - -cf - 2>/dev/null |
  tar -xf - -C "$src"
generator=""
command -v ninja >/dev/null && [ ! -f "$build/CMakeCache.txt" ] && generator="-G Ninja"
cmake -S "$src" -B "$build" $generator -DCMAKE_BUILD_TYPE=RelWithDebInfo -DODEMO_BENCH=OFF >/dev/null

suite() {
  cmake --build "$build" -j"$jobs" >"$scratch/build.log" 2>&1 || return 2
  (cd "$build" && timeout 600 ctest -j"$jobs" --stop-on-failure >"$scratch/ctest.log" 2>&1) || return 1
  return 0
}

# Replaces the one occurrence of SEARCH in FILE by REPLACE (<NL>: line end);
# "revert" puts the saved file back.
edit() {
  python3 - "$@" <<'EOF'
import sys, shutil
mode, path = sys.argv[1], sys.argv[2]
if mode == "revert":
    shutil.copyfile(path + ".orig", path)
    sys.exit(0)
search = sys.argv[3].replace("<NL>", "\n")
replace = sys.argv[4].replace("<NL>", "\n")
try:
    text = open(path).read()
except OSError:
    sys.exit(3)
if text.count(search) != 1:
    sys.exit(3)
shutil.copyfile(path, path + ".orig")
open(path, "w").write(text.replace(search, replace))
EOF
}

echo "Building the unchanged tree in $build ..."
if ! suite; then
  echo "The unchanged tree does not pass its suite: see $scratch/build.log and $scratch/ctest.log"
  exit 1
fi

total=0
caught=0
missed=""
stale=""
# One fault a line: NAME @@ FILE @@ SEARCH @@ REPLACE.
faults="$(grep -v '^[[:space:]]*#' tests/faults.txt | grep ' @@ ' | grep -e "${1:-}" || true)"
printf "%s\n" "$faults" >"$scratch/faults"
while IFS= read -r line; do
  [ -z "$line" ] && continue
  name="$(printf '%s' "$line" | awk -F ' @@ ' '{print $1}')"
  file="$(printf '%s' "$line" | awk -F ' @@ ' '{print $2}')"
  search="$(printf '%s' "$line" | awk -F ' @@ ' '{print $3}')"
  replace="$(printf '%s' "$line" | awk -F ' @@ ' '{print $4}')"
  total=$((total + 1))
  t0="$(date +%s)"
  if ! edit apply "$src/$file" "$search" "$replace"; then
    echo "STALE      $name: the text is not found exactly once in $file"
    stale="$stale\n  $name"
    continue
  fi
  result=0
  suite || result=$?
  edit revert "$src/$file"
  rm -f "$src/$file.orig"
  t="$(($(date +%s) - t0))s"
  case $result in
    0) echo "NOT CAUGHT $name ($t)"; missed="$missed\n  $name" ;;
    1) echo "caught     $name ($t): $(grep -m1 -o '[^ ]* (Failed)\|[^ ]* (Timeout)\|[^ ]* (SEGFAULT)\|[^ ]* (Subprocess aborted)' "$scratch/ctest.log" || echo failed)"
       caught=$((caught + 1)) ;;
    2) echo "NO BUILD   $name ($t): the fault does not compile"; stale="$stale\n  $name" ;;
  esac
done <"$scratch/faults"
# Leave the build matching the tree.
cmake --build "$build" -j"$jobs" >/dev/null 2>&1 || true

echo
echo "caught $caught of $total faults in $(($(date +%s) - start))s"
[ -n "$missed" ] && printf "not caught:$missed\n"
[ -n "$stale" ] && printf "to mend in tests/faults.txt:$stale\n"
[ -z "$missed$stale" ]
