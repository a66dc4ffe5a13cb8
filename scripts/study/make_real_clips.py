#!/usr/bin/env python3
"""Makes the real-footage study's clips, each with its exact ground truth.

    scripts/study/make_real_clips.py OUTDIR [--footage DIR] [--half tune|hold] [--quick] [-j N] [--only NAME]

Two kinds of clip, both split by source file into a tuning half and a
held-out half (HALVES below; a clip only ever uses footage of one half):

- joined clips: pieces of the single-shot footage (no edit of their own),
  taken frame for frame (frame k of a piece is frame start + k of its
  source, decoded in order, whatever the source's rate), scaled to the
  clip's size and joined by hard cuts, jump cuts (a cut inside one source
  that skips frames), cross-dissolves of 3 to 60 frames, fades through
  black and flashes of 1 to 3 frames at full or partial strength, then
  encoded with libx264. The transitions are the generated study's
  (make_clips.py: the same filter arithmetic and the same NAME.json);
- the footage's own edits, marked by eye (real_edits.json beside this
  script): NAME.json only, whose "video" names the file in the footage
  directory, read in place.

Before a piece is used the builder checks, on a 64 x 36 grey grid of its
source, that no frame inside it differs from the one before by a step
(more than 12 luma levels and 8 times the median of the 8 frames around
it) unless the source's entry lists that frame as a known light change:
a hidden edit in a "single-shot" clip would otherwise become a false
boundary of the tool under study.

The footage defaults to ../shared/footage beside the checkout; without it
the builder exits 77. The same arguments make the same files.
"""
import argparse
import concurrent.futures
import json
import os
import random
import re
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import footage_frames  # noqa: E402
import make_clips  # noqa: E402
from make_clips import retime  # noqa: E402

DEFAULT_FOOTAGE = os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared", "footage"))
EDITS = os.path.join(HERE, "real_edits.json")

# Single-shot sources: the half each belongs to, what makes it hard (the
# segment cause its frames get) and its frame count (checked when a piece of
# it is used).
SINGLE = {
    # close-ups with sudden motion
    "face_closeup_headturns.mp4": ("tune", "close-up-motion", 183),
    "face_closeup_expressions.mp4": ("tune", "close-up-motion", 448),
    "hammer_closeup_fast.mp4": ("tune", "close-up-motion", 240),
    "hands_cup_shuffle.mp4": ("tune", "close-up-motion", 300),
    "face_closeup_grimaces.mp4": ("hold", "close-up-motion", 1008),
    "typing_hands_closeup.mp4": ("hold", "close-up-motion", 100),
    "kitten_play_closeup.mp4": ("hold", "close-up-motion", 149),
    # hand-held jolts, very fast camera and object motion
    "pillow_handheld_fast.mp4": ("tune", "handheld-jolt", 147),
    "teddy_handheld_fast.mp4": ("tune", "handheld-jolt", 141),
    "gym_crowd_handheld_jolts.mp4": ("tune", "handheld-jolt", 300),
    "phone_lowlight_kitchen.mp4": ("tune", "handheld-jolt", 300),
    "skateboard_handheld_tracking.mp4": ("hold", "handheld-jolt", 364),
    "batting_cage_handheld.mp4": ("hold", "handheld-jolt", 300),
    "whaleshark_water_handheld.mp4": ("hold", "handheld-jolt", 251),
    # objects and people crossing the frame, static camera
    "street_cars_crossing.mp4": ("tune", "crossing", 265),
    "street_skater_foreground.mp4": ("tune", "crossing", 100),
    "kids_jumping_on_bed.mp4": ("tune", "crossing", 200),
    "highway_traffic_320x240.avi": ("hold", "crossing", 1699),
    "plaza_pedestrians_crossing.mp4": ("hold", "crossing", 242),
    "crowd_overhead_static.mp4": ("hold", "crossing", 332),
    "football_juggling.mp4": ("hold", "crossing", 247),
    # pans, zooms, forward motion
    "dragrace_pan_zoom.mp4": ("tune", "pan-zoom", 217),
    "drone_coast_slow_pan.mp4": ("tune", "pan-zoom", 894),
    "film_lowlight_suitup.mp4": ("tune", "pan-zoom", 240),
    "dashcam_highway.mp4": ("tune", "pan-zoom", 221),
    "paraglider_launch_pan.mp4": ("hold", "pan-zoom", 80),
    "talk_stage_slow_zoom.mp4": ("hold", "pan-zoom", 393),
    "dog_skateboard_tracking.mp4": ("hold", "pan-zoom", 421),
    "tennis_broadcast_wide.mp4": ("hold", "pan-zoom", 123),
    # low light and noise, light changes
    "stage_spotlight_dark.mp4": ("tune", "low-light", 299),
    "lightbox_lights_on_off.mp4": ("tune", "light-change", 935),
    "indoor_dim_handheld.mp4": ("hold", "low-light", 460),
    "aquarium_dim_static.mp4": ("hold", "low-light", 227),
    "rifle_recoil_smoke.mp4": ("hold", "light-change", 217),
}
# Sources no wider than 4:3.
NARROW = {"face_closeup_headturns.mp4", "face_closeup_expressions.mp4", "face_closeup_grimaces.mp4",
          "pillow_handheld_fast.mp4", "teddy_handheld_fast.mp4", "phone_lowlight_kitchen.mp4",
          "dog_skateboard_tracking.mp4", "highway_traffic_320x240.avi"}
