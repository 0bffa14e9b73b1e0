#!/bin/bash
# The picture against its sound as seen and heard: a 30 s show in a window
# on a fresh Xvfb, grabbed at 100 frames a second by ffmpeg while soundsync
# records the sink's monitor; each grabbed frame is matched to a frame the
# machine drew and set against the sound the server played at that time.
# The sound server is started here (SERVER: pulseaudio or pipewire, as
# scripts/sound-servers.sh does), else the one the environment names
# (XDG_RUNTIME_DIR or PULSE_SERVER); DRIVER, an SDL audio driver to play
# through instead of libpulse. A measurement, not a test.
# Usage: scripts/grab-offset.sh BUILD_DIR OUT_DIR BUFFER_MS [SERVER [DRIVER]]
B="$(cd "$1" && pwd)"; d=$2; buf=$3; server=${4:-}; driver=${5:-}
S=$B/tools/soundsync/soundsync
here="$(cd "$(dirname "$0")" && pwd)"
rm -rf "$d"; mkdir -p "$d"; d="$(cd "$d" && pwd)"
outer_runtime=${XDG_RUNTIME_DIR:-}
. "$here/desktop.sh"
desktop_begin grab-offset ""
start_display 640x480x24
if [ -n "$server" ]; then
  start_server || { echo "$server does not start"; exit 1; }
elif [ -n "$outer_runtime" ]; then
  export XDG_RUNTIME_DIR="$outer_runtime"
fi
cd "$d"; cp "$B"/data/* .
$S record mon.raw 33 & R=$!
sleep 0.3
SDL_AUDIODRIVER=$driver SDL_VIDEODRIVER=x11 $B/odemo /D1 /M4 /P1 /F32 --scale 1 --audio-buffer $buf --record rec \
  --keys "30:!" >/dev/null 2>err.txt & O=$!
W=$(timeout 10 xdotool search --sync --onlyvisible --name '^odemo$' | head -1)
eval $(xdotool getwindowgeometry --shell $W)
ffmpeg -loglevel info -f x11grab -framerate 100 -use_wallclock_as_timestamps 1 -video_size ${WIDTH}x${HEIGHT} -i $DISPLAY+$X,$Y -t 26 -vf "scale=80:60:flags=area,showinfo" -vsync passthrough -pix_fmt gray -f rawvideo grab.gray 2> grab.log
wait $O; wait $R
start=$(grep -m1 -o "start: [0-9.]*" grab.log | cut -d" " -f2); grep -o "pts_time:[0-9.]*" grab.log | cut -d: -f2 | awk -v s=$start "{ printf \"%.0f\\n\", (s + \$1) * 1e9 }" > grab.times
ffmpeg -loglevel error -framerate 10 -i rec/frame-%06d.png -vf "scale=320:240:flags=neighbor,scale=80:60:flags=area" -pix_fmt gray -f rawvideo frames.gray
awk '{ print $2 }' rec/frames.txt > frames.times
$S match grab.gray grab.times frames.gray frames.times 80 60 > shown.txt
$S compare rec/heard.wav mon.raw --frames shown.txt
grep -E "picture after|sound heard|frames held" rec/realtime.txt
