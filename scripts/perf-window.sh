#!/bin/sh
# The show as a user runs it, in a window under Xvfb with the sound going to
# SDL's disk driver: CPU share of the whole process, wakeups a second and
# peak RSS.
#   scripts/perf-window.sh BUILD_DIR SECONDS [switches...]
# e.g. scripts/perf-window.sh build 30 /D1 /M4 /P1 /F32
set -e
build=$(cd "$1" && pwd); seconds=$2; shift 2
out=$(mktemp -d)
cd "$build/data"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null xvfb-run -a -s "-screen 0 1280x1024x24" \
  /usr/bin/time -f "%e %U %S %M" -o "$out/time" \
  perf stat -x, -e task-clock,context-switches -o "$out/stat" \
  "$build/odemo" --time 12:00:00 --keys "$seconds:!" "$@" > /dev/null
read -r elapsed user sys rss < "$out/time"
cpu_ms=$(grep task-clock "$out/stat" | cut -d, -f1)
switches=$(grep context-switches "$out/stat" | cut -d, -f1)
awk -v e="$elapsed" -v c="$cpu_ms" -v s="$switches" -v r="$rss" 'BEGIN {
  printf "elapsed %.1f s  cpu %.2f%% of a core  wakeups %.0f/s  peak RSS %.1f MB\n",
         e, c / 10 / e, s / e, r / 1024 }'
rm -rf "$out"