# Frames of a source that step by design (the light switched on and off).
KNOWN_STEPS = {"lightbox_lights_on_off.mp4": {25, 26, 675, 676}}

# The suite's test: a joined clip of cuts (with a jump cut) and one of fades
# from each half, and one clip with its own edits from each.
SMOKE = ["cuts_00", "fades_00", "own_cellist_reframe_cut", "own_baby_handheld_cut"]

# Pairs of (source, start frame) for dissolves between like pictures, per
# half, one clip a list.
SIMILAR = {
    "tune": [[(("drone_coast_slow_pan.mp4", 60), ("drone_coast_slow_pan.mp4", 600)),
              (("face_closeup_expressions.mp4", 20), ("face_closeup_expressions.mp4", 300)),
              (("pillow_handheld_fast.mp4", 10), ("teddy_handheld_fast.mp4", 40))],
             [(("dashcam_highway.mp4", 5), ("dashcam_highway.mp4", 150)),
              (("street_cars_crossing.mp4", 20), ("street_skater_foreground.mp4", 10)),
              (("film_lowlight_suitup.mp4", 5), ("film_lowlight_suitup.mp4", 150))]],
    "hold": [[(("face_closeup_grimaces.mp4", 100), ("face_closeup_grimaces.mp4", 700)),
              (("plaza_pedestrians_crossing.mp4", 20), ("crowd_overhead_static.mp4", 150)),
              (("talk_stage_slow_zoom.mp4", 10), ("talk_stage_slow_zoom.mp4", 300))],
             [(("dog_skateboard_tracking.mp4", 20), ("dog_skateboard_tracking.mp4", 300)),
              (("indoor_dim_handheld.mp4", 30), ("indoor_dim_handheld.mp4", 330)),
              (("skateboard_handheld_tracking.mp4", 10), ("skateboard_handheld_tracking.mp4", 250))]],
}

SIZES = [(320, 180), (480, 270), (640, 360), (960, 540), (1280, 720)]
RATES = ["24", "25", "30000/1001", "30", "50"]
CRFS = [18, 22, 26, 30, 33, 36]
DISSOLVES = [3, 4, 5, 6, 8, 10, 12, 16, 20, 24, 30, 36, 48, 60]
# Flashes: the strength of each frame, 1 the whole way to white.
FLASHES = [(1.0,), (0.6,), (0.3,), (1.0, 0.5), (0.6, 0.3), (1.0, 1.0, 0.5), (0.3, 0.3), (1.0, 0.6, 0.3)]


def flash_lut(strength):
    s = f"{strength:g}"
    return (f"lutyuv=y='val+(235-val)*{s}':u='128+(val-128)*(1-{s})':v='128+(val-128)*(1-{s})'")


