#!/bin/sh
# The web build's tests, after the native build in build/ (its data files,
# its odemo and its golden-runs) and scripts/deps.sh test (emscripten,
# chromium, and tests/web's node packages):
#   (a) node: the WebAssembly program's golden runs give the pinned digests
#       of the native build, and its AMBER.TAB is the native one, byte for byte;
#   (b) headless Chromium: the page (tests/web/page_test.mjs), and how soon
#       it answers a key (tests/web/timing_test.mjs, about 30 s).
set -e
cd "$(dirname "$0")/../.."
echo "web: building build-web/ (emscripten; about 15 s when it changed, a few minutes the first time)"
scripts/build-web.sh >/dev/null
echo "web (a): the golden runs of build-web/odemo-node.js"
names="$(sed -n 's/^\([a-z][a-z0-9-]*\) .*/\1/p' tests/golden/runs.txt)"
build/tests/golden-runs --program "$PWD/build-web/odemo-node" --check $names
tables="$(mktemp -d)"
trap 'rm -rf "$tables"' EXIT
for p in native node; do
  mkdir "$tables/$p"
  cp build/data/AMBER.pal build/data/AMBER.IMG build/data/AMBER.TUN "$tables/$p/"
done
root="$PWD"
(cd "$tables/native" && "$root/build/odemo" --headless /D0 --keys 0.5:! >/dev/null)
(cd "$tables/node" && node "$root/build-web/odemo-node.js" --headless /D0 --keys 0.5:! >/dev/null)
cmp "$tables/native/AMBER.TAB" "$tables/node/AMBER.TAB"
echo "web (a): AMBER.TAB $(sha256sum <"$tables/node/AMBER.TAB" | cut -c1-64) as native"
echo "web (b): the page in headless Chromium"
node tests/web/page_test.mjs
node tests/web/timing_test.mjs
