#!/bin/sh
# Builds and runs the whole test suite three times: a normal build, one with
# AddressSanitizer and UndefinedBehaviorSanitizer, and one whose extended
# arithmetic is the software type that other machines use. After the first,
# the Debian package is built, installed, run and removed, and the web build
# is tested in node and in headless Chromium (tests/web/run.sh), and the
# program built for aarch64, i686 and riscv64 gives the native golden runs
# under qemu-user (scripts/cross-test.sh). The first build's program also
# plays on PulseAudio and PipeWire servers started for it
# (scripts/sound-servers.sh) and is typed to in windows on X and Wayland
# (tests/window/real_input.sh). Last, each
# fuzz target of tests/fuzz runs for 45 seconds (scripts/fuzz.sh). The first
# two builds' suites run each benchmark once, briefly (the Benchmarks test).
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs="$(nproc)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")
# The show on real sound servers and typed to through X and Wayland (each
# a few minutes at most; each skips, saying so, what the machine lacks).
scripts/sound-servers.sh build
tests/window/real_input.sh build
scripts/package-test.sh
tests/web/run.sh
scripts/cross-test.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DODEMO_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
# The real-time tests measure rates against the host's clock, which the
# sanitizers' slowdown distorts; the other two builds run them.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs" -E '^(Buffers/)?RealTime')
cmake -S . -B build-soft -DCMAKE_BUILD_TYPE=RelWithDebInfo -DODEMO_SOFT_EXTENDED=ON -DODEMO_BENCH=OFF >/dev/null
cmake --build build-soft -j"$jobs"
(cd build-soft && ctest --output-on-failure -j"$jobs")
scripts/fuzz.sh 45
