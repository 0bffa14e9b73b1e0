#!/bin/sh
# Installs the Debian packages odemo needs, when any is missing.
# Usage: scripts/deps.sh [test]   ("test" adds what the test suite needs)
set -e
pkgs="build-essential cmake pkg-config libsdl2-dev libadplug-dev libsoxr-dev libpng-dev libstb-dev"
if [ "$1" = test ]; then
  pkgs="$pkgs libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth"
fi
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing ||
  { $sudo apt-get update && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing; }
