#!/bin/sh
# Builds the Debian package from a build folder (default build/) and checks
# it without touching the system's own odemo: lintian and appstreamcli judge
# it, then it is unpacked into a scratch root and the demo is run from there
# (as an ordinary user, whose frame-table cache goes to ~/.cache/odemo, and
# with a writable data folder, whose cache goes beside the data), with a
# video through its module. Only when no odemo package is installed (or one
# was removed, leaving nothing), and as root or with sudo, it is also
# installed, run, purged and checked gone.
# Usage: scripts/package-test.sh [BUILD-DIR]
set -e
cd "$(dirname "$0")/.."
build="${1:-build}"
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
deb="$(ls "$build"/odemo_*.deb | head -1)"
say() { echo "package test: $*"; }

# Debian's checker: no errors, no warnings (it says so when run as root).
lintian --fail-on error,warning "$deb" 2>&1 | grep -v "running with root privileges" || true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || { say "lintian finds faults"; exit 1; }
say "lintian: no errors or warnings"

tmp="$(mktemp -d)"
trap 'chmod -R u+w "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
root="$tmp/root"
dpkg-deb -x "$deb" "$root"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
for f in usr/bin/odemo usr/bin/odemo-data usr/share/man/man6/odemo.6.gz usr/share/man/man1/odemo-data.1.gz \
         usr/share/doc/odemo/copyright usr/share/doc/odemo/changelog.gz usr/share/applications/odemo.desktop \
         usr/share/icons/hicolor/16x16/apps/odemo.png usr/share/icons/hicolor/256x256/apps/odemo.png; do
  [ -f "$root/$f" ] || { say "$f is not in the package"; exit 1; }
done

show="--headless --time 12:00:00 /D1 /M4 /P1 --keys 2:!"
run="$tmp/run"
mkdir -m 777 "$run"
# An ordinary user, who cannot write the data folder: the cache goes home.
if [ "$(id -u)" -eq 0 ]; then
  as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
else
  as_user=""
  chmod a-w "$root/usr/share/odemo"
fi
(cd "$run" && $as_user env HOME="$run" XDG_CACHE_HOME= XDG_CONFIG_HOME= "$root/usr/bin/odemo" $show >/dev/null)
test "$(stat -c %s "$run/.cache/odemo/AMBER.TAB")" -eq 224000
test ! -e "$root/usr/share/odemo/AMBER.TAB"
chmod u+w "$root/usr/share/odemo"
# Whoever may write the data folder keeps the cache beside it.
(cd "$run" && env HOME="$run" XDG_CONFIG_HOME= "$root/usr/bin/odemo" $show >/dev/null)
test -f "$root/usr/share/odemo/AMBER.TAB"
# The video writer, a module of its own, is found where the package put it.
(cd "$run" && env HOME="$run" XDG_CONFIG_HOME= "$root/usr/bin/odemo" $show --video "$run/show.mp4" >/dev/null 2>&1)
test -s "$run/show.mp4"
say "$(basename "$deb") unpacked into a scratch root runs"

# Installed for real only where that replaces nothing of the user's.
if [ "$(id -u)" -eq 0 ]; then sudo=""; elif command -v sudo >/dev/null; then sudo="sudo"; else
  say "not installed: needs root or sudo"; exit 0
fi
# Not installed, or removed with nothing left but dpkg's note of it (rc).
status="$(dpkg-query -W -f='${db:Status-Abbrev}' odemo 2>/dev/null || true)"
case "$status" in
  ""|un*|rc*) ;;
  *) say "not installed: an odemo package is on this system (dpkg: $status), left as it is"; exit 0 ;;
esac
$sudo dpkg -i "$deb" >/dev/null
(cd "$run" && $sudo env XDG_CONFIG_HOME= /usr/bin/odemo $show >/dev/null)
test -f /usr/share/odemo/AMBER.TAB
$sudo dpkg -P odemo >/dev/null
for f in /usr/bin/odemo /usr/bin/odemo-data /usr/share/odemo /usr/lib/odemo /usr/share/man/man6/odemo.6.gz \
         /usr/share/applications/odemo.desktop /usr/share/doc/odemo; do
  if [ -e "$f" ]; then say "$f is left after removal"; exit 1; fi
done
case "$(dpkg-query -W -f='${db:Status-Abbrev}' odemo 2>/dev/null || true)" in
  ""|un*) ;;
  *) say "dpkg still lists odemo after the purge"; exit 1 ;;
esac
say "$(basename "$deb") installs, runs and is purged cleanly"
