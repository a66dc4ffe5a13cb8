#!/usr/bin/env python3
"""Makes a set of objects crossing the frame from the tuning half's footage.

    scripts/study/make_crossings.py OUTDIR [--footage DIR] [-j N]

Every clip is made of pieces of the tuning half's single-shot sources
(make_real_clips.SINGLE) and written as NAME.mp4 and NAME.json in the
format score_real.py reads (half "tune"). Over the joined pieces slide
foreground objects: a dark or a bright textured block, or a piece of
another tuning source, 20 to 80 % of the frame's width and 60 to 100 % of
its height, crossing in 2 to 15 frames (from outside one edge to outside
the other), or sliding in, resting and sliding out again. Families:

- cross: one piece (a still or a moving shot), three crossings, no edit, so
  every boundary is false;
- cuts: four pieces of different sources joined by hard cuts, with a
  crossing over one of the cuts (the object goes on over the new shot) and
  others inside the pieces;
- jump: two pieces of one source with 8 to 40 source frames left out, a
  crossing over the jump cut or beside it.

Three sizes and qualities; libx264 at 25 frames a second. The same
arguments make the same files. Without the footage the builder exits 77.
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import footage_sets as fs  # noqa: E402
from make_real_clips import SINGLE  # noqa: E402

SIZES = [(480, 270, 20), (320, 180, 30), (640, 360, 25)]  # width, height, crf
# Backgrounds that hold still (the camera fixed, little motion) and ones
# that move (the camera or the subject).
STILL = ["street_cars_crossing.mp4", "street_skater_foreground.mp4", "drone_coast_slow_pan.mp4",
         "stage_spotlight_dark.mp4", "hands_cup_shuffle.mp4", "lightbox_lights_on_off.mp4"]
MOVING = ["kids_jumping_on_bed.mp4", "dashcam_highway.mp4", "gym_crowd_handheld_jolts.mp4",
          "face_closeup_expressions.mp4", "film_lowlight_suitup.mp4", "dragrace_pan_zoom.mp4"]
CROSSING_FRAMES = (2, 3, 4, 6, 8, 11, 15)


def count(f):
    return SINGLE[f][2]


def crossing(rnd, at, w, h, src_names):
    """An object over frames at, at+1, ...: its look, size and path."""
    kind = rnd.choice(("dark", "bright", "footage"))
    fw = max(16, int(w * rnd.choice((0.2, 0.35, 0.5, 0.65, 0.8))) // 2 * 2)
    fh = max(16, int(h * rnd.choice((0.6, 0.8, 1.0))) // 2 * 2)
    c = {"at": at, "frames": rnd.choice(CROSSING_FRAMES), "kind": kind, "w": fw, "h": fh,
         "y": rnd.randint(0, h - fh), "rightwards": rnd.random() < 0.5,
         "rest": rnd.choice((0, 0, 6, 12))}
    if kind == "footage":
        f = rnd.choice(src_names)
        c["file"], c["start"] = f, rnd.randint(0, count(f) - 60)
    return c


def span(c):
    """Frames the object is seen on."""
    return c["frames"] + c["rest"] + (c["frames"] if c["rest"] else 0)


def path(c):
    """The overlay's x as an expression of the frame number n."""
    s, d, w = c["at"], c["frames"], c["w"]
    i = f"(n-{s})"
    if not c["rest"]:
        x = f"(-{w}+({i}+1)*(W+{w})/{d + 1})"  # from outside one edge to outside the other
        return x if c["rightwards"] else f"(W-{w}-{x})"
    # Slides in to rest at the edge it came from, stays, slides out again.
    r = c["rest"]
    x = f"if(lt({i},{d}),-{w}+({i}+1)*{w}/{d},if(lt({i},{d + r}),0,-({i}-{d + r}+1)*{w}/{d + 1}))"
    return x if c["rightwards"] else f"(W-{w}-({x}))"


