#!/usr/bin/env python3
"""Makes a stress set of fast motion from the tuning half's single-shot footage.

    scripts/study/make_motion_stress.py OUTDIR [--footage DIR] [-j N]

Three kinds of clip, every one from sources of the tuning half only
(make_real_clips.SINGLE) and written as NAME.mp4 and NAME.json in the
format score_real.py reads (family "whole", "cuts" or "jump", half "tune"):

- whole: each source from its first frame (at most 400 frames kept), as it
  is and sped up (every 2nd, 3rd or 4th frame kept), at two sizes and
  qualities; no edit, so every boundary is false;
- cuts: six pieces of different sources, all sped up alike, joined by hard
  cuts;
- jump: two pieces of one source with 10 to 60 source frames left out
  between them, as they are and sped up twice.

Frames are scaled to fill the clip's size and cropped (no bars: bars the
pieces share would make their cuts correlate). Encoded with libx264 at 25
frames a second. The same arguments make the same files. Without the
footage the builder exits 77.
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import footage_sets as fs  # noqa: E402

CAUSES = ("close-up-motion", "handheld-jolt", "crossing", "pan-zoom", "low-light")
SIZES = [(480, 270, 20), (320, 180, 32), (640, 360, 26)]  # width, height, crf


def sources():
    return fs.tune_sources(CAUSES)


def make(footage, out, name, pieces, size, family, src, grade=""):
    """pieces: (file, start, count, step): `count` frames, one every `step` from `start`; `grade`, filters
    applied to each piece after its scaling."""
    w, h, _ = size
    inputs = [a for f, *_ in pieces for a in ("-i", os.path.join(footage, f))]
    filters = [fs.piece_filter(i, start, count, step, w, h, grade) for i, (_, start, count, step) in enumerate(pieces)]
    truth, firsts = fs.cut_truth([(f, count, src[f][0]) for f, _, count, _ in pieces])
    used = [{"file": f, "start": start, "frames": count, "at": at, "step": step}
            for (f, start, count, step), at in zip(pieces, firsts)]
    fs.write_clip(out, name, inputs, fs.concat(filters, "out"), "out", size, family, truth, used)


def cut_pieces(rnd, src, step):
    """Six pieces of different sources in turn, each sped up by `step` where its source is long enough."""
    pieces, prev = [], None
    for _ in range(6):
        f = rnd.choice([x for x in src if x != prev])
        count = min(rnd.randint(20, 45), src[f][1])
        s = step if src[f][1] >= count * step else 1
        pieces.append((f, rnd.randint(0, max(0, src[f][1] - count * s - 1)), count, s))
        prev = f
    return pieces


def jump_pieces(rnd, f, total, step):
    """Two pieces of f (`total` frames) with 10 to 60 source frames left out between them, or None where f
    is too short."""
    gap = rnd.choice((10, 20, 30, 40, 60))
    n1, n2 = rnd.randint(25, 40), rnd.randint(25, 40)
    if (n1 + n2) * step + gap > total:
        n1 = n2 = max(15, (total - gap) // (2 * step) - 2)
    if (n1 + n2) * step + gap > total:
        return None
    s = rnd.randint(0, total - (n1 + n2) * step - gap)
    return [(f, s, n1, step), (f, s + n1 * step + gap, n2, step)]


def plan(src):
    jobs = []
    for f, (cause, total) in src.items():
        base = f.split(".")[0]
        for step in (1, 2, 3, 4):
            for k, size in enumerate(SIZES[:2] if step > 1 else SIZES[1:2]):
                jobs.append((f"tune_whole_{base}_x{step}_s{k}", [(f, 0, min(400, total // step), step)], size, "whole"))
    rnd = random.Random(16)
    names = list(src)
    for k in range(24):
        step = rnd.choice((1, 2, 3, 4))
        pieces = cut_pieces(rnd, src, step)
        jobs.append((f"tune_fmcuts_{k:02d}", pieces, SIZES[k % 3], "cuts"))
    for k, f in enumerate(names):
        for step in (1, 2):
            pieces = jump_pieces(rnd, f, src[f][1], step)
            if pieces is None:
                continue
            jobs.append((f"tune_fmjump_{f.split('.')[0]}_x{step}", pieces, SIZES[(k + step) % 3], "jump"))
    return jobs


def main():
    args = fs.arguments(__doc__)
    src = sources()
    fs.make_all(lambda j: make(args.footage, args.outdir, j[0], j[1], j[2], j[3], src), plan(src), args)


if __name__ == "__main__":
    main()
