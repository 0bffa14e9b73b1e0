#!/bin/sh
# Builds odemo and runs it in build/data/ (extra arguments go to odemo).
# build/ is the one build folder the test command uses too, configured alike,
# so either command after the other rebuilds only what changed; this one
# builds just the program, its video module and its data files.
set -e
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target odemo odemo-video songs picture_data
cd build/data
exec ../odemo "$@"
