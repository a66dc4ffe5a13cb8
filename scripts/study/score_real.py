#!/usr/bin/env python3
"""Scores scdetect on the real-footage study, per half.

    scripts/study/score_real.py CLIPDIR [--scdetect PATH] [-j N] [--half tune|hold] [--raw-reports] [--check]
                                [--json FILE] [-- scdetect options]

CLIPDIR is what make_real_clips.py wrote: joined clips (NAME.mp4 and
NAME.json) and the footage's own edits (NAME.json naming the file, read in
place). Every boundary is judged as score.py judges it (docs/ACCURACY.md,
"How the scorer judges"); flashes may last several frames, and a boundary
on any of them or on the frame after them is false, cause "flash". Per half
(tune, hold) it prints:

- the joined clips by family, then all of them, the clips with their own
  edits, and everything: hard cuts found at their exact frame, precision and recall
  (precision counts every false boundary), jump cuts found, dissolves with
  exactly one boundary inside their span by length (3-10, 11-24, 25-60
  frames), fades with exactly one, other gradual edits of the footage
  (flash and light-leak transitions, a wipe) with exactly one, flashes
  that drew a boundary, false boundaries and false boundaries per 2,500
  frames;
- precision on the clips with their own edits: boundaries that are a
  transition's hit over all boundaries, clip by clip;
- the false boundaries by cause (the cause of the piece they fall in) and
  each false boundary with the source file and frame it came from;
- every transition missed or split.

--check exits 1 unless the figures the analysis reaches today hold
(CHECKS below); it is the plumbing test of the suite, not the targets.
"""
import argparse
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import score  # noqa: E402
from score import table  # noqa: E402

BUCKETS = [(3, 10), (11, 24), (25, 60)]
PER = 2500  # false boundaries are given per this many frames


def hit_of(b):
    return b["verdict"] in score.TRUE_VERDICTS


def tally(clips, results):
    """Counts per group name: the clips' families, "all joined" and "own edits"."""
    def empty():
        return {"clips": 0, "frames": 0, "hard": 0, "hard_found": 0, "jump": 0, "jump_found": 0,
                "fade": [0, 0], "transition": [0, 0], "dissolve": {b: [0, 0] for b in BUCKETS}, "flashes": 0, "flash_hit": 0,
                "false": 0, "boundaries": 0, "true": 0}
    groups, falses, missed, per_clip = {}, [], [], []
    for clip in clips:
        boundaries, got = score.judge(clip, score.boundaries_of(results[clip.name]))
        own = clip.family == "own-edits"
        names = ["own edits", "all"] if own else [clip.family, "all joined", "all"]
        for acc in (groups.setdefault(n, empty()) for n in names):
            acc["clips"] += 1
            acc["frames"] += clip.truth["frames"]
            for t, g in zip(clip.truth["transitions"], got):
                k = t["kind"]
                if k in ("cut", "cut1"):
                    acc["hard"] += 1
                    acc["hard_found"] += bool(g)
                    if t.get("jump"):
                        acc["jump"] += 1
                        acc["jump_found"] += bool(g)
                elif k in ("fade", "transition"):
                    acc[k][0] += 1
                    acc[k][1] += len(g) == 1
                elif k == "dissolve":
                    n = t["last"] - t["first"] + 1
                    bucket = next((b for b in BUCKETS if b[0] <= n <= b[1]), BUCKETS[-1])
                    acc["dissolve"][bucket][0] += 1
                    acc["dissolve"][bucket][1] += len(g) == 1
            for f in clip.truth["flashes"]:
                acc["flashes"] += 1
                frames = set(score.flash_frames(f)) | {f["frame"] + f.get("length", 1)}
                acc["flash_hit"] += any(b["frame"] in frames for b in boundaries)
            acc["boundaries"] += len(boundaries)
            acc["true"] += sum(hit_of(b) for b in boundaries)
            acc["false"] += sum(not hit_of(b) for b in boundaries)
        if own:
            per_clip.append([clip.name, clip.truth["frames"], len(clip.truth["transitions"]), len(boundaries),
                             sum(hit_of(b) for b in boundaries), precision(sum(hit_of(b) for b in boundaries),
                                                                         len(boundaries))])
        for b in boundaries:
            if not hit_of(b):
                falses.append([clip.name, b["frame"], b["kind"], f"{b['confidence']:.3f}", b["verdict"],
                               source_of(clip, b["frame"])])
        for t, g in zip(clip.truth["transitions"], got):
            if not g or (t["kind"] in score.GRADUAL and len(g) > 1):
                missed.append([clip.name, t["kind"] + (" (jump)" if t.get("jump") else ""), t["frame"],
                               f"{t['first']}-{t['last']}", t["last"] - t["first"] + 1,
                               source_of(clip, t["first"] - 1), source_of(clip, t["last"] + 1),
                               " ".join(str(b["frame"]) for b in g) or "none"])
    return groups, falses, missed, per_clip


def source_of(clip, frame):
    """Where a frame of a joined clip came from: source file and its frame there."""
    for s in clip.truth.get("sources", []):
        if s["at"] <= frame < s["at"] + s["frames"]:
            return f"{s['file']} {s['start'] + frame - s['at']}"
    if clip.truth.get("video"):
        return f"{os.path.basename(clip.truth['video'])} {frame}"
    return ""


def precision(true, all_):
    return f"{true / all_:.3f}" if all_ else "-"


