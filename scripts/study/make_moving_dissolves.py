#!/usr/bin/env python3
"""Makes long dissolves between moving shots from the tuning half's footage.

    scripts/study/make_moving_dissolves.py OUTDIR [--set a|b|c] [--footage DIR] [-j N]

Ten clips a set, every piece from a source of the tuning half only
(make_real_clips.SINGLE), written as NAME.mp4 and NAME.json in the format
score.py and score_real.py read:

- dissolves (8 clips): five pieces of 20 to 35 frames of different
  sources, joined by dissolves of 6, 12, 24, 36, 48 and 60 frames in turn,
  at one of the study's frame rates;
- similar (2 clips): pairs of pieces of one source far apart (a place
  dissolving into a later framing of itself), each pair joined by a
  dissolve, the pairs by cuts.

The sets differ in their seeds (the clips' names), sizes and x264
qualities: a at 480x270 and 960x540, crf 22 and 33; b at 640x360 and
1280x720, crf 18 and 28; c (a check set, not tuned on) at 768x432 and
1024x576, crf 20 and 30. The same arguments make the same files. Without
the footage the builder exits 77.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import footage_sets as fs  # noqa: E402
import make_real_clips as real  # noqa: E402

LENGTHS = [6, 12, 24, 36, 48, 60]
SETS = {
    "a": {"prefix": "x", "sizes": [(480, 270), (960, 540)], "crfs": [22, 33]},
    "b": {"prefix": "y", "sizes": [(640, 360), (1280, 720)], "crfs": [18, 28]},
    "c": {"prefix": "z", "sizes": [(768, 432), (1024, 576)], "crfs": [20, 30]},
}
# Sources for like pictures, each with two of its frames far apart.
PAIRS = [("drone_coast_slow_pan.mp4", 100, 500), ("face_closeup_expressions.mp4", 50, 250),
         ("dashcam_highway.mp4", 20, 120), ("film_lowlight_suitup.mp4", 20, 120),
         ("gym_crowd_handheld_jolts.mp4", 10, 200), ("lightbox_lights_on_off.mp4", 100, 500)]


def clips(which, footage):
    """The set's clips, each with the plan make_real_clips.assemble takes."""
    s = SETS[which]
    counts = {n: e[2] for n, e in real.SINGLE.items()}
    made = []
    for i in range(8):
        name = f"{s['prefix']}d_{i:02d}"
        size, crf = s["sizes"][i % 2], s["crfs"][(i // 2) % 2]
        c = real.RealClip(name, "dissolves", "tune", size, real.RATES[i % len(real.RATES)], crf)
        p = real.Picker(footage, counts, "tune", f"extra{name}")
        plan = [(p.r.randint(20, 35), None)]
        for k in range(4):
            plan.append((p.r.randint(20, 35), ("dissolve", LENGTHS[(i * 4 + k) % 6])))
        made.append((c, p, plan))
    for i in range(2):
        name = f"{s['prefix']}s_{i:02d}"
        c = real.RealClip(name, "similar", "tune", s["sizes"][i % 2], "25", s["crfs"][i % 2])
        p = real.Picker(footage, counts, "tune", f"extra{name}")
        plan = []
        for k in range(3):
            src, first, second = PAIRS[(3 * i + k) % len(PAIRS)]
            plan.append((p.r.randint(25, 35), ("cut",) if k else None, src, first))
            plan.append((p.r.randint(25, 35), ("dissolve", LENGTHS[(i * 3 + k + 1) % 6]), src, second))
        made.append((c, p, plan))
    return made


def main():
    args = fs.arguments(__doc__, lambda ap: ap.add_argument("--set", dest="which", choices=sorted(SETS), default="a"))
    planned = clips(args.which, args.footage)
    for c, p, plan in planned:
        real.assemble(c, p, plan)
    for name in fs.in_pool(lambda c: real.make_one(c, args.outdir), [c for c, _, _ in planned], args.j):
        print(name, flush=True)


if __name__ == "__main__":
    main()
