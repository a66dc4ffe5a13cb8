#!/usr/bin/env python3
"""Scores scdetect against the ground truth of the study's clips.

    scripts/study/score.py CLIPDIR [--scdetect PATH] [options] [-- extra scdetect options]

Runs `scdetect -q --format json -j N` once on every CLIPDIR/*.mp4 that has a
NAME.json beside it (make_clips.py writes both) and prints Markdown tables.

How each boundary (an entry of `cuts`) is judged, in this order:
  1. at the exact frame of a hard cut (kinds cut and cut1): a true cut;
  2. inside a fade's or a dissolve's span, frames first to last + 1: the one
     nearest the transition's frame is its hit, any other is a false
     boundary of cause "duplicate";
  3. at a flash frame (a flash may last several) or the frame after it:
     false, cause "flash";
  4. within 2 frames of a hard cut, or of a gradual transition's span:
     false, cause "cut-offset" or "near-transition";
  5. anything else is false, of the cause of the segment it falls in
     (still-noise, keyframes, slow-zoom, relight, pan, shake, ...).
Hard-cut precision counts every false boundary, of whatever cause, against
the true cuts; recall is true cuts over hard cuts. A fade or dissolve is
found when exactly one boundary lies inside its span.
"""
import argparse
import bisect
import concurrent.futures
import json
import math
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_TOOL = os.path.join(HERE, "..", "..", "build", "release", "cli", "scdetect")
# "transition": a gradual edit of another style, marked on real footage
# (a flash transition, a whip-blur into the next shot).
GRADUAL = ("fade", "dissolve", "transition")
# Segments where a boundary is never acceptable: nothing but the light, the
# noise, the encoder or a slow camera changed.
QUIET_CAUSES = ("still-noise", "keyframes", "slow-zoom", "relight")


# --- running the tool --------------------------------------------------------

