#!/usr/bin/env bash
# Runs every test binary of a build (BUILD/*_test) in one process each, twice: whole in its
# own order, then shuffled and repeated, so that a test passes only when it starts from the
# modules' resets rather than from what the one before it left. The second repetition also
# names any test that leaves a descriptor or a thread behind (tests/support/test_main.cpp).
# The shuffle's seed is fixed (TEST_SEED) and printed, so a failing order can be run again.
set -euo pipefail
build="${1:-build}"
seed="${TEST_SEED:-1221}"
seed=$((seed % 100000))  # GoogleTest takes seeds up to 99999

shopt -s nullglob
binaries=("$build"/*_test)
if [ ${#binaries[@]} -eq 0 ]; then
  echo "no test binaries in $build" >&2
  exit 1
fi

echo "Test binaries run whole, then shuffled with seed $seed and repeated twice"
failed=()
for binary in "${binaries[@]}"; do
  name="$(basename "$binary")"
  for flags in "" "--gtest_shuffle --gtest_random_seed=$seed --gtest_repeat=2"; do
    # shellcheck disable=SC2086
    if ! "$binary" $flags --gtest_brief=1 > "$build/$name.whole.log" 2>&1; then
      echo "FAILED: $binary $flags (log: $build/$name.whole.log)"
      grep -E '^\[  (FAILED|LEAKED)  \]' "$build/$name.whole.log" | sort -u || true
      failed+=("$name")
    else
      echo "passed: $name $flags"
    fi
  done
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "Failed run whole: ${failed[*]}" >&2
  exit 1
fi
