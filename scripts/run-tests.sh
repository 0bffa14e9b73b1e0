#!/bin/sh
# Builds and runs the whole test suite three times: a normal build, one with
# AddressSanitizer and UndefinedBehaviorSanitizer, and one whose extended
# arithmetic is the software type that other machines use (built with
# clang). After the first, the Release build the README installs from is
# made and its Debian package checked (scripts/package-test.sh), the web
# build is tested in node and in headless Chromium (tests/web/run.sh), and the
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
# CI sets ODEMO_WERROR=ON: every build there stays free of warnings.
werror="-DODEMO_WERROR=${ODEMO_WERROR:-OFF}"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DODEMO_TESTS=ON "$werror" >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs")
# The show on real sound servers and typed to through X and Wayland (each
# a few minutes at most; each skips, saying so, what the machine lacks).
scripts/sound-servers.sh build
tests/window/real_input.sh build
# The build the README installs from, and the package made from it.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DODEMO_TESTS=OFF -DODEMO_BENCH=OFF "$werror" >/dev/null
cmake --build build-release -j"$jobs"
scripts/package-test.sh build-release
tests/web/run.sh
scripts/cross-test.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DODEMO_SANITIZE=ON "$werror" >/dev/null
cmake --build build-asan -j"$jobs"
# The real-time tests measure rates against the host's clock, which the
# sanitizers' slowdown distorts; the other two builds run them.
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j"$jobs" -E '^(Buffers/)?RealTime')
# Built with clang, so that both compilers' warnings are seen.
CC=clang CXX=clang++ cmake -S . -B build-soft -DCMAKE_BUILD_TYPE=RelWithDebInfo -DODEMO_SOFT_EXTENDED=ON \
  -DODEMO_BENCH=OFF "$werror" >/dev/null
cmake --build build-soft -j"$jobs"
(cd build-soft && ctest --output-on-failure -j"$jobs")
scripts/fuzz.sh 45
