"""What the makers of the sets drawn from the tuning half's footage share:
their command line, the truth of pieces joined by hard cuts, the encoding
and the NAME.mp4 + NAME.json each clip is written as (the format
score_real.py reads)."""
import argparse
import concurrent.futures
import json
import os
import subprocess
import sys

from make_real_clips import DEFAULT_FOOTAGE, SINGLE


def tune_sources(causes):
    """The tuning half's single-shot sources of those causes: file -> (cause, frames)."""
    return {f: (cause, n) for f, (half, cause, n) in SINGLE.items() if half == "tune" and cause in causes}


def arguments(doc, more=None):
    """OUTDIR [--footage DIR] [-j N] (`more` adds options after OUTDIR), the
    output folder made; exits 77 without the footage."""
    ap = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    ap.add_argument("outdir")
    if more:
        more(ap)
    ap.add_argument("--footage", default=DEFAULT_FOOTAGE)
    ap.add_argument("-j", type=int, default=4)
    args = ap.parse_args()
    if not os.path.isdir(args.footage):
        print(f"no footage at {args.footage}", file=sys.stderr)
        sys.exit(77)
    os.makedirs(args.outdir, exist_ok=True)
    return args


def in_pool(fn, items, threads):
    """fn of each item on `threads` threads; the results in the items' order."""
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        yield from pool.map(fn, items)


def make_all(fn, jobs, args):
    for _ in in_pool(fn, jobs, args.j):
        pass
    print(f"{len(jobs)} clips in {args.outdir}")


def piece_filter(i, start, count, step, w, h, grade=""):
    """Input i's `count` frames, one every `step` from `start`, scaled to fill
    w x h and cropped (no bars: bars the pieces share would make their cuts
    correlate); `grade`, filters after the scaling."""
    return (f"[{i}:v]select='gte(n\\,{start})*lt(n\\,{start + count * step})*not(mod(n-{start}\\,{step}))',"
            f"setpts=N/25/TB,scale={w}:{h}:force_original_aspect_ratio=increase,crop={w}:{h},setsar=1,"
            f"{grade + ',' if grade else ''}format=yuv420p[v{i}]")


def concat(filters, label):
    """The graph of the pieces' filters, their outputs [v0], [v1], ... joined into [label]."""
    n = len(filters)
    return ";".join(filters) + ";" + "".join(f"[v{i}]" for i in range(n)) + f"concat=n={n}:v=1:a=0[{label}]"


def cut_truth(pieces):
    """The truth of pieces (file, frames, cause) joined by hard cuts, a jump
    cut where one source goes on; and each piece's first frame in the clip."""
    transitions, segments, firsts, at = [], [], [], 0
    for i, (f, count, cause) in enumerate(pieces):
        if i:
            t = {"kind": "cut", "frame": at, "first": at, "last": at}
            if pieces[i - 1][0] == f:
                t["jump"] = True
            transitions.append(t)
        segments.append({"first": at + (1 if i else 0), "last": at + count - 1 - (1 if i < len(pieces) - 1 else 0),
                         "cause": cause, "content": f})
        firsts.append(at)
        at += count
    return {"transitions": transitions, "segments": segments, "frames": at}, firsts


def write_clip(out, name, inputs, graph, label, size, family, truth, used, **more):
    """Encodes [label] of the graph as NAME.mp4 (x264 at 25 frames a second),
    checks its frame count and writes NAME.json; `more`, further truth."""
    w, h, crf = size
    video = os.path.join(out, name + ".mp4")
    subprocess.run(["ffmpeg", "-v", "error", "-y", *inputs, "-filter_complex", graph, "-map", f"[{label}]", "-an",
                    "-r", "25", "-c:v", "libx264", "-crf", str(crf), "-g", "250", "-pix_fmt", "yuv420p", video],
                   check=True)
    frames = int(subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", video],
                                capture_output=True, text=True, check=True).stdout.strip())
    at = truth["frames"]
    if frames != at:
        sys.exit(f"{name}: {frames} frames written, {at} meant")
    with open(os.path.join(out, name + ".json"), "w") as fh:
        json.dump({"transitions": truth["transitions"], "flashes": [], "segments": truth["segments"], "frames": at,
                   "width": w, "height": h, "rate": "25", "crf": crf, "keyint": 250, "family": family, "noise": 0,
                   "half": "tune", "sources": used, **more}, fh)
