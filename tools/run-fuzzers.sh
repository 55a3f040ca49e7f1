#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build (make fuzz) at the same time, each for the given seconds,
# starting from its seed corpus in the tree. What a fuzzer finds stays in the build directory:
# new inputs in BUILD/fuzz/NAME/corpus, a crash as BUILD/fuzz/NAME/crash-* with its log.
# Fails when any fuzzer finds a crash, a leak or a broken check.
#   tools/run-fuzzers.sh BUILD SECONDS
set -euo pipefail
build=${1:?usage: run-fuzzers.sh BUILD SECONDS}
seconds=${2:?usage: run-fuzzers.sh BUILD SECONDS}
list="$build/fuzzers.txt"
[ -f "$list" ] || { echo "no fuzzers in $build: build it with -DQUILL_FUZZ=ON (make fuzz)" >&2; exit 1; }

names=()
pids=()
while read -r name seeds; do
  [ -n "$name" ] || continue
  work="$build/fuzz/$name"
  mkdir -p "$work/corpus"
  # -timeout: an input that takes seconds is a hang; -rss_limit_mb: one that eats memory.
  "$build/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" "$seeds" >"$work/log" 2>&1 &
  names+=("$name")
  pids+=($!)
done <"$list"

failed=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  log="$build/fuzz/$name/log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$name: ${runs:-?} inputs in ${seconds} s, no fault"
  else
    failed=1
    echo "$name: FAULT (log: $log)"
    tail -n 40 "$log" | sed 's/^/  /'
  fi
done
exit $failed
