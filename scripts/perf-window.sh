#!/bin/sh
# The show as a user runs it, in a window under Xvfb with the sound going to
# SDL's disk driver (real time): the whole process's share of a core, each
# thread's share and wakeups (voluntary context switches) a second, and the
# peak RSS, and the X server's share beside them (it scales the picture);
# then the same from 10 s on, without the start (loading, the tables,
# opening the window and the sound device). Needs xvfb-run. SCREEN sets the
# X server's screen (default 1280x1024, where the window fits at --scale 3).
#   [SCREEN=WxH] scripts/perf-window.sh BUILD_DIR SECONDS [odemo arguments...]
# e.g. scripts/perf-window.sh build 60 /D1 /M4 /P1 /F32
#      SCREEN=1920x1440 scripts/perf-window.sh build 60 --scale 5 /D1 /M4 /P1 /F32
set -e
build=$(cd "$1" && pwd); seconds=$2; shift 2
out=$(mktemp -d)
cd "$build/data"
# Samples /proc once a second while odemo runs; the last sample counts.
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null xvfb-run -a -s "-screen 0 ${SCREEN:-1280x1024}x24" sh -c '
  out=$1; shift
  # The X server: xvfb-run started it beside this shell.
  xpid=$(ps -o pid=,comm= --ppid $PPID | awk "\$2 == \"Xvfb\" { print \$1 }")
  "$@" > /dev/null & pid=$!
  start=$(date +%s.%N)
  while sleep 1 && kill -0 $pid 2>/dev/null; do
    now=$(date +%s.%N)
    {
      echo "time $(echo "$now - $start" | bc)"
      echo "process $(cut -d" " -f14,15 /proc/$pid/stat) $(grep VmHWM /proc/$pid/status | tr -s " " | cut -d" " -f2)"
      [ -z "$xpid" ] || echo "xserver $(cut -d" " -f14,15 /proc/$xpid/stat)"
      for t in /proc/$pid/task/*; do
        name=$(tr " " _ < $t/comm); [ "${t##*/}" = "$pid" ] && name=main
        echo "thread $name $(cut -d" " -f14,15 $t/stat) $(grep voluntary_ctxt_switches $t/status | head -1 | cut -f2)"
      done
    } > "$out/snap.new" 2>/dev/null && mv "$out/snap.new" "$out/snap"
    # The sample 10 s in: the figures from there on leave out the start.
    [ -f "$out/start" ] || [ "$(echo "$now - $start >= 10" | bc)" = 0 ] || cp "$out/snap" "$out/start"
  done
  wait $pid' sh "$out" "$build/odemo" --time 12:00:00 --keys "$seconds:!" "$@"
hz=$(getconf CLK_TCK)
awk -v hz="$hz" '
  $1 == "time" { t = $2 }
  $1 == "process" { cpu = ($2 + $3) / hz; rss = $4 }
  $1 == "xserver" { x = ($2 + $3) / hz; xseen = 1 }
  $1 == "thread" { n[$2]++; c[$2] += ($3 + $4) / hz; w[$2] += $5; wake += $5 }
  END {
    printf "whole process: %.2f%% of a core, %.0f wakeups/s, peak RSS %.1f MB (over %.0f s)\n",
           100 * cpu / t, wake / t, rss / 1024, t
    if (xseen) printf "X server: %.2f%% of a core\n", 100 * x / t
    for (k in n) printf "  %-16s x%d  %.2f%% of a core, %.0f wakeups/s\n", k, n[k], 100 * c[k] / t, w[k] / t
  }' "$out/snap"
if [ -f "$out/start" ]; then
  awk -v hz="$hz" '
    FNR == 1 { file++ }
    $1 == "time" { t[file] = $2 }
    $1 == "process" { cpu[file] = ($2 + $3) / hz }
    $1 == "xserver" { x[file] = ($2 + $3) / hz; xseen = 1 }
    $1 == "thread" { c[file, $2] += ($3 + $4) / hz; w[file, $2] += $5; names[$2] = 1; wake[file] += $5 }
    END {
      span = t[2] - t[1]
      printf "from %.0f s on: whole process %.2f%% of a core, %.0f wakeups/s\n", t[1], 100 * (cpu[2] - cpu[1]) / span,
             (wake[2] - wake[1]) / span
      if (xseen) printf "  X server %.2f%% of a core\n", 100 * (x[2] - x[1]) / span
      for (k in names) printf "  %-16s %.2f%% of a core, %.0f wakeups/s\n", k, 100 * (c[2, k] - c[1, k]) / span,
                              (w[2, k] - w[1, k]) / span
    }' "$out/start" "$out/snap"
fi
rm -rf "$out"
