#!/bin/sh
# Runs every benchmark of a build directory (the programs named *_bench in it) and prints what
# each measures. Usage: tools/run-benchmarks.sh [build directory]
set -eu
build=${1:-build}
if [ ! -d "$build" ]; then
  echo "run-benchmarks: no build directory $build" >&2
  exit 2
fi
status=0
found=0
for bench in "$build"/*_bench; do
  [ -x "$bench" ] || continue
  found=1
  echo "== $(basename "$bench")"
  "$bench" || status=1
done
if [ "$found" = 0 ]; then
  echo "run-benchmarks: no benchmarks in $build (configured with -DQUILL_BENCHMARKS=OFF?)" >&2
  exit 2
fi
exit $status
