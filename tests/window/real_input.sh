#!/bin/sh
# The whole program in a window, typed to through the X server (xdotool) on
# Xvfb and through Weston on Wayland, as a user would:
#  - X (the setup's answers given on the command line: the setup asks on the
#    terminal, before the window opens): F12 (the screenshot is a frame the
#    machine drew), F11 (Scroll Lock: frames no longer wait for the BIOS
#    tick), Alt+Enter twice (full screen on the whole screen, and back), Q
#    (the show fades out and ends with code 0); and a run ended by closing
#    its window as a window manager's close button does;
#  - Wayland, Weston in the same X server (its X backend gives it a seat):
#    the window shows and takes keys (F12, Q), and its CPU share is told;
#  - Weston's headless backend, which has no seat (SDL 2.26 crashes there):
#    with an X server the window opens through it, without one the program
#    says why no window opens; it never crashes.
# About a minute. Skips (loudly) what the machine lacks.
#
# Usage: tests/window/real_input.sh BUILD_DIR
set -u
build="$(cd "${1:-build}" && pwd)"
odemo="$build/odemo"
close="$build/tests/x-close-window"
. "$(dirname "$0")/../../scripts/desktop.sh"
desktop_begin real-input "${KEEP_INPUT_RUNS:-}"
need Xvfb xdotool ffmpeg
start_display
unset WAYLAND_DISPLAY SDL_VIDEODRIVER
export SDL_AUDIODRIVER=dummy

