# Sourced by the scripts that run the show on a desktop of their own
# (scripts/sound-servers.sh, scripts/grab-offset.sh, tests/window/real_input.sh):
# a work folder, the processes started for it, FAIL and SKIPPED lines, an
# Xvfb display, and the sound servers, each started without systemd (as root
# or as any other user): PulseAudio with a 48 kHz null sink, or PipeWire with
# pipewire-pulse and WirePlumber (on a D-Bus session bus of its own) and the
# same sink.

# desktop_begin SUITE KEEP: $work, a new folder (removed at the end unless
# KEEP is set), $pids (stopped at the end, and by stop_all), $failed.
desktop_begin() {
  suite=$1
  keep_work=$2
  work="$(mktemp -d "/tmp/odemo-$suite.XXXXXX")"
  failed=0
  pids=""
  display_pid=""
  trap desktop_end EXIT
  trap 'exit 1' INT TERM
}
# Stops the given processes and waits until they are gone.
stop_these() {
  for p in "$@"; do kill "$p" 2>/dev/null; done
  for p in "$@"; do while kill -0 "$p" 2>/dev/null; do sleep 0.1; done; done
}
stop_all() {
  # shellcheck disable=SC2086
  stop_these $pids
  pids=""
}
desktop_end() {
  stop_all
  [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null
  if [ -n "$keep_work" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
fail() {
  echo "FAIL: $*"
  failed=1
}
skip() {
  echo "SKIPPED: $* -- the $suite tests did not run"
  exit 0
}
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "no $tool here"
  done
}

# An X display of our own (Xvfb picks a free number), with a runtime folder
# in $work: DISPLAY and XDG_RUNTIME_DIR.
start_display() {
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768x24}" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  display_pid=$!
  i=0
  while [ ! -s "$work/display" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  kill -0 "$display_pid" 2>/dev/null && [ -s "$work/display" ] || skip "Xvfb does not start"
  export DISPLAY=":$(cat "$work/display")"
  export XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
}

# The sound servers: $server is pulseaudio or pipewire. PULSE_SERVER is set
# for the run's clients.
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

# The server the pulse clients talk to, alone: PulseAudio, or pipewire-pulse
# (whose sink is a module of its own, gone with it). $pulse_pid.
start_pulse_server() {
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
  if [ "$server" = pipewire ]; then
    pactl load-module module-null-sink sink_name=odemo_sink rate=48000 channels=2 >/dev/null 2>&1 || return 1
  fi
  wait_server sink
}

# PipeWire itself and its session manager: $pipewire_pids.
start_pipewire() {
  pipewire >>"$work/$server.log" 2>&1 &
  pipewire_pids=$!
  sleep 0.5
  wireplumber >>"$work/$server.log" 2>&1 &
  pipewire_pids="$pipewire_pids $!"
  pids="$pids $pipewire_pids"
  sleep 0.5
}

start_server() {
  export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
  rm -rf "${XDG_RUNTIME_DIR:?}"/*
  if [ "$server" = pipewire ]; then
    dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile >"$work/dbus" 2>/dev/null ||
      return 1
    DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p "$work/dbus")"
    export DBUS_SESSION_BUS_ADDRESS
    pids="$pids $(sed -n 2p "$work/dbus")"
    start_pipewire
  fi
  start_pulse_server
}
