#!/bin/sh
# The show on other processors: the portable build (no host libraries)
# cross-built for each target with its toolchain file in cmake/toolchains/,
# and its golden runs under qemu-user, checked by the native build's
# golden-runs (so after a native build in build/, with its data files):
#   - every golden run gives the pinned digests of the native build;
#   - heard.wav, the resampler's floating-point output, is within one step
#     per sample of the same build's for this machine (build-portable/);
#   - AMBER.TAB, computed afresh, is the native one, byte for byte.
# Usage: scripts/cross-test.sh [TARGET...]   (default: aarch64 i686 riscv64)
# A target whose cross compiler or emulator is missing is skipped, loudly.
set -e
cd "$(dirname "$0")/.."
root="$PWD"
targets="${*:-aarch64 i686 riscv64}"
jobs="$(nproc)"
for t in $targets; do
  [ -f "cmake/toolchains/$t.cmake" ] || { echo "cross-test: no toolchain file cmake/toolchains/$t.cmake" >&2; exit 2; }
done

# What each target needs: its compiler and its emulator.
compiler() { sed -n 's/^set(ODEMO_CROSS_TRIPLE \(.*\))$/\1-g++/p' "cmake/toolchains/$1.cmake"; }
emulator() { sed -n 's/^set(ODEMO_CROSS_QEMU \(.*\))$/\1/p' "cmake/toolchains/$1.cmake"; }
ready=""
for t in $targets; do
  missing=""
  for tool in "$(compiler "$t")" "$(emulator "$t")"; do
    command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
  done
  if [ -n "$missing" ]; then
    echo "##############################################################"
    echo "cross-test: SKIPPED $t: not installed:$missing"
    echo "##############################################################"
  else
    ready="$ready $t"
  fi
done
[ -n "$ready" ] || exit 0

# The builds, side by side, the program only: the reference for this
# processor and each target, the cores shared among them.
start="$(date +%s)"
count=$(($(echo $ready | wc -w) + 1))
jobs=$(((jobs + count - 1) / count))
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
pids=""
for t in portable $ready; do
  if [ "$t" = portable ]; then toolchain=""; else toolchain="-DCMAKE_TOOLCHAIN_FILE=$root/cmake/toolchains/$t.cmake"; fi
  (cmake -S . -B "build-$t" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DODEMO_PORTABLE=ON $toolchain &&
    cmake --build "build-$t" -j"$jobs" --target odemo) >"$logs/$t" 2>&1 &
  pids="$pids $!"
done
failed=""
for p in $pids; do wait "$p" || failed=1; done
if [ -n "$failed" ]; then
  for t in portable $ready; do grep -q "Built target odemo$" "$logs/$t" || { echo "cross-test: the $t build failed:"; tail -30 "$logs/$t"; }; done
  exit 1
fi
echo "cross-test: built$ready in $(($(date +%s) - start)) s"

names="$(sed -n 's/^\([a-z][a-z0-9-]*\) .*/\1/p' tests/golden/runs.txt)"
tables="$(mktemp -d)"
trap 'rm -rf "$logs" "$tables"' EXIT
table() {  # $1: folder name, $2...: the program; AMBER.TAB computed there
  dir="$tables/$1"
  shift
  mkdir "$dir"
  cp build/data/AMBER.pal build/data/AMBER.IMG build/data/AMBER.TUN "$dir/"
  (cd "$dir" && timeout -s KILL 300 "$@" --headless /D0 --keys 0.5:! >/dev/null) || echo "cross-test: $* failed or hung" >&2
}
table native "$root/build/odemo"
status=0
# The portable build has no window: without --headless it says so and ends.
code=0
said="$(cd "$tables/native" && "$root/build-portable/odemo" /D0 </dev/null 2>&1)" || code=$?
if [ "$code" -eq 1 ] && echo "$said" | grep -q "this build has no window"; then
  echo "cross-test: the portable build without --headless: \"$(echo "$said" | grep "this build has no window")\" (exit 1)"
else
  echo "$said" | tail -3
  echo "cross-test: FAILED: the portable build without --headless ended with $code"
  status=1
fi
for t in $ready; do
  start="$(date +%s)"
  if build/tests/golden-runs --program "$root/build-$t/odemo-run" --heard "$root/build-portable/odemo" \
    --check $names 2>"$logs/$t.heard"; then
    echo "cross-test: $t: the golden runs ($(echo $names | wc -w)) give the native digests; heard.wav within one step"
  else
    cat "$logs/$t.heard"
    echo "cross-test: $t: FAILED: its golden runs differ from the native ones"
    status=1
  fi
  table "$t" "$root/build-$t/odemo-run"
  if cmp "$tables/native/AMBER.TAB" "$tables/$t/AMBER.TAB"; then
    echo "cross-test: $t: AMBER.TAB as native ($(($(date +%s) - start)) s)"
  else
    echo "cross-test: $t: FAILED: AMBER.TAB differs from the native one"
    status=1
  fi
done
exit $status