class Piece:
    """n frames of a real source from frame `start`, as one shot of a clip."""

    def __init__(self, path, start, n, cause, treat=None):
        assert re.fullmatch(r"[\w./-]+", path), path  # no quoting needed inside the graph
        self.path, self.start, self.n = path, start, n
        self.content = os.path.basename(path)
        self.cause = treat[0] if treat else cause
        self.source_cause = cause  # what the frames outside a camera move show
        self.treat = treat

    def camera(self, w, h):
        """A camera move laid over the piece: the scaling and what follows it."""
        kind, at, d = self.treat[:3]
        ramp = f"clip((n-{at})/{d},0,1)"
        if kind == "whip-pan":
            # A view of half the picture's width sweeps across it in d frames,
            # easing in and out, blurred along the sweep.
            ease = f"({ramp})*({ramp})*(3-2*({ramp}))"
            x = f"(iw-ow)*{ease}" if self.treat[3] > 0 else f"(iw-ow)*(1-{ease})"
            return (f"scale={2 * w}:{h}:force_original_aspect_ratio=increase:flags=bicubic,"
                    f"crop={w}:{h}:x='{x}':y='(ih-oh)/2',"
                    f"dblur=angle=0:radius={max(2, w // 24)}:enable='between(n,{at},{at + d})'")
        scale = f"scale={w}:{h}:force_original_aspect_ratio=increase:flags=bicubic,crop={w}:{h}"
        if kind == "fast-zoom":
            # Into the middle by 2.5 x within d frames.
            zoom = f"1+1.5*clip((on-{at})/{d},0,1)"
            return f"{scale},zoompan=z='{zoom}':d=1:x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':s={w}x{h}"
        if kind == "foreground-cross":
            # Something dark and near (a passer-by, a car close to the lens)
            # crosses the whole frame in d frames: two thirds of the width,
            # soft at its sides, in from one side and out at the other.
            wide = 2 * w // 3
            x = f"W-(W+w)*clip((n-{at})/{d},0,1)" if self.treat[3] > 0 else f"(W+w)*clip((n-{at})/{d},0,1)-w"
            tag = f"fg{self.start}_{self.content.split('.')[0]}"
            return (f"{scale}[{tag}m];color=c=0x1c1814:s={wide}x{h},format=yuva420p,"
                    f"geq=lum='p(X,Y)':cb='p(X,Y)':cr='p(X,Y)':a='255*min(1,min(X,W-1-X)/(W/6))'[{tag}f];"
                    f"[{tag}m][{tag}f]overlay=x='{x}':y=0:eval=frame:shortest=1,format=yuv420p")
        if kind == "relight":
            # Auto exposure: up by 0.15 in d frames, back down 20 frames later.
            return (f"{scale},eq=eval=frame:brightness='0.15*{ramp}-0.15*clip((n-{at + 20})/{d},0,1)'")
        raise ValueError(kind)

    def chain(self, w, h, rate):
        # Frames are counted as decoded (trim counts frames, not time), then
        # scaled to cover the clip's frame and cropped to it. The source's
        # rate would stay the stream's nominal one (for some files 90000) and
        # make the encoder repeat frames: fps, over frames already at k / rate,
        # only sets it.
        look = (self.camera(w, h) if self.treat else
                f"scale={w}:{h}:force_original_aspect_ratio=increase:flags=bicubic,crop={w}:{h}")
        return (f"movie=filename={self.path},trim=start_frame={self.start}:end_frame={self.start + self.n},"
                f"setpts=PTS-STARTPTS,{look},{retime(rate)},fps={rate},format=yuv420p,setsar=1")


class Leader:
    """n black frames at the head of a clip, as a leader before the first shot."""

    def __init__(self, n):
        self.n, self.content, self.cause, self.source_cause = n, "black", "black-leader", "black-leader"
        self.start, self.treat, self.path = 0, None, None

    def chain(self, w, h, rate):
        return f"color=c=black:s={w}x{h}:r={rate},trim=end_frame={self.n},{retime(rate)},fps={rate},format=yuv420p,setsar=1"


