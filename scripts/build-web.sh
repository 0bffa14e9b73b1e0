#!/bin/sh
# Builds the web page into build-web/page/ (serve it with scripts/serve-web.sh)
# and the headless program for node, build-web/odemo-node.js. The data files
# come from the native build's tools, in build/data/.
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh web
jobs="$(nproc)"
[ "$jobs" -gt 6 ] && jobs=6
# build/ configured as the demo and test commands have it.
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target songs picture_data
# Debian's emscripten runs its JavaScript tools with Debian's node modules.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DODEMO_PAGE_DATA="$PWD/build/data" >/dev/null
cmake --build build-web -j"$jobs"
echo "The page is in build-web/page/; scripts/serve-web.sh serves it."
