#!/usr/bin/env python3
"""Makes a set of fast zooms from the tuning half's single-shot footage.

    scripts/study/make_zoom_set.py OUTDIR [--footage DIR] [-j N]

Every clip is made from sources of the tuning half only (make_real_clips.SINGLE)
and written as NAME.mp4 and NAME.json in the format score_real.py reads
(half "tune"). Each piece is a run of source frames zoomed by ffmpeg's
zoompan: still at first, then zooming in or out by 1 to 15 % a frame over 5
to 40 frames (the zoom kept within 1 to 5 times), then still again; about the
centre or off it, with or without a pan of the centre. Families:

- zoom: one zoomed piece, no edit, so every boundary is false;
- cuts: four zoomed pieces of different sources joined by hard cuts, some
  cutting in the middle of a zoom (into it and out of it);
- jump: two pieces of one source with 10 to 40 source frames left out, the
  zoom going on across the jump cut.

At 320x180, 480x270 and 640x360 (x264 crf 32, 24, 20), 25 frames a second.
The same arguments make the same files. Without the footage it exits 77.
"""
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import footage_sets as fs  # noqa: E402
from make_real_clips import SINGLE  # noqa: E402

# Still and moving sources, camera on a stand and hand-held.
SOURCES = ["drone_coast_slow_pan.mp4", "street_cars_crossing.mp4", "stage_spotlight_dark.mp4",
           "face_closeup_expressions.mp4", "film_lowlight_suitup.mp4", "dashcam_highway.mp4",
           "kids_jumping_on_bed.mp4", "hands_cup_shuffle.mp4", "gym_crowd_handheld_jolts.mp4",
           "dragrace_pan_zoom.mp4", "lightbox_lights_on_off.mp4", "street_skater_foreground.mp4"]
# Bars a source carries, cropped before the zoom (a camera's zoom keeps
# them where they are; one made after them would fill them).
BARS = {"film_lowlight_suitup.mp4": "crop=854:356:0:62,"}
SIZES = [(320, 180, 32), (480, 270, 24), (640, 360, 20)]
MAX_ZOOM = 5.0


def zoom_plan(rnd, count):
    """A zoom over a piece of `count` frames: (start, length, rate, inward, cx, cy, pan)."""
    rate = rnd.choice((0.01, 0.02, 0.04, 0.06, 0.08, 0.10, 0.12, 0.15))
    longest = 1
    while longest < 40 and (1 + rate) ** (longest + 1) <= MAX_ZOOM:
        longest += 1
    length = min(count - 4, max(5, min(longest, rnd.randint(5, 40))))
    start = rnd.randint(2, max(2, count - length - 2))
    cx, cy = rnd.choice(((0.5, 0.5), (0.5, 0.5), (0.2, 0.3), (0.8, 0.7), (0.3, 0.8)))
    pan = rnd.choice((0.0, 0.0, 0.01, -0.015))
    return start, length, rate, rnd.random() < 0.5, cx, cy, pan


def zoompan(plan, w, h, offset=0):
    """The zoompan filter for a piece whose zoom is `plan`, its frame 0 being the plan's frame `offset`."""
    start, length, rate, inward, cx, cy, pan = plan
    k = f"clip(on+{offset}-({start})\\,0\\,{length})"
    z = f"pow({1 + rate}\\,{k})" if inward else f"pow({1 + rate}\\,{length}-{k})"
    x = f"clip({cx}+{pan}*{k}\\,0\\,1)*(iw-iw/zoom)"
    y = f"{cy}*(ih-ih/zoom)"
    return f"zoompan=z='{z}':x='{x}':y='{y}':d=1:s={w}x{h}:fps=25"


def make(footage, out, name, pieces, size, family):
    """pieces: (file, start, count, plan, offset)."""
    w, h, _ = size
    inputs = [a for f, *_ in pieces for a in ("-i", os.path.join(footage, f))]
    # Twice the clip's size before the zoom, so that its crops stay sharp.
    filters = [f"[{i}:v]select='gte(n\\,{start})*lt(n\\,{start + count})',setpts=N/25/TB,{BARS.get(f, '')}"
               f"scale={2 * w}:{2 * h}:force_original_aspect_ratio=increase,crop={2 * w}:{2 * h},setsar=1,"
               f"{zoompan(plan, w, h, offset)},setsar=1,format=yuv420p[v{i}]"
               for i, (f, start, count, plan, offset) in enumerate(pieces)]
    truth, firsts = fs.cut_truth([(f, count, "zoom") for f, _, count, _, _ in pieces])
    used = [{"file": f, "start": start, "frames": count, "at": at, "step": 1,
             "zoom": dict(zip(("start", "length", "rate", "inward", "cx", "cy", "pan"), plan)), "zoom_offset": offset}
            for (f, start, count, plan, offset), at in zip(pieces, firsts)]
    fs.write_clip(out, name, inputs, fs.concat(filters, "out"), "out", size, family, truth, used)


def plan_set():
    rnd = random.Random(1603)
    total = {f: SINGLE[f][2] for f in SOURCES}
    for f in SOURCES:
        assert SINGLE[f][0] == "tune", f
    jobs = []
    for k in range(60):
        f = SOURCES[k % len(SOURCES)]
        count = min(total[f], rnd.randint(60, 110))
        start = rnd.randint(0, total[f] - count)
        jobs.append((f"zoom_{k:02d}", [(f, start, count, zoom_plan(rnd, count), 0)], SIZES[k % 3], "zoom"))
    for k in range(16):
        pieces, prev = [], None
        for j in range(4):
            f = rnd.choice([s for s in SOURCES if s != prev])
            count = min(total[f], rnd.randint(25, 50))
            plan = zoom_plan(rnd, count)
            # Every other piece cuts in the middle of its zoom: out of it
            # (the zoom runs to the piece's end) or into it (from its start).
            if j % 2 == 1:
                length = plan[1]
                plan = (rnd.choice((count - length // 2, -length // 2)),) + plan[1:]
            pieces.append((f, rnd.randint(0, total[f] - count), count, plan, 0))
            prev = f
        jobs.append((f"zoomcuts_{k:02d}", pieces, SIZES[k % 3], "cuts"))
    for k in range(24):
        f = SOURCES[k % len(SOURCES)]
        gap = rnd.choice((10, 20, 30, 40))
        n1, n2 = rnd.randint(20, 35), rnd.randint(20, 35)
        s = rnd.randint(0, total[f] - n1 - n2 - gap)
        plan = zoom_plan(rnd, n1 + n2)
        # The zoom runs across the jump, at its pace in frames shown.
        plan = (n1 - plan[1] // 2,) + plan[1:]
        jobs.append((f"zoomjump_{k:02d}", [(f, s, n1, plan, 0), (f, s + n1 + gap, n2, plan, n1)],
                     SIZES[k % 3], "jump"))
    return jobs


def main():
    args = fs.arguments(__doc__)
    fs.make_all(lambda j: make(args.footage, args.outdir, *j), plan_set(), args)


if __name__ == "__main__":
    main()