class RealClip(make_clips.Clip):
    MIN_BODY = 2
    FLASH_MARGIN = 3

    def __init__(self, name, family, half, size, rate, crf, keyint=250):
        super().__init__(name, family, rate=rate, crf=crf, keyint=keyint, preset="veryfast" if size[0] >= 960
                         else "medium")
        self.half, self.dims = half, size
        self.jumps = []  # shots that start with a jump cut

    def size_of(self):
        return self.dims

    def shot(self, shot, join=("cut",)):
        if self.shots:
            self.joins.append(join)
        self.shots.append(shot)
        return self

    def flash_filter(self, frame, tone):
        filters = "".join(f",{flash_lut(s)}:enable='eq(n,{frame + k})'" for k, s in enumerate(tone))
        return filters, {"frame": frame, "tone": "white", "length": len(tone), "strength": list(tone)}

    def build(self):
        graph, truth = super().build()
        truth["half"] = self.half
        # Where each piece's first frame lands: a dissolve mixes it in from
        # its first frame, a cut or a fade's cut-in starts it at its frame.
        at = [0] + [t["first"] if t["kind"] == "dissolve" else t["frame"] for t in truth["transitions"]]
        truth["sources"] = [{"file": s.content, "start": s.start, "frames": s.n, "at": a}
                            for s, a in zip(self.shots, at)]
        # A camera move's cause holds for its frames only; the rest of the
        # shot keeps its source's.
        for shot, a in zip(self.shots, at):
            if shot.treat:
                kind, start, d = shot.treat[:3]
                first, last = a + start, a + start + d + (20 if kind == "relight" else 0)
                truth["segments"] = split_segments(truth["segments"], first, last, kind, shot.source_cause)
        return graph, truth


def split_segments(segments, first, last, cause, other):
    """Segments with frames first..last of cause `cause`; the other frames of
    the segments of that cause that they overlap get cause `other`."""
    out = []
    for seg in segments:
        if seg["last"] < first or seg["first"] > last or seg["cause"] != cause:
            out.append(seg)
            continue
        for a, b, c in ((seg["first"], first - 1, other), (max(first, seg["first"]), min(last, seg["last"]), cause),
                        (last + 1, seg["last"], other)):
            if a <= b:
                out.append(dict(seg, first=a, last=b, cause=c))
    return out


# --- checking the pieces -------------------------------------------------------

_steps = {}
_steps_lock = threading.Lock()


def steps_of(path):
    """Frames of a source that differ from the frame before by a step (a candidate edit)."""
    with _steps_lock:
        entry = _steps.setdefault(path, {"lock": threading.Lock()})
    with entry["lock"]:  # one scan of each source, several sources at once
        if "steps" not in entry:
            rows = footage_frames.scan(path)
            name = os.path.basename(path)
            if len(rows) != SINGLE[name][2]:
                raise RuntimeError(f"{name}: {len(rows)} frames, the table says {SINGLE[name][2]}")
            entry["steps"] = {i for i, _, diff, rel in rows if diff > 12 and rel > 8}
        return entry["steps"]


def check_piece(piece):
    known = KNOWN_STEPS.get(piece.content, set())
    inside = {f for f in steps_of(piece.path) if piece.start < f < piece.start + piece.n} - known
    if inside:
        raise RuntimeError(f"{piece.content} {piece.start}+{piece.n}: a step at frame(s) {sorted(inside)}")


# --- the clip sets ---------------------------------------------------------------

class Picker:
    """Draws pieces of one half's sources, each a window inside its source."""

    def __init__(self, footage, counts, half, seed):
        self.footage, self.counts = footage, counts
        self.names = sorted(n for n, entry in SINGLE.items() if entry[0] == half)
        self.r = random.Random(seed)
        self.last = None

    def piece(self, n, name=None, cause=None, start=None, treat=None):
        if name is None:
            fits = [s for s in self.names if self.counts[s] >= n + 4 and s != self.last]
            name = self.r.choice(fits)
        if start is None:
            start = self.r.randint(2, self.counts[name] - n - 2)
        self.last = name
        return Piece(os.path.join(self.footage, name), start, n, cause or SINGLE[name][1], treat)

    def hard(self, n, causes):
        fits = [s for s in self.names if SINGLE[s][1] in causes and self.counts[s] >= n + 4 and s != self.last]
        return self.piece(n, self.r.choice(fits))


