#!/bin/sh
# The show on real sound servers, each started here without systemd (as root
# or as any other user): PulseAudio with a 48 kHz null sink, and PipeWire with
# pipewire-pulse and WirePlumber (on a D-Bus session bus of its own) and the
# same sink. For each server the show runs about 20 s in a window under Xvfb
# at a 10 and a 300 ms buffer while soundsync records the sink's monitor, and
# the recording is set against the run's heard.wav: the speed over 0.2 s
# windows at most 0.05 % off at the 95th percentile, no silence the program
# did not count, the picture within 15 ms of its sound by the server's
# figures. Then a run whose server is killed at 5 s and started again at
# 9 s: the program says so both times, counts it, plays again in time and
# ends with code 0. On PipeWire the same two (at 10 ms, and the whole of
# PipeWire killed) through SDL's own PipeWire driver.
# About four minutes in all. Skips (loudly) where a server cannot start.
#
# Usage: scripts/sound-servers.sh BUILD_DIR
# For measuring: SOUND_SERVERS ("pulseaudio pipewire"), SOUND_BUFFERS
# ("10 300"), SOUND_SECONDS (20), SOUND_SDL_DRIVER (an SDL audio driver to
# play through instead of libpulse, e.g. pipewire), SOUND_BUSY (that many
# busy loops meanwhile), SOUND_JOIN=1 (another client records from a third
# to two thirds of each run), SOUND_RECORD_AT (the recorder, a client with
# a 5 ms fragment, joins that many seconds into each run rather than before
# it), SOUND_KILL=0 (no run with the server killed),
# SOUND_SDL=0 (no runs through SDL's PipeWire driver),
# KEEP_SOUND_RUNS=1 (keep the runs' folders).
set -u
build="$(cd "${1:-build}" && pwd)"
odemo="$build/odemo"
sync="$build/tools/soundsync/soundsync"
. "$(dirname "$0")/desktop.sh"
desktop_begin sound-servers "${KEEP_SOUND_RUNS:-}"
need Xvfb pulseaudio pipewire pipewire-pulse wireplumber pactl dbus-daemon
[ -x "$sync" ] || skip "no soundsync in $build"
start_display
unset PULSE_SINK SDL_AUDIODRIVER SDL_VIDEODRIVER

# One run: NAME BUFFER SECONDS [KILL_AT RESTART_AT]. Records the monitor
# (from the start, or after the restart) and compares it with heard.wav.
run_show() {
  name=$1 buffer=$2 seconds=$3 kill_at=${4:-} back_at=${5:-}
  dir="$work/$name"
  mkdir -p "$dir"
  cp "$build"/data/* "$dir"/
  late="${SOUND_RECORD_AT:-0}"
  if [ -z "$kill_at" ]; then
    (sleep "$late"; exec "$sync" record "$dir/monitor.raw" $((seconds + 2 - late)) 2>"$dir/record.err") &
    recorder=$!
    sleep 0.3
  fi
  timer=""
  [ -x /usr/bin/time ] && timer="/usr/bin/time -o cpu.txt -f %U+%S/%e"
  (cd "$dir" && [ -n "$driver" ] && export SDL_AUDIODRIVER="$driver"
    SDL_VIDEODRIVER=x11 $timer timeout $((seconds + 40)) "$odemo" /D1 /M4 /P1 /F32 \
    --audio-buffer "$buffer" --record rec --keys "$seconds:!" >out.txt 2>err.txt
    echo $? >rc.txt) &
  show=$!
  busy=""
  for i in $(seq 1 "${SOUND_BUSY:-0}"); do
    (while :; do :; done) &
    busy="$busy $!"
  done
  if [ -n "${SOUND_JOIN:-}" ] && [ -z "$kill_at" ]; then
    (sleep $((seconds / 3)); "$sync" record "$dir/joined.raw" $((seconds / 3)) 2>/dev/null) &
  fi
  if [ -n "$kill_at" ]; then
    # SDL's PipeWire driver talks to PipeWire itself: all of it goes.
    sleep "$kill_at"
    stop_these "$pulse_pid"
    [ "$driver" = pipewire ] && stop_these $pipewire_pids
    sleep $((back_at - kill_at))
    [ "$driver" = pipewire ] && start_pipewire
    start_pulse_server || fail "$name: the server does not start again"
    sleep 2
    "$sync" record "$dir/monitor.raw" $((seconds - back_at - 3)) 2>"$dir/record.err" &
    recorder=$!
  fi
  wait "$show"
  for p in $busy; do kill "$p"; done
  wait "$recorder"
  "$sync" compare "$dir/rec/heard.wav" "$dir/monitor.raw" >"$dir/sync.txt" 2>&1
  echo "== $server${driver:+ through SDL's $driver driver}, $buffer ms buffer${kill_at:+, the server killed at \
$kill_at s and started at $back_at s}"
  sed 's/^/   /' "$dir/err.txt"
  grep -E "^(underruns|sound heard|sound server lost|picture after|device frames)" "$dir/rec/realtime.txt" |
    sed 's/^/   /'
  sed 's/^/   /' "$dir/sync.txt"
  [ -s "$dir/cpu.txt" ] && awk -F'[+/]' '{ printf "   CPU: %.1f %% of a core\n", 100 * ($1 + $2) / $3 }' "$dir/cpu.txt"
  [ "$(cat "$dir/rc.txt")" = 0 ] || fail "$name: exit code $(cat "$dir/rc.txt")"
}

value() { sed -n "s/^$2: *\([-0-9.]*\).*/\1/p" "$1" | head -1; }
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a == "" || a + 0 > b + 0) }'; }

