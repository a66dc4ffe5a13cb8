#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the optimised build (with
# a valgrind memcheck of the unit tests), then the same tests under
# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, then each
# fuzz target for a bounded time (scripts/fuzz.sh; SCD_FUZZ_SECONDS, default
# 60 per target).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
for preset in release asan; do
  echo "== $preset" >&2
  # The whole suite: the memcheck tests must not be skipped for want of
  # valgrind.
  cmake --preset "$preset" -DSCD_REQUIRE_VALGRIND=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  # Why a test was skipped (tests/memcheck.sh says so on lines of its own).
  sed -n 's/^scd-skip: //p' "build/$preset/Testing/Temporary/LastTest.log" >&2
done
scripts/fuzz.sh
