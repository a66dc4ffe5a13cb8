#!/usr/bin/env bash
# Generates the clips behind scdetect's flash rule and prints the rule's
# measure for each: flashes (a bright, a half-bright and a dark frame at
# 40, 80 and 120) over content moving at several speeds, and cuts through one
# blended frame (frame 60) between different shots. Needs a release build.
#   examples/flash_study.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/release}/cli/flash_ratios
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

s=320x180
norm="setpts=PTS-STARTPTS,format=yuv420p,setsar=1"
encode() { ffmpeg -hide_banner -loglevel error -y "$@" -c:v libx264 -crf 30 -preset veryfast -threads 1; }
bright="lutyuv=y='val/4+176':u='128+(val-128)/4':v='128+(val-128)/4'"
half="lutyuv=y='val/2+100'"
dark="lutyuv=y='val/4+16':u='128+(val-128)/4':v='128+(val-128)/4'"

flashes() {  # name source
    encode -filter_complex "$2,trim=end_frame=160,$norm,$bright:enable='eq(n,40)',$half:enable='eq(n,80)',$dark:enable='eq(n,120)'" \
        "$work/flash_$1.mp4"
    "$tool" "$work/flash_$1.mp4" 40 80 120
}
blend() {  # name shot-before shot-after
    encode -filter_complex "$2,trim=end_frame=61,$norm,split[x][xx];[x]trim=end_frame=60[x0];
[xx]trim=start_frame=60,$norm[xl];$3,trim=end_frame=60,$norm,split[y][yy];[yy]trim=end_frame=1[yf];
[y]trim=start_frame=1,$norm[y1];[xl][yf]blend=all_mode=average,$norm[m];[x0][m][y1]concat=n=3:v=1:a=0[o]" \
        -map '[o]' "$work/blend_$1.mp4"
    "$tool" "$work/blend_$1.mp4" 60
}

flashes fractal_zoom "mandelbrot=size=$s:rate=25"
flashes game_of_life "life=size=$s:rate=25:seed=3:ratio=0.3:mold=20"
flashes pan_3px "testsrc2=size=$s:rate=25,scroll=h=0.01:v=0.01"
flashes pan_6px "testsrc2=size=$s:rate=25,scroll=h=0.02:v=0.02"
flashes pan_13px "testsrc2=size=$s:rate=25,scroll=h=0.04:v=0.04"
blend pattern_to_pattern "testsrc2=size=$s:rate=25" "testsrc2=size=$s:rate=25,trim=start_frame=500,$norm,hflip"
blend pattern_to_chart "testsrc2=size=$s:rate=25" "colorchart=rate=25,scale=$s,scroll=h=0.01"
blend fractal_to_fractal "sierpinski=size=$s:rate=25:seed=5" "mandelbrot=size=$s:rate=25"
blend life_to_life "life=size=$s:rate=25:seed=3:ratio=0.3" "life=size=$s:rate=25:seed=9:ratio=0.5"
