#!/usr/bin/env python3
"""Looks at real footage frame by frame, for marking its edits by eye.

    scripts/study/footage_frames.py scan FILE [--top N]
    scripts/study/footage_frames.py sheet FILE FIRST LAST OUT.png [--step K] [--width W] [--columns C]
    scripts/study/footage_frames.py around FILE F1,F2,... OUT.png [--radius R] [--width W]

`scan` decodes FILE in decode order (FFmpeg's frame index n, every frame
passed through as decoded, none dropped or doubled for the rate) to a
64 x 36 grey grid and prints the frame count, then the N frames whose
grid differs most from the frame before (mean absolute difference in luma
levels, and that difference over the median of the 8 frames around it):
the candidates to look at. `--all` prints every frame's figures instead.

`sheet` writes a contact sheet of frames FIRST..LAST (every K-th with
--step) with each frame's index n drawn on it, to be looked at in an image
viewer. `around` writes one row per frame F: frames F-R..F+R, so that the
frames on either side of each candidate edit can be compared.
"""
import argparse
import statistics
import subprocess
import sys

GRID_W, GRID_H = 64, 36


def grey_frames(path):
    """Each decoded frame as a GRID_W x GRID_H grey grid, in decode order."""
    cmd = ["ffmpeg", "-hide_banner", "-loglevel", "fatal", "-threads", "1", "-i", path, "-map", "0:v:0",
           "-fps_mode", "passthrough", "-vf", f"scale={GRID_W}:{GRID_H}:flags=area,format=gray",
           "-f", "rawvideo", "-"]
    data = subprocess.run(cmd, stdout=subprocess.PIPE, check=True).stdout
    size = GRID_W * GRID_H
    return [data[i:i + size] for i in range(0, len(data) - size + 1, size)]


def scan(path):
    """Per frame: (index, mean luma, difference from the frame before, that over the local median)."""
    frames = grey_frames(path)
    diffs = [0.0] + [sum(abs(a - b) for a, b in zip(frames[i], frames[i - 1])) / len(frames[i])
                     for i in range(1, len(frames))]
    rows = []
    for i, f in enumerate(frames):
        around = [diffs[k] for k in range(max(1, i - 4), min(len(frames), i + 5)) if k != i]
        base = statistics.median(around) if around else 0.0
        rows.append((i, sum(f) / len(f), diffs[i], diffs[i] / max(base, 0.5)))
    return rows


def sheet(path, first, last, out, width, columns, step=1):
    n = (last - first) // step + 1
    rows = (n + columns - 1) // columns
    text = ("drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf:text='%{n}'"
            ":x=4:y=4:fontsize=h/7:fontcolor=yellow:box=1:boxcolor=black@0.7")
    # The number is drawn before the selection, so that it is the decoder's n.
    vf = (f"setpts=N,scale={width}:-2,{text},select='between(n,{first},{last})*not(mod(n-{first},{step}))',"
          f"tile={columns}x{rows}:padding=2:color=white")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", path, "-map", "0:v:0",
                    "-fps_mode", "passthrough", "-vf", vf, "-frames:v", "1", out], check=True)


def around(path, frames, out, radius, width):
    columns = 2 * radius + 1
    keep = "+".join(f"between(n,{f - radius},{f + radius})" for f in frames)
    text = ("drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf:text='%{n}'"
            ":x=4:y=4:fontsize=h/7:fontcolor=yellow:box=1:boxcolor=black@0.7")
    # Rows of frames overlapping candidates repeat no frame, so candidates
    # closer than a row apart share rows; the numbers say which frame is which.
    vf = (f"setpts=N,scale={width}:-2,{text},select='{keep}',"
          f"tile={columns}x{len(frames)}:padding=2:color=white")
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", path, "-map", "0:v:0",
                    "-fps_mode", "passthrough", "-vf", vf, "-frames:v", "1", out], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("scan")
    s.add_argument("file")
    s.add_argument("--top", type=int, default=25)
    s.add_argument("--all", action="store_true")
    t = sub.add_parser("sheet")
    t.add_argument("file")
    t.add_argument("first", type=int)
    t.add_argument("last", type=int)
    t.add_argument("out")
    t.add_argument("--step", type=int, default=1)
    t.add_argument("--width", type=int, default=200)
    t.add_argument("--columns", type=int, default=6)
    a = sub.add_parser("around")
    a.add_argument("file")
    a.add_argument("frames")
    a.add_argument("out")
    a.add_argument("--radius", type=int, default=3)
    a.add_argument("--width", type=int, default=130)
    args = parser.parse_args()
    if args.command == "around":
        around(args.file, [int(x) for x in args.frames.split(",")], args.out, args.radius, args.width)
        return 0
    if args.command == "sheet":
        sheet(args.file, args.first, args.last, args.out, args.width, args.columns, args.step)
        return 0
    rows = scan(args.file)
    print(f"{args.file}: {len(rows)} frames")
    if not args.all:
        rows = sorted(rows, key=lambda r: -r[2])[:args.top]
        rows.sort()
    print("frame  mean   diff  diff/local")
    for i, mean, diff, rel in rows:
        print(f"{i:5d} {mean:6.1f} {diff:6.1f} {rel:6.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
