#!/usr/bin/env python3
"""Makes a set of dim, noisy and smeared hand-held footage from the tuning half.

    scripts/study/make_lowlight_stress.py OUTDIR [--footage DIR] [-j N]

The tuning half's hand-held, close-up, crossing and dim sources
(make_real_clips.SINGLE, half "tune"), darkened with ffmpeg's eq filter,
given grain with its noise filter and, in the "smear" grade, each frame
averaged with the two before it (tmix: fast motion smears as in a long
exposure; the pieces are graded apart, so no cut is blended). Clips in the
format score_real.py reads, as make_motion_stress.py writes them:

- whole: each source in both grades, as it is and sped up 2 and 3 times;
  no edit, so every boundary is false;
- cuts: six graded pieces of different sources joined by hard cuts;
- jump: two graded pieces of one source with 10 to 60 source frames left
  out between them, as they are and sped up twice.

The same arguments make the same files (the noise filter's seed is fixed).
Without the footage the builder exits 77.
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from make_motion_stress import SIZES, cut_pieces, jump_pieces, make  # noqa: E402
import footage_sets as fs  # noqa: E402

CAUSES = ("close-up-motion", "handheld-jolt", "crossing", "low-light")
GRADES = {
    "dim": "eq=brightness=-0.12:contrast=0.55:gamma=0.8,noise=alls=14:allf=t:all_seed=16",
    "smear": "tmix=frames=3,eq=brightness=-0.12:contrast=0.55:gamma=0.8,noise=alls=14:allf=t:all_seed=16",
}


def sources():
    return fs.tune_sources(CAUSES)


def plan(src):
    jobs = []
    for f, (cause, total) in src.items():
        base = f.split(".")[0]
        for grade in GRADES:
            for step in (1, 2, 3):
                jobs.append((f"tune_llwhole_{base}_{grade}_x{step}", [(f, 0, min(300, total // step), step)],
                             SIZES[step % 2], "whole", grade))
    rnd = random.Random(1616)
    names = list(src)
    for k in range(16):
        step = rnd.choice((1, 2, 3))
        grade = ("dim", "smear")[k % 2]
        pieces = cut_pieces(rnd, src, step)
        jobs.append((f"tune_llcuts_{k:02d}", pieces, SIZES[k % 3], "cuts", grade))
    for k, f in enumerate(names):
        for step in (1, 2):
            pieces = jump_pieces(rnd, f, src[f][1], step)
            if pieces is None:
                continue
            grade = ("dim", "smear")[(k + step) % 2]
            jobs.append((f"tune_lljump_{f.split('.')[0]}_{grade}_x{step}", pieces, SIZES[(k + step) % 3], "jump",
                         grade))
    return jobs


def main():
    args = fs.arguments(__doc__)
    src = sources()
    fs.make_all(lambda j: make(args.footage, args.outdir, j[0], j[1], j[2], j[3], src, GRADES[j[4]]), plan(src), args)


if __name__ == "__main__":
    main()
