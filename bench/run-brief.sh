#!/bin/sh
# Runs every benchmark once, briefly, with a temporary folder of its own as
# TMPDIR, and fails when one crashes, reports an error or leaves a file.
# Usage: bench/run-brief.sh ODEMO_BENCH
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
TMPDIR="$tmp" ODEMO_BENCH_BRIEF=1 "$1" --benchmark_min_time=0.000001 || exit 1
left="$(ls -A "$tmp")"
if [ -n "$left" ]; then
  echo "left behind in TMPDIR: $left"
  exit 1
fi