def real_clips(footage, half, quick=False):
    counts = {name: entry[2] for name, entry in SINGLE.items()}
    clips = []

    def new(name, family, i, **kw):
        r = random.Random(f"{half}{name}")
        clip = RealClip(f"{half}_{name}", family, half, kw.get("size", SIZES[i % len(SIZES)]),
                        kw.get("rate", RATES[i % len(RATES)]), kw.get("crf", r.choice(CRFS)))
        return clip, Picker(footage, counts, half, f"{half}{name}")

    # Hard cuts between pieces, with one jump cut (the same source, 10 to 40
    # frames skipped) in each clip.
    for i in range(1 if quick else 4):
        c, p = new(f"cuts_{i:02d}", "cuts", i)
        jump_at = 2 + i % 3
        for k in range(7):
            n = p.r.randint(25, 70)
            if k == jump_at - 1:
                # Room after the piece for the jump and the next one.
                name = p.r.choice([s for s in p.names if counts[s] >= 250 and s != p.last])
                c.shot(p.piece(n, name, start=p.r.randint(2, counts[name] - 200)), ("cut",))
            elif k == jump_at:
                prev = c.shots[-1]
                c.shot(p.piece(n, prev.content, start=prev.start + prev.n + p.r.randint(10, 40)), ("cut",))
                c.jumps.append(len(c.shots) - 1)
            else:
                c.shot(p.piece(n), ("cut",))
        clips.append(c)
    # Cross-dissolves of 3 to 60 frames, and a cut.
    for i in range(1 if quick else 4):
        c, p = new(f"dissolves_{i:02d}", "dissolves", i + 1)
        plan = [(p.r.randint(20, 40), None)]
        for k in range(5):
            join = ("cut",) if k == 2 else ("dissolve", DISSOLVES[(i * 5 + k) % len(DISSOLVES)])
            plan.append((p.r.randint(20, 40), join))
        assemble(c, p, plan)
        clips.append(c)
    # Long dissolves, 24 frames (a second at 24 fps, editors' default) to 60.
    for i in range(0 if quick else 2):
        c, p = new(f"long_dissolves_{i:02d}", "dissolves", i + 3)
        plan = [(p.r.randint(20, 40), None)]
        for k in range(4):
            plan.append((p.r.randint(20, 40), ("dissolve", [24, 30, 36, 40, 48, 60][(i * 4 + k) % 6])))
        assemble(c, p, plan)
        clips.append(c)
    # Fades through black: out 3 to 20 frames, 1 to 12 black, in 0 to 20.
    for i in range(1 if quick else 3):
        c, p = new(f"fades_{i:02d}", "fades", i + 2)
        plan = [(p.r.randint(25, 50), None)]
        for k in range(4):
            join = ("fade", p.r.randint(3, 20), p.r.randint(1, 12), p.r.choice([0, 0, 4, 8, 12, 20]), "black")
            plan.append((p.r.randint(25, 50), join))
        assemble(c, p, plan)
        clips.append(c)
    # Flashes of 1 to 3 frames, at full and partial strength, inside shots.
    for i in range(1 if quick else 3):
        c, p = new(f"flashes_{i:02d}", "flashes", i + 3)
        for k in range(4):
            c.shot(p.piece(p.r.randint(60, 90)), ("cut",))
            c.flash(k, p.r.randint(10, 20), FLASHES[(i * 8 + 2 * k) % len(FLASHES)])
            c.flash(k, p.r.randint(32, 45), FLASHES[(i * 8 + 2 * k + 1) % len(FLASHES)])
        clips.append(c)
    # Shots of 2 to 10 frames between two transitions: a long shot, a short
    # one, a long one, and so on, every pair of transition kinds in turn.
    kinds = [("cut",), ("dissolve", 8), ("cut",), ("dissolve", 16), ("fade", 6, 2, 6, "black"), ("dissolve", 4)]
    for i in range(1 if quick else 3):
        c, p = new(f"short_{i:02d}", "short", i + 4)
        plan = [(p.r.randint(30, 50), None)]
        for k in range(6):
            plan.append((2 + (i * 6 + k) % 9, kinds[(i + k) % len(kinds)]))
            plan.append((p.r.randint(30, 50), kinds[(i + 2 * k + 1) % len(kinds)]))
        assemble(c, p, plan)
        clips.append(c)
    # Dissolves between shots of like brightness and colour: two stretches of
    # one source far apart, or two sources of the same kind of place.
    for i, pairs in enumerate(SIMILAR[half][:1] if quick else SIMILAR[half]):
        c, p = new(f"similar_{i:02d}", "similar", i + 2)
        plan = []
        for k, (a, b) in enumerate(pairs):
            length = [6, 12, 24, 48, 16, 36][(2 * i + k) % 6]
            plan.append((p.r.randint(25, 40), ("cut",) if k else None, *a))
            plan.append((p.r.randint(25, 40), ("dissolve", length), *b))
        assemble(c, p, plan)
        clips.append(c)
    # Camera moves laid over real pieces: whip pans, fast zooms, exposure steps.
    for i in range(1 if quick else 2):
        c, p = new(f"camera_{i:02d}", "camera", i)
        for k in range(5):
            kind = ["whip-pan", "fast-zoom", "relight", "whip-pan", "fast-zoom"][(k + i) % 5]
            n = p.r.randint(50, 70)
            treat = (kind, p.r.randint(15, 25), p.r.randint(6, 12), (-1) ** k)
            # A pan needs a picture wider than the clip's.
            name = p.r.choice([s for s in p.names if s not in NARROW and s != p.last]) if kind == "whip-pan" else None
            c.shot(p.piece(n, name, treat=treat), ("cut",))
        clips.append(c)
    # Something near the lens crossing the frame, inside shots of every kind.
    for i in range(0 if quick else 1):
        c, p = new(f"foreground_{i:02d}", "foreground", i + 1)
        for k in range(5):
            treat = ("foreground-cross", p.r.randint(15, 25), p.r.randint(5, 12), (-1) ** k)
            c.shot(p.piece(p.r.randint(50, 70), treat=treat), ("cut",))
        clips.append(c)
    # A black leader, then a cut into the first shot: the cut is a boundary.
    for i in range(0 if quick else 2):
        c, p = new(f"leader_{i:02d}", "leader", i + 2)
        c.shot(Leader([15, 3][i]))
        c.shot(p.piece(p.r.randint(40, 60)), ("cut",))
        c.shot(p.piece(p.r.randint(40, 60)), ("cut",))
        clips.append(c)
    # Long stretches of the hard cases inside shots, joined by cuts.
    for i in range(1 if quick else 4):
        c, p = new(f"motion_{i:02d}", "motion", i + 1)
        causes = [("close-up-motion",), ("handheld-jolt",), ("crossing", "pan-zoom"), ("close-up-motion",
                  "light-change", "low-light")][i]
        for k in range(4):
            c.shot(p.hard(p.r.randint(80, 140), causes), ("cut",))
        clips.append(c)
    return clips


