#!/bin/sh
# Builds the libFuzzer targets of tests/fuzz with clang (in build-fuzz/) and
# runs each for SECONDS (default 45) on its corpus: seeds made from the
# shipped data files and tests/fuzz/seeds/, plus what earlier runs found.
# Prints each target's executions and findings; fails when one finds a fault
# (the input is kept in build-fuzz/fuzz/findings/).
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   targets: song image_sheet palette cache command_line
set -e
cd "$(dirname "$0")/.."
seconds="${1:-45}"
[ $# -gt 0 ] && shift
targets="${*:-song image_sheet palette cache command_line}"
jobs="$(nproc)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DODEMO_FUZZ=ON \
  -DODEMO_TESTS=OFF -DODEMO_BENCH=OFF -DODEMO_WERROR="${ODEMO_WERROR:-OFF}" >/dev/null
build_targets="songs picture_data"
for t in $targets; do build_targets="$build_targets fuzz_$t"; done
# shellcheck disable=SC2086
cmake --build build-fuzz -j"$jobs" --target $build_targets
# Absolute paths: the targets work in a scratch folder of their own.
work="$(pwd)/build-fuzz/fuzz"
mkdir -p "$work/findings"
failed=0
passed=0
for t in $targets; do
  corpus="$work/corpus/$t"
  mkdir -p "$corpus"
  case "$t" in
    song) cp build-fuzz/data/AMBER.TUN build-fuzz/data/SKYLANCE.TUN "$corpus/" ;;
    image_sheet) cp build-fuzz/data/AMBER.IMG "$corpus/" ;;
    palette) cp build-fuzz/data/AMBER.pal "$corpus/" ;;
    *) cp tests/fuzz/seeds/"$t"/* "$corpus/" ;;
  esac
  log="$work/$t.log"
  echo "fuzz $t: running for ${seconds} s ..."
  if build-fuzz/tests/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
      -max_len=131072 -print_final_stats=1 -artifact_prefix="$work/findings/$t-" "$corpus" \
      >"$log" 2>&1; then
    verdict="no findings"
    passed=$((passed + 1))
  else
    verdict="FOUND A FAULT (see $log and $work/findings/)"
    failed=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "fuzz $t: ${runs:-?} executions in ${seconds} s, $(ls "$corpus" | wc -l) inputs in the corpus: $verdict"
  case "$verdict" in FOUND*) tail -40 "$log" ;; esac
done
count=$(echo $targets | wc -w)
echo "fuzz: $passed passed, $((count - passed)) failed"
exit "$failed"
