#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`: clang, ASan + UBSan) and runs
# each for a bounded time, failing on the first finding.
#
#   scripts/fuzz.sh [-t SECONDS] [TARGET...]
#
# SECONDS per target defaults to $SCD_FUZZ_SECONDS or 60; TARGETs are the
# names under fuzz/corpus/ (all by default). Each target grows its working
# corpus in build/fuzz/corpus/TARGET, seeded from fuzz/corpus/TARGET, and
# writes what it finds to build/fuzz/findings/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${SCD_FUZZ_SECONDS:-60}
while getopts "t:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    *) echo "usage: $0 [-t SECONDS] [TARGET...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(( $(nproc) < 4 ? $(nproc) : 4 ))"

# ASan's default 256 MB quarantine of freed blocks more than doubles the
# fuzzers' resident size; a smaller one still catches use after free.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}

build=build/fuzz
status=0
for target in "${targets[@]}"; do
  bin=$build/fuzz/scd_fuzz_$target
  if [ ! -x "$bin" ] || [ ! -d "fuzz/corpus/$target" ]; then
    echo "fuzz: no target '$target'" >&2
    exit 2
  fi
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  log=$build/logs/$target.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  echo "== fuzz $target for ${seconds}s" >&2
  if "$bin" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: ${runs:-?} executions, no findings" >&2
  else
    echo "fuzz $target: FINDING (log $log, input in $findings/)" >&2
    grep -E 'ERROR: |property violated|runtime error|^ +#[0-9]+ |^SUMMARY|^artifact_prefix|Test unit written' \
      "$log" | head -25 >&2 || tail -40 "$log" >&2
    status=1
  fi
done
exit $status
