#!/bin/sh
# Makes the web page's icons (web/icons/) from the title logo that the
# program draws: a headless run's fifth frame, the 96 x 96 pixels around the
# logo, scaled up pixel by pixel (192 and 512) and down for the favicon (32).
# Needs the native build (build/odemo, build/data) and ffmpeg.
set -e
cd "$(dirname "$0")/.."
run="$(mktemp -d)"
trap 'rm -rf "$run"' EXIT
cp build/data/AMBER.pal build/data/AMBER.IMG build/data/AMBER.TUN "$run/"
(cd "$run" && "$OLDPWD/build/odemo" --headless /D0 --record rec --keys 1:! >/dev/null)
logo="crop=96:96:112:0"
for size in 192 512; do
  ffmpeg -loglevel error -y -i "$run/rec/frame-000005.png" -vf "$logo,scale=$size:$size:flags=neighbor" \
    "web/icons/icon-$size.png"
done
ffmpeg -loglevel error -y -i "$run/rec/frame-000005.png" -vf "$logo,scale=32:32:flags=area" web/icons/favicon-32.png
