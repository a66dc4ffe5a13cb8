#!/usr/bin/env bash
# The command-line tool against what it competes with, on clips it makes
# once under build/release/bench-data (about 8 GB): ratios taken from
# medians of one run, the commands taking turns. Run by scripts/bench.sh
# after the release build, or alone:
#
#   scripts/bench_tool.sh [PART...]     PART: y4m floor pipe h264 images startup
#
# floor: on each Y4M clip, the parts of the tool's work each alone (the
# page mapping, the detector, the analysis; bench/tool_floor.cpp) beside the
# tool, scdet and cat, as CPU time and page faults in the same turns.
#
# BASELINE=path/to/another/scdetect adds a row for each of the tool's with
# that build, run in the same turns (a build before a change, say).
#
# Pinned with taskset: one core is BENCH_CPU (default 10), six are
# BENCH_CPUS (default 8-13). RUNS (default 7) turns in the warm state, COLD_RUNS
# (default 3) with the page cache dropped before every command, which needs
# root (echo 3 > /proc/sys/vm/drop_caches); without it the cold rows are
# skipped. Prints the machine's load before and after each table.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/release
data=$build/bench-data
sc=$build/cli/scdetect
one=${BENCH_CPU:-10}
six=${BENCH_CPUS:-8-13}
runs=${RUNS:-7}
cold_runs=${COLD_RUNS:-3}
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(y4m floor pipe h264 images startup)
mkdir -p "$data"
stats=$(mktemp)
trap 'rm -f "$stats"' EXIT