def row(label, acc):
    p = acc["hard_found"] / (acc["hard_found"] + acc["false"]) if acc["hard_found"] + acc["false"] else 1.0
    r = acc["hard_found"] / acc["hard"] if acc["hard"] else 1.0
    cells = [label, acc["clips"], acc["frames"], f"{acc['hard_found']}/{acc['hard']}", f"{p:.3f}", f"{r:.3f}",
             f"{acc['jump_found']}/{acc['jump']}"]
    cells += [f"{acc['dissolve'][b][1]}/{acc['dissolve'][b][0]}" for b in BUCKETS]
    cells += [f"{acc['fade'][1]}/{acc['fade'][0]}", f"{acc['transition'][1]}/{acc['transition'][0]}",
              f"{acc['flash_hit']}/{acc['flashes']}", acc["false"],
              f"{PER * acc['false'] / acc['frames']:.2f}" if acc["frames"] else "-"]
    return cells


HEADER = ["", "clips", "frames", "hard cuts at their frame", "precision", "recall", "jump cuts",
          "dissolves 3-10", "dissolves 11-24", "dissolves 25-60", "fades", "other gradual",
          "flashes with a boundary",
          "false", f"false per {PER} frames"]


def report(half, clips, results, dump=None):
    groups, falses, missed, per_clip = tally(clips, results)
    if dump is not None:
        dump[half] = {"groups": {g: dict(acc, dissolve={f"{a}-{b}": v for (a, b), v in acc["dissolve"].items()})
                                 for g, acc in groups.items()},
                      "false": [dict(zip(["clip", "frame", "kind", "confidence", "cause", "source"], f)) for f in falses],
                      "missed": [dict(zip(["clip", "kind", "frame", "span", "frames", "before", "after",
                                           "boundaries"], m)) for m in missed]}
    order = sorted(g for g in groups if g not in ("all joined", "own edits", "all"))
    rows = [row(g, groups[g]) for g in order]
    rows += [row(f"**{g}**", groups[g]) for g in ("all joined", "own edits", "all") if g in groups]
    print(f"### {half}\n")
    print(table(HEADER, rows))
    own = groups.get("own edits")
    if own:
        print()
        print(table(["own edits: clip", "frames", "edits", "boundaries", "true", "precision"],
                    per_clip + [["**all**", own["frames"], "", own["boundaries"], own["true"],
                                 precision(own["true"], own["boundaries"])]]))
    causes = {}
    for f in falses:
        causes[f[4]] = causes.get(f[4], 0) + 1
    frames = sum(c.truth["frames"] for c in clips)
    if causes:
        print()
        print(table(["false boundaries: cause", "count", f"per {PER} frames of the half"],
                    [[c, n, f"{PER * n / frames:.2f}"] for c, n in sorted(causes.items(), key=lambda x: -x[1])]))
        print()
        print(table(["false boundary: clip", "frame", "kind", "confidence", "cause", "source frame"], falses))
    if missed:
        print()
        print(table(["missed or split: clip", "kind", "frame", "span", "frames", "before (source frame)",
                     "after (source frame)", "boundaries in span"], missed))
    print()
    return groups


# Figures the analysis reaches today on the suite's clips (make_real_clips.py
# --smoke), kept by the suite so that a change that loses one shows; the
# study's targets are in docs/ACCURACY.md. Each is (what, group, test).
def cut_recall(acc):
    return acc["hard_found"] - acc["jump_found"] == acc["hard"] - acc["jump"]


CHECKS = [
    ("every hard cut but jump cuts at its frame, joined clips", "all joined", cut_recall),
    ("every hard cut but jump cuts at its frame, own edits", "own edits", cut_recall),
    ("precision 1.00 on the clips with their own edits", "own edits", lambda a: a["true"] == a["boundaries"]),
    ("fades: at least 3 of 4 found", "all joined", lambda a: 4 * a["fade"][1] >= 3 * a["fade"][0]),
]


def check(half, groups):
    ok = True
    for what, group, test in CHECKS:
        if group not in groups:
            continue
        good = test(groups[group])
        ok &= good
        print(f"check: {'ok  ' if good else 'FAIL'} {half}: {what}")
    return ok


def main():
    argv = sys.argv[1:]
    extra = []
    if "--" in argv:
        i = argv.index("--")
        argv, extra = argv[:i], argv[i + 1:]
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("clipdir")
    parser.add_argument("--scdetect", default=score.DEFAULT_TOOL)
    parser.add_argument("-j", "--jobs", type=int, default=4)
    parser.add_argument("--half", choices=["tune", "hold"], action="append")
    parser.add_argument("--raw-reports", action="store_true", help="score the library's own reports")
    parser.add_argument("--check", action="store_true", help="exit 1 unless the figures of CHECKS hold")
    parser.add_argument("--json", metavar="FILE", help="also write the counts, false boundaries and misses as JSON")
    args = parser.parse_args(argv)
    tool = score.Tool(args.scdetect, args.jobs, extra)
    clips = score.load_clips(args.clipdir)
    options = tool.raw_flag() if args.raw_reports else []
    results = tool.run(clips, options)
    print(f"scdetect {' '.join(options + extra) or '(defaults)'} on {len(clips)} clips\n")
    ok = True
    dump = {} if args.json else None
    for half in args.half or ["tune", "hold"]:
        mine = [c for c in clips if c.truth.get("half") == half]
        if mine:
            groups = report(half, mine, {c.name: results[c.name] for c in mine}, dump)
            if args.check:
                ok &= check(half, groups)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(dump, f, indent=1)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