class Tool:
    def __init__(self, path, jobs, extra):
        self.path, self.jobs, self.extra = path, jobs, extra
        help_text = subprocess.run([path, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True).stdout
        self.has = {opt: opt in help_text for opt in ("--raw-reports", "--stats", "--min-confidence",
                                                        "--keep-flashes", "--min-scene-len")}

    def raw_flag(self):
        return ["--raw-reports"] if self.has["--raw-reports"] else ["--keep-flashes"]

    def run(self, clips, options=()):
        """Results by clip name: the JSON object scdetect wrote for it."""
        cmd = [self.path, "-q", "--format", "json", "-j", str(self.jobs), *options, *self.extra,
               *[c.video for c in clips]]
        done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if done.returncode not in (0, 1) or not done.stdout.strip():
            sys.exit(f"score: {' '.join(cmd[:8])} ... failed ({done.returncode}): {done.stderr.strip()}")
        results = json.loads(done.stdout)
        by_name = {}
        for clip, result in zip(clips, results):
            if result.get("error"):
                sys.exit(f"score: {clip.video}: {result['error']}")
            by_name[clip.name] = result
        return by_name

    def run_with_stats(self, clips, options, workdir):
        """One run per clip, each writing its per-frame statistics; results and stats rows by clip."""
        def one(clip):
            stats = os.path.join(workdir, clip.name + ".csv")
            result = self.run([clip], [*options, "--stats", stats])[clip.name]
            with open(stats) as f:
                header = f.readline().strip().split(",")
                rows = {}
                for line in f:
                    cells = dict(zip(header, line.rstrip("\n").split(",")))
                    rows[int(cells["frame"])] = cells
            return clip.name, result, rows

        results, stats = {}, {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=self.jobs) as pool:
            for name, result, rows in pool.map(one, clips):
                results[name], stats[name] = result, rows
        return results, stats


# --- ground truth and judging --------------------------------------------------

class Clip:
    def __init__(self, directory, name):
        self.name = name
        with open(os.path.join(directory, name + ".json")) as f:
            self.truth = json.load(f)
        # A clip read in place (the real footage's own edits) names its file.
        self.video = self.truth.get("video") or os.path.join(directory, name + ".mp4")
        self.family = self.truth.get("family", "")
        self.segments = sorted(self.truth["segments"], key=lambda s: s["first"])
        self.segment_starts = [s["first"] for s in self.segments]

    def segment_at(self, frame):
        """The segment holding frame, or the last one that starts before it ({} if none)."""
        i = bisect.bisect_right(self.segment_starts, frame) - 1
        return self.segments[i] if i >= 0 else {}

    def cause_at(self, frame):
        seg = self.segment_at(frame)
        return seg["cause"] if seg and frame <= seg["last"] else "other"


def load_clips(directory):
    clips = [Clip(directory, f[:-5]) for f in sorted(os.listdir(directory)) if f.endswith(".json")]
    clips = [c for c in clips if os.path.exists(c.video)]
    if not clips:
        sys.exit(f"score: no clips (NAME.mp4 with NAME.json) in {directory}")
    return clips


def flash_frames(flash):
    """The frames a flash covers (a flash may last several frames)."""
    return range(flash["frame"], flash["frame"] + flash.get("length", 1))


def boundaries_of(result, min_confidence=None):
    """The boundary events of one result, optionally only those at or above a confidence."""
    out = []
    for b in result.get("cuts", []):
        conf = b.get("confidence")
        conf = float("nan") if conf is None else float(conf)
        if min_confidence is not None and not conf >= min_confidence:
            continue
        out.append({"frame": int(b["frame"]), "confidence": conf, "duration": b.get("duration"),
                    "kind": b.get("kind") or "cut", "span": (b.get("first_frame"), b.get("last_frame"))})
    return sorted(out, key=lambda b: b["frame"])


def judge(clip, boundaries):
    """Gives every boundary a verdict; returns them and, per transition, the boundaries it got.
    Boundaries inside a stretch the truth leaves open ("ignore": frames whose
    edit or motion even the eye cannot call) are left out."""
    ignore = clip.truth.get("ignore", [])
    boundaries = [b for b in boundaries if not any(r["first"] <= b["frame"] <= r["last"] for r in ignore)]
    transitions = clip.truth["transitions"]
    got = [[] for _ in transitions]
    hard = {t["frame"]: i for i, t in enumerate(transitions) if t["kind"] in ("cut", "cut1")}
    flashes = {k for f in clip.truth["flashes"] for k in flash_frames(f)}
    open_ = list(boundaries)
    for b in boundaries:
        i = hard.get(b["frame"])
        if i is not None and not got[i]:
            b["verdict"], b["transition"] = transitions[i]["kind"], i
            got[i].append(b)
            open_.remove(b)
    for i, t in enumerate(transitions):
        if t["kind"] not in GRADUAL:
            continue
        inside = [b for b in open_ if t["first"] <= b["frame"] <= t["last"] + 1]
        inside.sort(key=lambda b: (abs(b["frame"] - t["frame"]), b["frame"]))
        for k, b in enumerate(inside):
            b["verdict"] = t["kind"] if k == 0 else "duplicate"
            b["transition"] = i
            got[i].append(b)
            open_.remove(b)
    for b in open_:
        f = b["frame"]
        if f in flashes or f - 1 in flashes:
            b["verdict"] = "flash"
        elif any(abs(f - t["frame"]) <= 2 for t in transitions if t["kind"] in ("cut", "cut1")):
            b["verdict"] = "cut-offset"
        elif any(t["first"] - 2 <= f <= t["last"] + 3 for t in transitions if t["kind"] in GRADUAL):
            b["verdict"] = "near-transition"
        else:
            b["verdict"] = clip.cause_at(f)
    return boundaries, got


TRUE_VERDICTS = ("cut", "cut1", "fade", "dissolve", "transition")


def score(clips, results, min_confidence=None):
    """Counts over all clips (and per family) of what judge() found."""
    def empty():
        return {"hard": 0, "hard_found": 0, "cut": [0, 0], "cut1": [0, 0], "fade": [0, 0, 0, 0, 0],
                "dissolve": [0, 0, 0, 0, 0], "transition": [0, 0, 0, 0, 0], "false": {}, "flashes": 0, "flashes_told": 0,
                "kind_right": 0, "kind_total": 0, "frames": 0, "span": {}}
    total, families, verdicts = empty(), {}, []
    total["missed"] = []
    has_kind = any("kind" in b for r in results.values() for b in r.get("cuts", []))
    cause_frames = {}
    for clip in clips:
        result = results[clip.name]
        boundaries, got = judge(clip, boundaries_of(result, min_confidence))
        fam = families.setdefault(clip.family, empty())
        for s in clip.segments:
            cause_frames[s["cause"]] = cause_frames.get(s["cause"], 0) + s["last"] - s["first"] + 1
        told = {int(f["frame"]) for f in result.get("flashes", [])}
        for acc in (total, fam):
            acc["frames"] += clip.truth["frames"]
            for i, (t, g) in enumerate(zip(clip.truth["transitions"], got)):
                k = t["kind"]
                if k in ("cut", "cut1"):
                    acc["hard"] += 1
                    acc[k][0] += 1
                    if g:
                        acc["hard_found"] += 1
                        acc[k][1] += 1
                else:
                    acc[k][0] += 1
                    acc[k][1 if len(g) == 1 else 2 if not g else 3] += 1
                    acc[k][4] += len(g) == 1 and g[0]["frame"] == t["frame"]
                if (not g or (k in GRADUAL and len(g) > 1)) and acc is total:
                    before, after = clip.segment_at(t["first"] - 1), clip.segment_at(t["last"] + 1)
                    total["missed"].append([clip.name, k, t["frame"], f"{t['first']}-{t['last']}",
                                            f"{before.get('cause', '')} {before.get('content', '')}",
                                            f"{after.get('cause', '')} {after.get('content', '')}",
                                            " ".join(str(b["frame"]) for b in g) or "none"])
                if g and g[0]["span"][0] is not None:
                    span = acc["span"].setdefault(k, [0, 0, 0, 0])
                    first, last = g[0]["span"]
                    span[0] += 1
                    span[1] += (first, last) == (t["first"], t["last"])
                    span[2] += abs(first - t["first"])
                    span[3] += abs(last - t["last"])
                if g and has_kind:
                    acc["kind_total"] += 1
                    acc["kind_right"] += (g[0]["kind"] == ("cut" if k == "cut1" else k))
            for b in boundaries:
                if b["verdict"] not in TRUE_VERDICTS:
                    acc["false"][b["verdict"]] = acc["false"].get(b["verdict"], 0) + 1
            for f in clip.truth["flashes"]:
                acc["flashes"] += 1
                acc["flashes_told"] += any(k in told for k in [*flash_frames(f), f["frame"] + f.get("length", 1)])
        verdicts.extend((clip, b) for b in boundaries)
    total["cause_frames"] = cause_frames
    return total, families, verdicts


def ratios(acc):
    tp = acc["hard_found"]
    fp = sum(acc["false"].values())
    p = tp / (tp + fp) if tp + fp else 1.0
    r = tp / acc["hard"] if acc["hard"] else 1.0
    f1 = 2 * p * r / (p + r) if p + r else 0.0
    fade = acc["fade"][1] / acc["fade"][0] if acc["fade"][0] else 1.0
    dissolve = acc["dissolve"][1] / acc["dissolve"][0] if acc["dissolve"][0] else 1.0
    return p, r, f1, fade, dissolve


def quiet_false(acc):
    return sum(acc["false"].get(c, 0) for c in QUIET_CAUSES)


# --- reports -------------------------------------------------------------------

def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def pct(x):
    return f"{100 * x:.1f} %"


def summary_row(label, acc):
    p, r, f1, fade, dissolve = ratios(acc)
    return [label, f"{acc['hard_found']}/{acc['hard']}", f"{p:.3f}", f"{r:.3f}", f"{f1:.3f}",
            f"{acc['fade'][1]}/{acc['fade'][0]}", f"{acc['dissolve'][1]}/{acc['dissolve'][0]}",
            acc["false"].get("flash", 0), quiet_false(acc), sum(acc["false"].values())]


SUMMARY_HEADER = ["", "hard cuts found", "precision", "recall", "F1", "fades (exactly one)",
                  "dissolves (exactly one)", "false at flashes", "false in still/zoom/relight", "false, all"]


def print_report(total, families, verdicts):
    print(table(SUMMARY_HEADER, [summary_row(f, families[f]) for f in sorted(families)] +
                [summary_row("**all**", total)]))
    print()
    rows = [["cut (adjacent frames)", f"{total['cut'][1]}/{total['cut'][0]}"],
            ["cut1 (one blended frame)", f"{total['cut1'][1]}/{total['cut1'][0]}"]]
    for k in GRADUAL:
        n, one, none, several, exact = total[k]
        if not n and k == "transition":  # only real footage has them
            continue
        rows.append([f"{k}: exactly one / none / several", f"{one} / {none} / {several} of {n}"])
        rows.append([f"{k}: the one at the ground truth's frame", f"{exact} of {one}"])
    rows.append(["flashes listed as flashes", f"{total['flashes_told']}/{total['flashes']}"])
    for k, (n, exact, first_off, last_off) in sorted(total["span"].items()):
        rows.append([f"{k}: span first_frame..last_frame exact; mean frames off at first, last",
                     f"{exact} of {n}; {first_off / n:.2f}, {last_off / n:.2f}"])
    if total["kind_total"]:
        rows.append(["found transitions of the right kind", f"{total['kind_right']}/{total['kind_total']}"])
    print(table(["transitions", "count"], rows))
    print()
    causes = sorted(set(total["false"]) | set(total["cause_frames"]))
    rows = []
    for c in causes:
        n = total["false"].get(c, 0)
        frames = total["cause_frames"].get(c)
        rows.append([c, n, frames if frames else "", f"{1000 * n / frames:.1f}" if frames else ""])
    print(table(["false boundaries: cause", "count", "frames of that cause", "per 1000 frames"], rows))
    false = [[clip.name, b["frame"], b["kind"], f"{b['confidence']:.3f}", b["verdict"]]
             for clip, b in verdicts if b["verdict"] not in TRUE_VERDICTS]
    if 0 < len(false) <= 40:
        print()
        print(table(["false boundary: clip", "frame", "kind", "confidence", "cause"], false))
    if total["missed"]:
        print()
        print(table(["missed or split: clip", "kind", "frame", "span", "before", "after", "boundaries in span"],
                    total["missed"]))


def check(total):
    p, r, f1, fade, dissolve = ratios(total)
    demands = [("hard-cut recall 1.00", r >= 1.0, f"{r:.3f}"),
               ("hard-cut F1 >= 0.95", f1 >= 0.95, f"{f1:.3f}"),
               ("fades >= 95 %", fade >= 0.95, pct(fade)),
               ("dissolves >= 80 %", dissolve >= 0.80, pct(dissolve)),
               ("no boundary at a flash", total["false"].get("flash", 0) == 0, str(total["false"].get("flash", 0))),
               ("no boundary in still/noise/slow-zoom/relight segments", quiet_false(total) == 0,
                str(quiet_false(total)))]
    failed = [d for d in demands if not d[1]]
    for name, ok, value in demands:
        print(f"check: {'ok  ' if ok else 'FAIL'} {name}: {value}")
    return not failed


def quantiles(values):
    v = sorted(values)
    def q(p):
        return v[min(len(v) - 1, int(p * (len(v) - 1) + 0.5))]
    return [f"{v[0]:.3f}", f"{q(0.1):.3f}", f"{q(0.5):.3f}", f"{q(0.9):.3f}", f"{v[-1]:.3f}"]


def print_features(verdicts, stats):
    stat_columns = ["mean", "contrast", "change", "uniform", "similarity", "decision"]
    header = ["clip", "frame", "duration", "confidence", "verdict"] + (stat_columns if stats else [])
    rows = []
    for clip, b in verdicts:
        row = [clip.name, b["frame"], b["duration"], f"{b['confidence']:.3f}", b["verdict"]]
        if stats:
            cells = stats.get(clip.name, {}).get(b["frame"], {})
            row += [cells.get(c, "") for c in stat_columns]
        rows.append(row)
    print(table(header, rows))
    print()
    groups = {}
    for clip, b in verdicts:
        v = b["verdict"]
        if v == "duplicate":
            v = "duplicate in " + clip.truth["transitions"][b["transition"]]["kind"]
        groups.setdefault(v, []).append(b["confidence"])
    order = [v for v in TRUE_VERDICTS if v in groups] + sorted(v for v in groups if v not in TRUE_VERDICTS)
    print(table(["raw reports: verdict", "true?", "count", "min", "p10", "median", "p90", "max"],
                [[v, "yes" if v in TRUE_VERDICTS else "no", len(groups[v])] + quantiles(groups[v]) for v in order]))
    print()
    edges = [-math.inf, 0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, math.inf]
    def bin_label(i):
        lo, hi = edges[i], edges[i + 1]
        return f"< {hi:.1f}" if lo == -math.inf else f">= {lo:.1f}" if hi == math.inf else f"{lo:.1f} to {hi:.1f}"
    def counts(values):
        return [sum(1 for x in values if edges[i] <= x < edges[i + 1]) for i in range(len(edges) - 1)]
    true_conf = [x for v in TRUE_VERDICTS for x in groups.get(v, [])]
    false_conf = [x for v in groups if v not in TRUE_VERDICTS for x in groups[v]]
    hard_conf = groups.get("cut", []) + groups.get("cut1", [])
    if stats:
        decisions = {}
        for clip, b in verdicts:
            v = b["verdict"]
            d = stats.get(clip.name, {}).get(b["frame"], {}).get("decision", "") or "(none)"
            decisions.setdefault(v, {}).setdefault(d, 0)
            decisions[v][d] += 1
        names = sorted({d for per in decisions.values() for d in per})
        print(table(["raw reports: verdict"] + [f"analysis: {d}" for d in names],
                    [[v] + [decisions[v].get(d, 0) for d in names]
                     for v in [v for v in TRUE_VERDICTS if v in decisions] +
                     sorted(v for v in decisions if v not in TRUE_VERDICTS)]))
        print()
    tc, hc, fc = counts(true_conf), counts(hard_conf), counts(false_conf)
    print(table(["confidence", "true hard cuts", "all true", "false"],
                [[bin_label(i), hc[i], tc[i], fc[i]] for i in range(len(edges) - 1)]))


def print_sweep(values, run_at):
    rows = []
    for x in values:
        total, _, _ = run_at(x)
        rows.append(summary_row(f"{x:g}", total))
    print(table(["min confidence"] + SUMMARY_HEADER[1:], rows))


# --- main ----------------------------------------------------------------------

def main():
    argv = sys.argv[1:]
    extra = []
    if "--" in argv:
        i = argv.index("--")
        argv, extra = argv[:i], argv[i + 1:]
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("clipdir")
    parser.add_argument("--scdetect", default=DEFAULT_TOOL, help="the tool to score (default: the release build's)")
    parser.add_argument("-j", "--jobs", type=int, default=4)
    parser.add_argument("--raw-reports", action="store_true",
                        help="score the library's own reports (--raw-reports, or --keep-flashes where that is all)")
    parser.add_argument("--sweep-min-confidence", metavar="LIST",
                        help="comma-separated minimum confidences: one summary row each")
    parser.add_argument("--report-features", action="store_true",
                        help="every raw report with its confidence, verdict and per-frame statistics")
    parser.add_argument("--check", action="store_true", help="exit 1 unless the accuracy demands are met")
    args = parser.parse_args(argv)

    tool = Tool(args.scdetect, args.jobs, extra)
    clips = load_clips(args.clipdir)
    raw = args.raw_reports or args.report_features
    options = tool.raw_flag() if raw else []
    note = f"scdetect {' '.join(options + extra) or '(defaults)'} on {len(clips)} clips"

    if args.report_features:
        # The verdicts are the raw reports'; the statistics and decisions come
        # from the analysis run with the same extra options, so that each
        # report shows what the analysis made of it.
        results = tool.run(clips, options)
        stats = None
        if tool.has["--stats"]:
            with tempfile.TemporaryDirectory() as work:
                _, stats = tool.run_with_stats(clips, [], work)
        _, _, verdicts = score(clips, results)
        print(f"Raw reports, {note}" + (f"; statistics and decisions from scdetect {' '.join(extra)} --stats"
                                         if stats else " (this scdetect has no --stats)") + "\n")
        print_features(verdicts, stats)
        return 0

    if args.sweep_min_confidence:
        values = [float(x) for x in args.sweep_min_confidence.split(",") if x.strip()]
        if raw or not tool.has["--min-confidence"]:
            results = tool.run(clips, options)
            print(f"{note}; reports below the minimum dropped by the scorer\n")
            print_sweep(values, lambda x: score(clips, results, x))
        else:
            print(f"{note} --min-confidence X\n")
            print_sweep(values, lambda x: score(clips, tool.run(clips, ["--min-confidence", f"{x:g}"])))
        return 0

    results = tool.run(clips, options)
    total, families, verdicts = score(clips, results)
    print(f"{note}\n")
    print_report(total, families, verdicts)
    if args.check:
        print()
        return 0 if check(total) else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
