#!/usr/bin/env bash
# Makes examples/sample.mp4 from FFmpeg's generated test sources: four moving
# shots of 3 s each at 25 fps, joined by two hard cuts and one cut through a
# single blended frame, with one flash (a single bright frame) inside the
# second shot. The true cuts are listed in examples/sample_cuts.csv.
#
#   frames   0- 74  shot A: test pattern, scrolling
#   frames  75-149  shot B: fractal zoom; frame 110 is a flash (not a cut)
#   frame   150     the last frame of B blended half and half with C
#   frames 151-224  shot C: rotating colour gradients
#   frames 225-299  shot D: cellular automaton
set -euo pipefail
cd "$(dirname "$0")"
out=${1:-sample.mp4}

s=320x180
norm="setpts=PTS-STARTPTS,format=yuv420p,setsar=1"
ffmpeg -hide_banner -loglevel error -y -filter_complex "
testsrc2=size=$s:rate=25,trim=end_frame=75,$norm[a];
mandelbrot=size=$s:rate=25,trim=end_frame=76,$norm,split[b][bx];
[b]trim=end_frame=75[b0];
[bx]trim=start_frame=75,$norm[blast];
colorchart=rate=25:patch_size=40x40,scale=$s,scroll=horizontal=0.01,trim=end_frame=75,$norm,split[c][cx];
[cx]trim=end_frame=1[cfirst];
[c]trim=start_frame=1,$norm[c1];
[blast][cfirst]blend=all_mode=average,$norm[mix];
sierpinski=size=$s:rate=25:seed=5,trim=end_frame=75,$norm[d];
[a][b0][mix][c1][d]concat=n=5:v=1:a=0,
lutyuv=y='val/4+176':u='128+(val-128)/4':v='128+(val-128)/4':enable='eq(n,110)'[out]" \
  -map '[out]' -c:v libx264 -preset medium -crf 30 -threads 1 -g 100 -pix_fmt yuv420p \
  -fflags +bitexact -map_metadata -1 -movflags +faststart "$out"