# start NAME ARGS...: odemo in $work/NAME, in the background ($show).
start() {
  name=$1
  shift
  dir="$work/$name"
  mkdir -p "$dir/shots"
  cp "$build"/data/* "$dir"/
  (cd "$dir" && XDG_PICTURES_DIR="$dir/shots" exec "$odemo" "$@" --record rec </dev/null >out.txt 2>err.txt) &
  show=$!
}
# finish: waits at most 20 s for the show's end; its exit code in $rc.
finish() {
  i=0
  while kill -0 "$show" 2>/dev/null && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
  if kill -0 "$show" 2>/dev/null; then
    kill "$show"
    fail "$name: the show did not end"
  fi
  wait "$show"
  rc=$?
}
window() {  # the odemo window's id, waiting up to 15 s
  timeout 15 xdotool search --sync --onlyvisible --name '^odemo$' 2>/dev/null | head -1
}
# The screenshot (not the 4:3 one) is one of the frames the machine drew.
check_shot() {
  shot="$(ls "$dir"/shots/odemo/odemo-2*.png 2>/dev/null | grep -v -- -4x3 | head -1)"
  if [ -z "$shot" ]; then
    fail "$name: no screenshot"
    return
  fi
  want="$(ffmpeg -loglevel error -i "$shot" -pix_fmt rgb24 -f framemd5 - | awk '!/^#/ { print $NF }')"
  ffmpeg -loglevel error -i "$dir/rec/frame-%06d.png" -pix_fmt rgb24 -f framemd5 - 2>/dev/null | grep -q -- "$want" ||
    fail "$name: the screenshot is none of the frames drawn"
}
# Frames recorded within [from, to) ms of machine time.
frames_between() { awk -v a="$1" -v b="$2" '$2 >= a && $2 < b { n++ } END { print n + 0 }' "$dir/rec/frames.txt"; }
ms_now() { echo $(($(date +%s%N) / 1000000)); }

# X: the setup answered, screenshot, Scroll Lock, full screen, Q.
start x-keys /D1 /M4 /P1
w="$(window)"
if [ -z "$w" ]; then
  fail "x-keys: no window"
else
  t0=$(ms_now)
  sleep 4
  xdotool key --window "$w" F12
  sleep 1
  f11_on=$(($(ms_now) - t0))
  xdotool key --window "$w" F11
  sleep 2
  f11_off=$(($(ms_now) - t0))
  xdotool key --window "$w" F11
  sleep 1
  xdotool key --window "$w" alt+Return
  sleep 1.5
  full="$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')"
  xdotool key --window "$w" alt+Return
  sleep 1.5
  back="$(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')"
  xdotool key --window "$w" q
  finish
  [ "$rc" = 0 ] || fail "x-keys: exit code $rc"
  [ "$full" = 1024x768 ] || fail "x-keys: full screen is $full, not the screen's 1024x768"
  [ "$back" != 1024x768 ] && [ -n "$back" ] || fail "x-keys: Alt+Enter again left the window at $back"
  check_shot
  # Machine time runs with the host's from the window's opening, give or
  # take a second: the frames in the two seconds of Scroll Lock against the
  # two before.
  before=$(frames_between $((f11_on - 2300)) $((f11_on - 300)))
  during=$(frames_between $((f11_on + 300)) $((f11_off - 300)))
  [ "$during" -gt $((before * 3 / 2)) ] || fail "x-keys: $during frames with Scroll Lock against $before before"
  echo "x-keys: screenshot, full screen $full and back to $back, frames $before -> $during with Scroll Lock, exit $rc"
fi

# X: closing the window.
start x-close /D0 /M4 /P1
w="$(window)"
if [ -z "$w" ]; then
  fail "x-close: no window"
else
  sleep 3
  "$close" "$w"
  finish
  [ "$rc" = 0 ] || fail "x-close: exit code $rc after closing the window"
  echo "x-close: closed, exit $rc"
fi

if ! command -v weston >/dev/null 2>&1; then
  echo "SKIPPED: no weston here -- the Wayland tests did not run"
  exit $failed
fi

# Wayland: Weston on the X server, the show full screen on it.
weston --backend=x11-backend.so --socket=odemo-x --width=1024 --height=768 --idle-time=0 \
  >"$work/weston-x.log" 2>&1 &
weston_x=$!
pids="$pids $weston_x"
sleep 2
if ! kill -0 "$weston_x" 2>/dev/null; then
  echo "SKIPPED: Weston does not start on the X server here -- the Wayland window tests did not run"
else
  (export WAYLAND_DISPLAY=odemo-x SDL_VIDEODRIVER=wayland
   start wayland /D0 /M4 /P1 --fullscreen --keys 20:!
   echo "$show" >"$work/wayland.pid"
   wait "$show"
   echo $? >"$work/wayland.rc") &
  sleep 6
  dir="$work/wayland"
  name=wayland
  wpid="$(cat "$work/wayland.pid" 2>/dev/null)"
  cpu0="$(awk '{ print $14 + $15 }' "/proc/$wpid/stat" 2>/dev/null)"
  t0=$(ms_now)
  ww="$(xdotool search --name 'Weston Compositor' | head -1)"
  xdotool mousemove --window "$ww" 512 384 click 1
  sleep 0.5
  xdotool key --window "$ww" F12
  sleep 4
  cpu1="$(awk '{ print $14 + $15 }' "/proc/$wpid/stat" 2>/dev/null)"
  t1=$(ms_now)
  xdotool key --window "$ww" q
  i=0
  while [ ! -e "$work/wayland.rc" ] && [ $i -lt 200 ]; do sleep 0.1; i=$((i + 1)); done
  rc="$(cat "$work/wayland.rc" 2>/dev/null)"
  [ "$rc" = 0 ] || fail "wayland: exit code ${rc:-(still running)}: $(cat "$dir/err.txt")"
  check_shot
  [ -s "$dir/err.txt" ] && echo "wayland: said: $(cat "$dir/err.txt")"
  if [ -n "$cpu0" ] && [ -n "$cpu1" ]; then
    echo "wayland: window shown, F12 and Q typed, exit $rc, CPU $(awk -v c=$((cpu1 - cpu0)) -v t=$((t1 - t0)) \
      -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.1f", 100 * c / hz / (t / 1000) }') % of a core"
  fi
fi

# Weston headless: no seat.
weston --backend=headless-backend.so --socket=odemo-headless --idle-time=0 >"$work/weston-headless.log" 2>&1 &
pids="$pids $!"
sleep 2
# headless NAME [unset DISPLAY]: a 3 s show on the headless Weston; its
# exit code in $rc, its folder in $dir.
headless() {
  (export WAYLAND_DISPLAY=odemo-headless SDL_VIDEODRIVER=wayland
   [ -n "${2:-}" ] && unset DISPLAY
   start "$1" /D0 /M4 /P1 --keys 3:!
   finish
   echo $rc >"$work/$1.rc")
  rc="$(cat "$work/$1.rc")"
  dir="$work/$1"
  grep -q "no seat" "$dir/err.txt" || fail "$1: no word of the missing seat: $(cat "$dir/err.txt")"
}
headless headless-x
[ "$rc" = 0 ] || fail "headless with X: exit code $rc: $(cat "$dir/err.txt")"
[ "$(frames_between 0 3000)" -gt 10 ] || fail "headless with X: no frames shown"
echo "headless with X: $(cat "$dir/err.txt")"
headless headless-alone "unset DISPLAY"
[ "$rc" = 1 ] || fail "headless alone: exit code $rc (1 wanted: no window): $(cat "$dir/err.txt")"
echo "headless alone: exit $rc, $(head -1 "$dir/err.txt")"
exit $failed