def make(footage, out, name, pieces, crossings, size, family):
    """pieces: (file, start, count, step); crossings slide over the joined pieces."""
    w, h, _ = size
    inputs = [a for f, *_ in pieces for a in ("-i", os.path.join(footage, f))]
    filters = [fs.piece_filter(i, start, n, step, w, h) for i, (_, start, n, step) in enumerate(pieces)]
    truth, firsts = fs.cut_truth([(f, n, "crossing") for f, _, n, _ in pieces])
    at = truth["frames"]
    used = [{"file": f, "start": start, "frames": n, "at": first, "step": step}
            for (f, start, n, step), first in zip(pieces, firsts)]
    graph = fs.concat(filters, "m0")
    last = "m0"
    for k, c in enumerate(crossings):
        seen = span(c)
        if c["kind"] == "footage":
            inputs += ["-i", os.path.join(footage, c["file"])]
            j = len(inputs) // 2 - 1
            fg = (f"[{j}:v]trim=start_frame={c['start']}:end_frame={c['start'] + seen + 1},"
                  f"setpts=N/25/TB+{c['at']}/25/TB,scale={c['w']}:{c['h']},setsar=1,format=yuv420p[f{k}]")
            used.append({"file": c["file"], "start": c["start"], "frames": seen + 1, "at": c["at"], "step": 1,
                         "overlay": True})
        else:
            level = "0x282828" if c["kind"] == "dark" else "0xd8d8d8"
            fg = (f"color=c={level}:s={c['w']}x{c['h']}:r=25:d={(at + 1) / 25},noise=alls=60,format=yuv420p,"
                  f"setsar=1[f{k}]")
        filters_fg = f";{fg};[{last}][f{k}]overlay=x='{path(c)}':y={c['y']}:eof_action=pass:" \
                     f"enable='between(n\\,{c['at']}\\,{c['at'] + seen - 1})'[m{k + 1}]"
        graph += filters_fg
        last = f"m{k + 1}"
    fs.write_clip(out, name, inputs, graph, last, size, family, truth, used, crossings=crossings)


def plan():
    rnd = random.Random(1603)
    names = sorted(f for f, e in SINGLE.items() if e[0] == "tune")
    backs = STILL + MOVING
    jobs = []
    for k in range(24):
        size = SIZES[k % 3]
        f = backs[k % len(backs)]
        step = 1 if k < 12 else 2
        n = min(90, count(f) // step - 2)
        start = rnd.randint(0, count(f) - n * step - 1)
        cs = []
        at = rnd.randint(4, 10)
        while len(cs) < 3:
            c = crossing(rnd, at, size[0], size[1], [x for x in names if x != f])
            if at + span(c) + 4 > n:
                break
            cs.append(c)
            at += span(c) + rnd.randint(4, 12)
        jobs.append((f"tune_cross_{k:02d}", [(f, start, n, step)], cs, size, "cross"))
    for k in range(12):
        size = SIZES[k % 3]
        pieces, prev = [], None
        for _ in range(4):
            f = rnd.choice([x for x in backs if x != prev])
            n = rnd.randint(25, 40)
            pieces.append((f, rnd.randint(0, count(f) - n - 1), n, 1))
            prev = f
        cut = pieces[0][2] + pieces[1][2]
        c = crossing(rnd, 0, size[0], size[1], names)
        c["rest"] = 0
        c["at"] = cut - rnd.randint(0, c["frames"] - 1)  # the cut falls while it crosses
        cs = [c]
        inside = crossing(rnd, rnd.randint(3, 8), size[0], size[1], names)
        if span(inside) + inside["at"] + 2 < pieces[0][2]:
            cs.insert(0, inside)
        third = cut + pieces[2][2]
        inside = crossing(rnd, third + 3, size[0], size[1], names)
        if span(inside) + 5 < pieces[3][2]:
            cs.append(inside)
        jobs.append((f"tune_crosscuts_{k:02d}", pieces, cs, size, "cuts"))
    for k, f in enumerate(backs):
        size = SIZES[(k + 1) % 3]
        gap = rnd.choice((8, 12, 20, 30, 40))
        n1, n2 = rnd.randint(25, 40), rnd.randint(25, 40)
        if n1 + n2 + gap > count(f):
            continue
        s = rnd.randint(0, count(f) - n1 - n2 - gap - 1)
        c = crossing(rnd, 0, size[0], size[1], [x for x in names if x != f])
        c["rest"] = 0
        c["at"] = n1 - rnd.randint(0, c["frames"] - 1) if k % 2 == 0 else n1 + 3
        jobs.append((f"tune_crossjump_{f.split('.')[0]}", [(f, s, n1, 1), (f, s + n1 + gap, n2, 1)], [c], size,
                     "jump"))
    return jobs


def main():
    args = fs.arguments(__doc__)
    fs.make_all(lambda j: make(args.footage, args.outdir, *j), plan(), args)


if __name__ == "__main__":
    main()
