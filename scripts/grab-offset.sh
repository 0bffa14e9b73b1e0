#!/bin/bash
# The picture against its sound as seen and heard: a 30 s show in a window
# on a fresh Xvfb, on the sound server the environment names (XDG_RUNTIME_DIR
# or PULSE_SERVER, its default sink's monitor recorded by soundsync), grabbed
# at 100 frames a second by ffmpeg; each grabbed frame is matched to a frame
# the machine drew and set against the sound the server played at that time.
# A measurement, not a test (scripts/sound-servers.sh starts servers).
# Usage: scripts/grab-offset.sh BUILD_DIR OUT_DIR BUFFER_MS
B="$(cd "$1" && pwd)"; d=$2; buf=$3
S=$B/tools/soundsync/soundsync
rm -rf "$d"; mkdir -p "$d"; cd "$d"; cp "$B"/data/* .
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>disp >/dev/null 2>&1 & xvfb=$!
sleep 1; export DISPLAY=:$(cat disp)
$S record mon.raw 33 & R=$!
sleep 0.3
SDL_VIDEODRIVER=x11 $B/odemo /D1 /M4 /P1 /F32 --scale 1 --audio-buffer $buf --record rec --keys "30:!" >/dev/null 2>err.txt & O=$!
W=$(timeout 10 xdotool search --sync --onlyvisible --name '^odemo$' | head -1)
eval $(xdotool getwindowgeometry --shell $W)
ffmpeg -loglevel info -f x11grab -framerate 100 -use_wallclock_as_timestamps 1 -video_size ${WIDTH}x${HEIGHT} -i :$(cat disp)+$X,$Y -t 26 -vf "scale=80:60:flags=area,showinfo" -vsync passthrough -pix_fmt gray -f rawvideo grab.gray 2> grab.log
wait $O; wait $R; kill $xvfb
start=$(grep -m1 -o "start: [0-9.]*" grab.log | cut -d" " -f2); grep -o "pts_time:[0-9.]*" grab.log | cut -d: -f2 | awk -v s=$start "{ printf \"%.0f\\n\", (s + \$1) * 1e9 }" > grab.times
ffmpeg -loglevel error -framerate 10 -i rec/frame-%06d.png -vf "scale=320:240:flags=neighbor,scale=80:60:flags=area" -pix_fmt gray -f rawvideo frames.gray
awk '{ print $2 }' rec/frames.txt > frames.times
$S match grab.gray grab.times frames.gray frames.times 80 60 > shown.txt
$S compare rec/heard.wav mon.raw --frames shown.txt
grep -E "picture after|sound heard|frames held" rec/realtime.txt
