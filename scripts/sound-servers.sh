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
# 9 s: the program says so both times, plays again in time and ends with
# code 0.
# About three minutes in all. Skips (loudly) where a server cannot start.
#
# Usage: scripts/sound-servers.sh BUILD_DIR
# For measuring: SOUND_SERVERS ("pulseaudio pipewire"), SOUND_BUFFERS
# ("10 300"), SOUND_SECONDS (20), SOUND_SDL_DRIVER (an SDL audio driver to
# play through instead of libpulse, e.g. pipewire), SOUND_BUSY (that many
# busy loops meanwhile), SOUND_JOIN=1 (another client records from a third
# to two thirds of each run), KEEP_SOUND_RUNS=1 (keep the runs' folders).
set -u
build="$(cd "${1:-build}" && pwd)"
odemo="$build/odemo"
sync="$build/tools/soundsync/soundsync"
work="$(mktemp -d /tmp/odemo-sound-servers.XXXXXX)"
failed=0
pids=""

stop_all() {
  for p in $pids; do kill "$p" 2>/dev/null; done
  for p in $pids; do while kill -0 "$p" 2>/dev/null; do sleep 0.1; done; done
  pids=""
}
cleanup() {
  stop_all
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null
  [ -n "${KEEP_SOUND_RUNS:-}" ] && echo "kept: $work" || rm -rf "$work"
}
trap cleanup EXIT INT TERM

fail() {
  echo "FAIL: $*"
  failed=1
}
skip() {
  echo "SKIPPED: $* -- the sound-server tests did not run"
  exit 0
}

for tool in Xvfb pulseaudio pipewire pipewire-pulse wireplumber pactl dbus-daemon; do
  command -v "$tool" >/dev/null 2>&1 || skip "no $tool here"
done
[ -x "$sync" ] || skip "no soundsync in $build"

# A display of our own.
# A display of our own (Xvfb picks a free number and writes it).
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
i=0
while [ ! -s "$work/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
export DISPLAY=":$(cat "$work/display")"
kill -0 "$xvfb" 2>/dev/null || skip "Xvfb does not start"

export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
unset PULSE_SINK SDL_AUDIODRIVER SDL_VIDEODRIVER

# Waits until the server answers (and with "sink", has the sink), at most 10 s.
wait_server() {
  i=0
  while [ $i -lt 100 ]; do
    if [ "${1:-}" = sink ]; then
      if pactl list short sinks 2>/dev/null | grep -q odemo_sink; then
        pactl set-default-sink odemo_sink >/dev/null 2>&1
        return 0
      fi
    elif pactl info >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

start_pulse_server() {  # the server alone: killed and started again in a run
  case "$server" in
    pulseaudio)
      pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=stderr \
        --load="module-null-sink sink_name=odemo_sink rate=48000 format=float32le channels=2" \
        --load="module-native-protocol-unix auth-anonymous=1" >>"$work/$server.log" 2>&1 &
      pulse_pid=$! ;;
    pipewire)
      pipewire-pulse >>"$work/$server.log" 2>&1 &
      pulse_pid=$! ;;
  esac
  pids="$pids $pulse_pid"
  wait_server || return 1
  # pipewire-pulse's sink is a module of its own, gone with it.
  if [ "$server" = pipewire ]; then
    pactl load-module module-null-sink sink_name=odemo_sink rate=48000 channels=2 >/dev/null 2>&1 || return 1
  fi
  wait_server sink
}

start_server() {
  rm -rf "${XDG_RUNTIME_DIR:?}"/*
  if [ "$server" = pipewire ]; then
    dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile >"$work/dbus" 2>/dev/null ||
      return 1
    DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p "$work/dbus")"
    export DBUS_SESSION_BUS_ADDRESS
    pids="$pids $(sed -n 2p "$work/dbus")"
    pipewire >>"$work/$server.log" 2>&1 &
    pids="$pids $!"
    sleep 0.5
    wireplumber >>"$work/$server.log" 2>&1 &
    pids="$pids $!"
    sleep 0.5
  fi
  start_pulse_server
}

# One run: NAME BUFFER SECONDS [KILL_AT RESTART_AT]. Records the monitor
# (from the start, or after the restart) and compares it with heard.wav.
run_show() {
  name=$1 buffer=$2 seconds=$3 kill_at=${4:-} back_at=${5:-}
  dir="$work/$name"
  mkdir -p "$dir"
  cp "$build"/data/* "$dir"/
  if [ -z "$kill_at" ]; then
    "$sync" record "$dir/monitor.raw" $((seconds + 2)) 2>"$dir/record.err" &
    recorder=$!
    sleep 0.3
  fi
  timer=""
  [ -x /usr/bin/time ] && timer="/usr/bin/time -o cpu.txt -f %U+%S/%e"
  (cd "$dir" && [ -n "${SOUND_SDL_DRIVER:-}" ] && export SDL_AUDIODRIVER="$SOUND_SDL_DRIVER"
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
    sleep "$kill_at"
    kill "$pulse_pid"
    while kill -0 "$pulse_pid" 2>/dev/null; do sleep 0.1; done
    sleep $((back_at - kill_at))
    start_pulse_server || fail "$name: the server does not start again"
    sleep 2
    "$sync" record "$dir/monitor.raw" $((seconds - back_at - 3)) 2>"$dir/record.err" &
    recorder=$!
  fi
  wait "$show"
  for p in $busy; do kill "$p"; done
  wait "$recorder"
  "$sync" compare "$dir/rec/heard.wav" "$dir/monitor.raw" >"$dir/sync.txt" 2>&1
  echo "== $server, $buffer ms buffer${kill_at:+, the server killed at $kill_at s and started at $back_at s}"
  sed 's/^/   /' "$dir/err.txt"
  grep -E "^(underruns|sound heard|picture after|device frames)" "$dir/rec/realtime.txt" | sed 's/^/   /'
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
  for buffer in ${SOUND_BUFFERS:-10 300}; do
    run_show "$server-$buffer" "$buffer" "${SOUND_SECONDS:-20}"
    check_steady "$server-$buffer"
  done
  run_show "$server-killed" 50 20 5 9
  check_rejoined "$server-killed"
  stop_all
done
exit $failed