def taken(join, side):
    """Frames a shot gives to the transition at its head or its tail (as make_clips counts them)."""
    if join is None or join[0] == "cut":
        return 0
    if join[0] == "dissolve":
        return join[1]
    return join[1] if side == "tail" else join[3]  # ("fade", out, flat, in, colour)


def assemble(clip, picker, plan):
    """Adds shots of plan [(frames of its own, join into it[, source, start])] with pieces long
    enough for their transitions."""
    for k, (body, join, *where) in enumerate(plan):
        after = plan[k + 1][1] if k + 1 < len(plan) else None
        clip.shot(picker.piece(taken(join, "head") + body + taken(after, "tail"), *where[:1], None, *where[1:]),
                  join or ("cut",))


def natural_clips(footage, half):
    """Ground truth files for the footage's own edits, the video read in place."""
    with open(EDITS) as f:
        edits = json.load(f)
    out = []
    for name, e in sorted(edits["clips"].items()):
        if e["half"] != half:
            continue
        truth = {k: e[k] for k in ("transitions", "flashes", "frames", "ignore") if k in e}
        truth["flashes"] = [dict(f) for f in e.get("flashes", [])]
        truth["segments"] = segments_between(e)
        truth.update(video=os.path.join(footage, e["file"]), family="own-edits", half=half)
        out.append((name, truth))
    return out


