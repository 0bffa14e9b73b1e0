#!/bin/sh
# Builds the Debian package from build/, installs it with dpkg, runs the
# installed demo from another folder (as an ordinary user, whose frame-table
# cache goes to ~/.cache/odemo, and as root, whose goes beside the data), and
# removes the package again, checking that nothing is left.
set -e
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then sudo=""; elif command -v sudo >/dev/null; then sudo="sudo"; else
  echo "package test skipped: needs root or sudo"; exit 0
fi
(cd build && cpack -G DEB >cpack.log 2>&1) || { cat build/cpack.log; exit 1; }
deb="$(ls build/odemo_*.deb | head -1)"
$sudo dpkg -i "$deb" >/dev/null
/usr/bin/odemo --version
tmp="$(mktemp -d)"
chmod 777 "$tmp"
show="--headless --time 12:00:00 /D1 /M4 /P1 --keys 2:!"
(cd "$tmp" && $sudo setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$tmp" XDG_CACHE_HOME= \
  /usr/bin/odemo $show >/dev/null)
test "$(stat -c %s "$tmp/.cache/odemo/AMBER.TAB")" -eq 224000
(cd "$tmp" && $sudo /usr/bin/odemo $show >/dev/null)
test -f /usr/share/odemo/AMBER.TAB
# The video writer, a module of its own, is found where the package put it.
(cd "$tmp" && $sudo /usr/bin/odemo $show --video "$tmp/show.mp4" >/dev/null 2>&1)
test -s "$tmp/show.mp4"
$sudo dpkg -r odemo >/dev/null
for f in /usr/bin/odemo /usr/bin/odemo-data /usr/share/odemo /usr/lib/odemo /usr/share/man/man6/odemo.6 \
         /usr/share/applications/odemo.desktop; do
  if [ -e "$f" ]; then echo "package test: $f is left after removal"; exit 1; fi
done
rm -rf "$tmp"
echo "package test: $(basename "$deb") installs, runs and removes cleanly"
