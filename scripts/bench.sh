#!/usr/bin/env bash
# Builds the optimised tree and runs the benchmarks: ScdDetect per frame for
# each kernel variant beside memcpy, allocations per call, and detectors on
# 1, 2, 4, ... threads; then the Java paths against the native call. Extra
# arguments go to the native benchmark binary, e.g.
# --benchmark_filter=1920x1080.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "${JOBS:-$(nproc)}" >/dev/null

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p')"
build=build/release
$build/bench/scd_bench \
  --benchmark_repetitions=3 --benchmark_display_aggregates_only=true "$@"

echo
echo "== Java paths"
java -Djava.library.path=$build/bench -cp $build/java/scd.jar:$build/bench/scd-java-bench.jar \
  ScdJavaBench 500 21