def segments_between(e):
    """The frames outside every transition, each with its cause (a note's, else "shot")."""
    segs, pos = [], 0
    for t in sorted(e["transitions"], key=lambda t: t["first"]):
        first = t["first"] if t["kind"] != "cut" else t["frame"]
        if first > pos:
            segs.append((pos, first - 1))
        pos = t["last"] + 1
    if pos < e["frames"]:
        segs.append((pos, e["frames"] - 1))
    notes = e.get("notes", [])
    out = []
    for a, b in segs:
        # Split a segment where notes mark what makes its frames hard.
        marks = sorted((n["first"], n["last"], n["cause"]) for n in notes if n["first"] <= b and n["last"] >= a)
        cur = a
        for nf, nl, cause in marks:
            nf, nl = max(nf, a), min(nl, b)
            if nf > cur:
                out.append({"first": cur, "last": nf - 1, "cause": "shot", "content": e["file"]})
            out.append({"first": nf, "last": nl, "cause": cause, "content": e["file"]})
            cur = nl + 1
        if cur <= b:
            out.append({"first": cur, "last": b, "cause": "shot", "content": e["file"]})
    return out


def make_one(clip, outdir):
    for s in clip.shots:
        if s.path:
            check_piece(s)
    clip.make(outdir)
    if clip.jumps:
        # A jump cut is a hard cut; mark it so that the scorer can count them apart.
        path = os.path.join(outdir, clip.name + ".json")
        with open(path) as f:
            truth = json.load(f)
        for k in clip.jumps:
            truth["transitions"][k - 1]["jump"] = True
        with open(path, "w") as f:
            json.dump(truth, f, indent=1)
            f.write("\n")
    return clip.name


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("outdir")
    parser.add_argument("--footage", default=DEFAULT_FOOTAGE, help="the real footage (default: %(default)s)")
    parser.add_argument("--half", choices=["tune", "hold"], action="append",
                        help="only this half (repeatable; default both)")
    parser.add_argument("--quick", action="store_true", help="one clip of each joined family per half")
    parser.add_argument("--smoke", action="store_true",
                        help="the few clips of the suite's test: " + ", ".join(SMOKE))
    parser.add_argument("--no-natural", action="store_true", help="leave out the footage's own edits")
    parser.add_argument("--natural-only", action="store_true", help="only the footage's own edits")
    parser.add_argument("-j", "--jobs", type=int, default=4)
    parser.add_argument("--only", action="append", help="make only this clip (repeatable)")
    parser.add_argument("--print-graph", metavar="NAME", help="print one clip's filter graph and exit")
    args = parser.parse_args()
    if not os.path.isdir(args.footage):
        print(f"make_real_clips: no footage at {args.footage}", file=sys.stderr)
        return 77
    if not make_clips.has_libx264():
        print("make_real_clips: ffmpeg with the libx264 encoder is needed", file=sys.stderr)
        return 77
    footage = os.path.abspath(args.footage)
    halves = args.half or ["tune", "hold"]
    clips = [] if args.smoke else [c for h in halves for c in real_clips(footage, h, args.quick)]
    if args.print_graph:
        print(next(c for c in clips if c.name == args.print_graph).build()[0])
        return 0
    if args.smoke:
        args.only = [f"{h}_{n}" for h in halves for n in SMOKE if not n.startswith("own_")] + \
            [n for n in SMOKE if n.startswith("own_")]
        clips = [c for h in halves for c in real_clips(footage, h, True)]
    if args.only:
        clips = [c for c in clips if c.name in args.only]
    if args.natural_only:
        clips = []
    os.makedirs(args.outdir, exist_ok=True)
    if not args.no_natural:
        for h in halves:
            for name, truth in natural_clips(footage, h):
                if args.only and name not in args.only:
                    continue
                with open(os.path.join(args.outdir, name + ".json"), "w") as f:
                    json.dump(truth, f, indent=1)
                    f.write("\n")
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for f in [pool.submit(make_one, c, args.outdir) for c in clips]:
            try:
                f.result()
            except Exception as e:  # report every clip that failed, then fail
                print(f"make_real_clips: {e}", file=sys.stderr)
                failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
