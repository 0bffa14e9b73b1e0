#!/bin/sh
# Installs the Debian packages odemo needs, when any is missing.
# Usage: scripts/deps.sh [web|test]   ("web" adds what the web page's build
# needs, "test" that and what the test suite needs, the browser included)
set -e
pkgs="build-essential cmake pkg-config libsdl2-dev libadplug-dev libsoxr-dev libpng-dev libstb-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libx11-dev libxrender-dev libxext-dev libpulse-dev libwayland-dev"
web="emscripten node-acorn brotli"
if [ "$1" = web ]; then
  pkgs="$pkgs $web"
elif [ "$1" = test ]; then
  pkgs="$pkgs libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool $web chromium clang libclang-rt-14-dev
    pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber dbus-daemon weston ffmpeg
    lintian appstream"
fi
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
# node and npm may come from elsewhere than Debian (emscripten needs node).
if [ "$1" = web ] || [ "$1" = test ]; then
  command -v node >/dev/null 2>&1 || missing="$missing nodejs"
  if [ "$1" = test ]; then command -v npm >/dev/null 2>&1 || missing="$missing npm"; fi
fi
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing ||
    { $sudo apt-get update && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing; }
fi
# The cross compilers and the emulator of scripts/cross-test.sh. Without
# them the cross test skips its targets: a failed install is said, not fatal.
if [ "$1" = test ]; then
  cross="g++-aarch64-linux-gnu g++-i686-linux-gnu g++-riscv64-linux-gnu qemu-user"
  missing=""
  for p in $cross; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    echo "Installing:$missing"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing ||
      { $sudo apt-get update && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing; } ||
      echo "deps.sh: COULD NOT INSTALL$missing: scripts/cross-test.sh will skip what needs them" >&2
  fi
fi
# The web tests' node packages (puppeteer-core, which downloads no browser),
# as package-lock.json pins them.
if [ "$1" = test ]; then
  web_tests="$(dirname "$0")/../tests/web"
  [ -d "$web_tests/node_modules/puppeteer-core" ] ||
    (cd "$web_tests" && npm ci --no-audit --no-fund --silent)
fi
exit 0