check_steady() {
  dir="$work/$1"
  p95="$(value "$dir/sync.txt" "speed error p95")"
  above "$p95" 0.05 && fail "$1: the speed is ${p95:-not measured} % off at the 95th percentile"
  tracked="$(value "$dir/sync.txt" "tracked")"
  above 12 "${tracked:-0}" && fail "$1: only ${tracked:-no} s of the recording follow heard.wav"
  silences="$(value "$dir/sync.txt" "silences")"
  underruns="$(value "$dir/rec/realtime.txt" "underruns")"
  above "${silences:-0}" "${underruns:-0}" && fail "$1: $silences silences recorded, $underruns underruns counted"
  offset="$(value "$dir/rec/realtime.txt" "picture after its sound")"
  if above "$offset" 15 || above -15 "$offset"; then fail "$1: the picture ${offset:-(not told)} ms after its sound"; fi
}

check_rejoined() {
  dir="$work/$1"
  grep -q "^odemo: the sound server went away; the show goes on without sound$" "$dir/err.txt" ||
    fail "$1: the server's going was not told"
  grep -q "^odemo: the sound server is back; sound again$" "$dir/err.txt" || fail "$1: the server's return was not told"
  grep -q "^sound server lost: 1 times, back 1 times$" "$dir/rec/realtime.txt" ||
    fail "$1: realtime.txt counts $(grep "^sound server lost" "$dir/rec/realtime.txt")"
  tracked="$(value "$dir/sync.txt" "tracked")"
  above 4 "${tracked:-0}" && fail "$1: no sound after the server came back"
  lag="$(awk '/^machine time:/ { m = $3 } /^host time:/ { h = $3 } END { print h - m }' "$dir/rec/realtime.txt")"
  above "$lag" 0.2 && fail "$1: the machine $lag s behind the host"
}

for server in ${SOUND_SERVERS:-pulseaudio pipewire}; do
  if ! start_server; then
    echo "SKIPPED: $server does not start here:"
    tail -n 5 "$work/$server.log"
    stop_all
    continue
  fi
  driver="${SOUND_SDL_DRIVER:-}"
  for buffer in ${SOUND_BUFFERS:-10 300}; do
    run_show "$server-$buffer" "$buffer" "${SOUND_SECONDS:-20}"
    check_steady "$server-$buffer"
  done
  if [ "${SOUND_KILL:-1}" = 1 ]; then
    run_show "$server-killed" 50 20 5 9
    check_rejoined "$server-killed"
  fi
  # SDL's own PipeWire driver, which tells neither latency nor a lost server.
  if [ "$server" = pipewire ] && [ -z "$driver" ] && [ "${SOUND_SDL:-1}" = 1 ]; then
    driver=pipewire
    run_show "$server-sdl-10" 10 "${SOUND_SECONDS:-20}"
    check_steady "$server-sdl-10"
    if [ "${SOUND_KILL:-1}" = 1 ]; then
      run_show "$server-sdl-killed" 50 20 5 9
      check_rejoined "$server-sdl-killed"
    fi
  fi
  stop_all
done
exit $failed