can_drop() { [ -w /proc/sys/vm/drop_caches ]; }
drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }
load() { echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"; }

# ns_since EPOCHREALTIME: nanoseconds since then.
ns_since() {
  local now=$EPOCHREALTIME
  echo $(( (${now%.*} - ${1%.*}) * 1000000000 + (10#${now#*.} - 10#${1#*.}) * 1000 ))
}

# median LIST: the middle of the numbers (the lower one of an even count).
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# compare STATE BASE NAME=COMMAND...: each command's median wall time,
# peak resident size and CPU time (user and system, of all its threads),
# and the ratios of both times to BASE's. On a loaded machine the CPU time
# varies less than the wall time, which also counts the waits for a core. STATE warm runs
# $runs turns; cold drops the page cache before each command, $cold_runs
# turns.
compare() {
  local state=$1 base=$2; shift 2
  local n=$runs
  if [ "$state" = cold ]; then
    if ! can_drop; then
      echo "(cold state skipped: dropping the page cache needs root)"
      return
    fi
    n=$cold_runs
  fi
  if [ "$n" -le 0 ]; then
    echo "($state state skipped: no turns asked for)"
    return
  fi
  declare -A times=() rss=() cpu=()
  local entry
  if [ -n "${BASELINE:-}" ]; then
    # Each row of the tool also with the other build, in the same turns.
    local rows=()
    for entry in "$@"; do
      rows+=("$entry")
      [[ ${entry#*=} == *"$sc "* && ${entry#*=} != *--fast* && ${entry#*=} != *SCDETECT_TEST_READING* ]] &&
        rows+=("base-${entry%%=*}=${entry#*=}") && rows[-1]=${rows[-1]//$sc /$BASELINE }
    done
    set -- "${rows[@]}"
  fi
  for ((turn = 0; turn < n; turn++)); do
    for entry in "$@"; do
      [ "$state" = cold ] && drop
      local start=$EPOCHREALTIME
      /usr/bin/time -f '%M %U %S' -o "$stats" bash -c "${entry#*=}" >/dev/null
      times[${entry%%=*}]+="$(ns_since "$start") "
      read -r kb user sys < <(tail -1 "$stats")
      rss[${entry%%=*}]+="$kb "
      cpu[${entry%%=*}]+="$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 }') "
    done
  done
  local b c; b=$(median "${times[$base]}"); c=$(median "${cpu[$base]}")
  printf '%-12s %-70s %9s %8s %8s %9s %8s\n' name "command ($state, median of $n)" seconds MB "x $base" "cpu s" "x $base"
  for entry in "$@"; do
    local name=${entry%%=*} label=${entry#*=}
    label=${label//$build\/cli\//}
    label=${label//$data\//}
    awk -v n="$name" -v l="$label" -v ns="$(median "${times[$name]}")" -v kb="$(median "${rss[$name]}")" -v base="$b" \
      -v ms="$(median "${cpu[$name]}")" -v cbase="$c" \
      'BEGIN { printf "%-12s %-70s %9.3f %8.0f %8.2f %9.3f %8.2f\n", n, l, ns / 1e9, kb / 1024, ns / base, ms / 1e3, ms / (cbase > 0 ? cbase : 1) }'
  done
}

# clip NAME SIZE FRAMES: a Y4M clip with two cuts, made once.
clip() {
  local path=$data/$1.y4m
  if [ ! -f "$path" ]; then
    local third=$(( $3 / 3 ))
    ffmpeg -v error -f lavfi -i "testsrc2=size=$2:rate=25,trim=end_frame=$third" \
      -f lavfi -i "smptehdbars=size=$2:rate=25,trim=end_frame=$third" \
      -f lavfi -i "testsrc2=size=$2:rate=25,hue=h=90" \
      -filter_complex "[0][1][2]concat=n=3:v=1,format=yuv420p" -frames:v "$3" -f yuv4mpegpipe "$path.part"
    mv "$path.part" "$path"
  fi
  echo "$path"
}

# h264 NAME Y4M: the clip in H.264 (x264 veryfast, CRF 23), made once.
h264() {
  local path=$data/$1.mp4
  if [ ! -f "$path" ]; then
    ffmpeg -v error -i "$2" -c:v libx264 -preset veryfast -crf 23 "$path.part.mp4"
    mv "$path.part.mp4" "$path"
  fi
  echo "$path"
}

y4m_1080=$(clip clip-1080p 1920x1080 500)
y4m_4k=$(clip clip-2160p 3840x2160 150)

for part in "${parts[@]}"; do
  case $part in
  y4m)
    for f in "$y4m_1080" "$y4m_4k"; do
      for state in warm cold; do
        echo; echo "== Y4M $(basename "$f"), one core, page cache $state; $(load)"
        cat "$f" >/dev/null
        compare $state scdetect \
          "scdetect=taskset -c $one $sc --quiet $f" \
          "by-offset=SCDETECT_TEST_READING=by-offset taskset -c $one $sc --quiet $f" \
          "raw=taskset -c $one $sc --quiet --raw-reports $f" \
          "cat=taskset -c $one cat $f" \
          "scdet=taskset -c $one ffmpeg -v error -threads 1 -i $f -vf scdet -f null -"
      done
    done
    ;;
  floor)
    if [ ! -x "$build/bench/tool_floor" ]; then
      echo; echo "(floor skipped: $build/bench/tool_floor is built with the benchmarks)"
      continue
    fi
    for f in "$y4m_1080" "$y4m_4k"; do
      echo; echo "== Y4M $(basename "$f"): the tool's parts alone, one core, page cache warm; $(load)"
      cat "$f" >/dev/null
      commands=("$sc --quiet $f" "ffmpeg -v error -threads 1 -i $f -vf scdet -f null -" "cat $f")
      [ -n "${BASELINE:-}" ] && commands+=("$BASELINE --quiet $f")
      taskset -c "$one" "$build/bench/tool_floor" "$f" "$runs" "${commands[@]}"
      echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
    done
    ;;
  pipe)
    for f in "$y4m_1080" "$y4m_4k"; do
      echo; echo "== Y4M $(basename "$f") through a pipe, one core each side, page cache warm; $(load)"
      cat "$f" >/dev/null
      compare warm cat \
        "scdetect=taskset -c $one cat $f | taskset -c $(( one + 1 )) $sc --quiet -" \
        "cat=taskset -c $one cat $f | taskset -c $(( one + 1 )) cat >/dev/null"
    done
    ;;
  h264)
    for f in "$y4m_1080" "$y4m_4k"; do
      mp4=$(h264 "$(basename "${f%.y4m}")" "$f")
      for cpus in "$one" "$six"; do
        echo; echo "== H.264 $(basename "$mp4") on cores $cpus against decoding alone; $(load)"
        cat "$mp4" >/dev/null
        compare warm decode \
          "scdetect=taskset -c $cpus $sc --quiet $mp4" \
          "raw=taskset -c $cpus $sc --quiet --raw-reports $mp4" \
          "fast=taskset -c $cpus $sc --quiet --fast $mp4" \
          "decode=taskset -c $cpus ffmpeg -v error -i $mp4 -f null -" \
          "ffast=taskset -c $cpus ffmpeg -v error -skip_loop_filter all -flags2 fast -i $mp4 -f null -" \
          "scdet=taskset -c $cpus ffmpeg -v error -i $mp4 -vf scdet -f null -"
      done
    done
    ;;
  images)
    # Twenty 2-second shots at 360p: 60 images at 3 a scene, 200 at 10;
    # the time of one image is the difference over the 140 more.
    f=$data/scenes-360p.y4m
    if [ ! -f "$f" ]; then
      inputs=() graph=""
      for i in $(seq 0 19); do
        case $((i % 3)) in
        0) src="testsrc2=size=640x360:rate=25:duration=2,hue=h=$((i * 17))" ;;
        1) src="smptehdbars=size=640x360:rate=25:duration=2" ;;
        2) src="mandelbrot=size=640x360:rate=25,trim=duration=2" ;;
        esac
        inputs+=(-f lavfi -i "$src")
        graph+="[$i]"
      done
      ffmpeg -v error "${inputs[@]}" -filter_complex "${graph}concat=n=20:v=1,format=yuv420p" \
        -f yuv4mpegpipe "$f.part"
      mv "$f.part" "$f"
    fi
    cat "$f" >/dev/null
    # Each image file and its directory are synced: on a disk that costs
    # what the disk takes, so the images also go to memory (tmpfs), where
    # what is left is the tool's own work.
    for where in disk memory; do
      if [ $where = disk ]; then out=$(mktemp -d); else
        [ -d /dev/shm ] && [ -w /dev/shm ] || continue
        out=$(mktemp -d /dev/shm/scdetect-bench.XXXXXX)
      fi
      echo; echo "== --images on $(basename "$f") (20 scenes) into $out ($where), one core, page cache warm; $(load)"
      for format in jpeg png; do
        compare warm n3 \
          "n3=rm -f $out/*; taskset -c $one $sc --quiet --images $out --image-format $format $f" \
          "n10=rm -f $out/*; taskset -c $one $sc --quiet --images $out --image-format $format --num-images 10 $f" \
          | tee "$stats.table"
        awk -v fmt=$format -v w=$where '$1 == "n3" { a = $(NF - 4); ca = $(NF - 1) }
          $1 == "n10" { b = $(NF - 4); cb = $(NF - 1) }
          $1 == "base-n3" { c = $(NF - 4); cc = $(NF - 1) } $1 == "base-n10" { d = $(NF - 4); cd = $(NF - 1) }
          END { printf "%s, %s: %.2f ms an image, %.2f ms of CPU (the 140 more of n10)", fmt, w,
                  (b - a) / 140 * 1000, (cb - ca) / 140 * 1000
                if (d > 0) printf "; the other build %.2f ms, %.2f ms of CPU", (d - c) / 140 * 1000, (cd - cc) / 140 * 1000
                print "" }' "$stats.table"
      done
      rm -rf "$out" "$stats.table"
    done
    ;;
  startup)
    f=$data/ten-frames.y4m
    [ -f "$f" ] || ffmpeg -v error -f lavfi -i testsrc2=size=640x360:rate=25 -frames:v 10 -pix_fmt yuv420p \
      -f yuv4mpegpipe "$f"
    echo; echo "== Start-up, one core, each command run directly 21 times in turn; $(load)"
    # No shell or time(1) around each run here: they cost as much as the run.
    declare -A took=()
    names=(y4m version true)
    [ -n "${BASELINE:-}" ] && names+=(base-y4m base-version)
    for _ in $(seq 21); do
      for name in "${names[@]}"; do
        case $name in
        y4m) cmd=("$sc" --quiet "$f") ;;
        version) cmd=("$sc" --version) ;;
        base-y4m) cmd=("$BASELINE" --quiet "$f") ;;
        base-version) cmd=("$BASELINE" --version) ;;
        true) cmd=(/bin/true) ;;
        esac
        start=$EPOCHREALTIME
        taskset -c "$one" "${cmd[@]}" >/dev/null
        took[$name]+="$(ns_since "$start") "
      done
    done
    for name in "${names[@]}"; do
      awk -v n="$name" -v ns="$(median "${took[$name]}")" 'BEGIN { printf "%-8s %7.1f ms\n", n, ns / 1e6 }'
    done
    ;;
  *) echo "unknown part $part" >&2; exit 2 ;;
  esac
done
