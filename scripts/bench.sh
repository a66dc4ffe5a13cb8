#!/usr/bin/env bash
# Builds the optimised tree and runs the benchmarks: ScdDetect per frame for
# each kernel variant beside memcpy, allocations per call, and detectors on
# 1, 2, 4, ... threads; then the Java paths against the native call. Extra
# arguments go to the native benchmark binary, e.g.
# --benchmark_filter=1920x1080. Then the command-line tool
# (scripts/bench_tool.sh: Y4M files in both page-cache states and through a
# pipe, H.264 on one and six cores, images, start-up). Then the Python
# package (bench/python_bench.py) against the C call, the tool and its own
# worker processes.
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
echo "== The scene analysis per frame beside the detector alone"
$build/bench/scd_analysis_bench --benchmark_repetitions=3 --benchmark_display_aggregates_only=true

echo
echo "== Java paths"
java -Djava.library.path=$build/bench -cp $build/java/scd.jar:$build/bench/scd-java-bench.jar \
  ScdJavaBench 500 21

echo
echo "== The command-line tool against ffmpeg, cat and decoding alone"
scripts/bench_tool.sh

echo
echo "== Python package"
PYTHONPATH=$build/python /usr/bin/python3 bench/python_bench.py $build
