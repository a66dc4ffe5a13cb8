#!/usr/bin/env bash
# Builds the optimised tree and runs the benchmarks: ScdDetect per frame for
# each kernel variant beside memcpy, allocations per call, and detectors on
# 1, 2, 4, ... threads; then the Java paths against the native call. Extra
# arguments go to the native benchmark binary, e.g.
# --benchmark_filter=1920x1080. Last, the command-line tool on a 1080p Y4M
# file against ffmpeg reading the same file and running its scdet filter.
# Then the Python package (bench/python_bench.py) against the C call, the
# tool and its own worker processes.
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
echo "== scdetect on a 1080p Y4M file from the page cache"
# A generated 20 s clip at 25 fps with two cuts, 1.5 GB, kept between runs.
clip=$build/bench-data/clip-1080p.y4m
frames=500
if [ ! -f "$clip" ]; then
  mkdir -p "$(dirname "$clip")"
  ffmpeg -v error -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=8" \
    -f lavfi -i "smptehdbars=size=1920x1080:rate=25:duration=6" \
    -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=6,hue=h=90" \
    -filter_complex "[0][1][2]concat=n=3:v=1,format=yuv420p" -frames:v $frames -f yuv4mpegpipe "$clip.part"
  mv "$clip.part" "$clip"
fi
cat "$clip" >/dev/null

# Median wall time of 7 runs, in seconds; the commands take turns.
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | sed -n 4p; }
# compare FRAMES BASE NAME=COMMAND...: each command's median time and its
# ratio to BASE's.
compare() {
  local frames=$1 base=$2; shift 2
  declare -A times=()
  local names=() entry
  for entry in "$@"; do names+=("${entry%%=*}"); done
  for _ in 1 2 3 4 5 6 7; do
    for entry in "$@"; do
      local start; start=$(date +%s%N)
      eval "${entry#*=}" >/dev/null
      times[${entry%%=*}]+="$(( $(date +%s%N) - start )) "
    done
  done
  printf '%-54s %8s %9s %10s\n' command seconds frames/s "x $base"
  local b; b=$(median "${times[$base]}")
  for entry in "$@"; do
    local ns; ns=$(median "${times[${entry%%=*}]}")
    local label=${entry#*=}
    label=${label//$build\/cli\//}
    label=${label//$build\/bench-data\//}
    awk -v l="$label" -v ns="$ns" -v f="$frames" -v base="$b" \
      'BEGIN { printf "%-54s %8.3f %9.0f %10.2f\n", l, ns / 1e9, f / (ns / 1e9), ns / base }'
  done
}
sc=$build/cli/scdetect
compare $frames scdetect \
  "scdetect=$sc --quiet $clip" \
  "raw=$sc --quiet --raw-reports $clip" \
  "read=ffmpeg -v error -i $clip -f null -" \
  "scdet=ffmpeg -v error -i $clip -vf scdet -f null -"

echo
echo "== scdetect on a 1080p H.264 file against decoding it alone"
h264=$build/bench-data/clip-1080p.mp4
if [ ! -f "$h264" ]; then
  ffmpeg -v error -i "$clip" -c:v libx264 -preset veryfast -crf 23 "$h264.part.mp4"
  mv "$h264.part.mp4" "$h264"
fi
compare $frames decode \
  "scdetect=$sc --quiet $h264" \
  "raw=$sc --quiet --raw-reports $h264" \
  "decode=ffmpeg -v error -i $h264 -f null -"

echo
echo "== Python package"
PYTHONPATH=$build/python /usr/bin/python3 bench/python_bench.py $build
