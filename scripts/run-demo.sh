#!/bin/sh
# Builds odemo and runs it in build/data/ (extra arguments go to odemo).
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DODEMO_TESTS=OFF -DODEMO_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
cd build/data
exec ../odemo "$@"
