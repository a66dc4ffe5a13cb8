#!/usr/bin/env python3
"""Makes the accuracy study's clips, each with its exact ground truth.

    scripts/study/make_clips.py OUTDIR [--quick] [-j N] [--only NAME]

Every clip is one FFmpeg filter graph over generated sources: shots cut to
exact frame counts, joined by hard cuts, cuts through one blended frame,
cross-dissolves and fades, with flash frames laid over single frames, then
sensor-like noise and a lossy H.264 encode. Beside each NAME.mp4 the
generator writes NAME.json:

    transitions  [{kind: cut|cut1|dissolve|fade, frame, first, last}]
                 frame: first frame of the new shot (for a dissolve its
                 middle frame); first..last: the frames the transition
                 changed (a cut's first new frame; a fade's first darkened
                 frame to its last fade-in frame or its cut-in frame)
    flashes      [{frame, tone: bright|dark}]
    segments     [{first, last, cause}]  the shots' frames outside every
                 transition, labelled with what makes them hard
    frames, width, height, rate, crf, keyint, family

Python standard library and the ffmpeg command only; the same arguments
make the same files (one encoder thread, fixed seeds).
"""
import argparse
import concurrent.futures
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

SIZES = {"s": (320, 180), "m": (480, 270), "l": (640, 360), "hd": (1280, 720)}
BRIGHT = "lutyuv=y='val/4+176':u='128+(val-128)/4':v='128+(val-128)/4'"
DARK = "lutyuv=y='val/4+16':u='128+(val-128)/4':v='128+(val-128)/4'"
FLAT = {"black": "black", "grey": "0x808080", "white": "white"}
MANDELBROT_POINTS = [(-0.743643887037151, 0.13182590420533), (-0.1011, 0.9563), (-1.25066, 0.02012),
                     (-0.7453, 0.1127)]
MOVING = ["pattern", "fractal", "life", "cellauto", "gradients", "sierpinski", "chart"]
STILLS = ["pattern", "fractal", "bars", "gradients", "spectrum", "sierpinski", "chart"]


def source(name, w, h, rate, seed):
    """A filter chain that generates frames of `name` content at w x h."""
    s = f"{w}x{h}"
    if name == "pattern":
        flip = ["", ",hflip", ",vflip", ",hflip,vflip"][seed % 4]
        return f"testsrc2=size={s}:rate={rate},trim=start_frame={seed * 37 % 500}{flip}"
    if name == "fractal":
        x, y = MANDELBROT_POINTS[seed % len(MANDELBROT_POINTS)]
        return f"mandelbrot=size={s}:rate={rate}:maxiter=256:start_x={x}:start_y={y}"
    if name == "life":
        colours = ["life_color=0xE0C040:death_color=0x203050", "life_color=white:death_color=0x402010",
                   "life_color=0x60FF60:death_color=black"][seed % 3]
        # Past the first frames, where the random start dies off all at once.
        return (f"life=size={s}:rate={rate}:seed={seed}:ratio=0.3:mold=10:{colours}:mold_color=0x806080"
                f",trim=start_frame=40")
    if name == "cellauto":
        rule = [110, 30, 90, 150][seed % 4]
        return f"cellauto=size={s}:rate={rate}:rule={rule}:seed={seed}:start_full=1,lutrgb=r='val*0.8':b='255-val*0.6'"
    if name == "gradients":
        # Colours given: "random" ones would come from the system's entropy.
        palette = ["0x1030A0", "0xE0B020", "0x20A040", "0xC02040", "0xF0F0F0", "0x303030", "0x8040C0", "0x40C0C0"]
        colours = ":".join(f"c{k}={palette[(seed + 3 * k) % len(palette)]}" for k in range(4))
        return (f"gradients=size={s}:rate={rate}:seed={seed}:{colours}:nb_colors={2 + seed % 3}:speed=0.02"
                f":type={seed % 2}")
    if name == "sierpinski":
        return f"sierpinski=size={s}:rate={rate}:seed={seed}:jump={50 + seed % 50}:type={seed % 2}"
    if name == "chart":
        return f"colorchart=rate={rate}:patch_size=64x64:preset={['reference', 'skintones'][seed % 2]},scale={s},scroll=h=0.004"
    if name == "bars":
        kind = ["smptebars", "smptehdbars", "pal100bars"][seed % 3]
        return f"{kind}=size={s}:rate={rate}"
    if name == "spectrum":
        return f"colorspectrum=size={s}:rate={rate}:type={seed % 3}"
    raise ValueError(name)


def still(name, w, h, rate, seed):
    """One frame of `name`, grabbed a few frames in (so that fractals have zoomed, life has grown)."""
    grab = 5 + seed % 20
    return f"{source(name, w, h, rate, seed)},trim=start_frame={grab}:end_frame={grab + 1},setpts=PTS-STARTPTS"


def retime(rate):
    """Frame k of a piece at exactly k / rate in one time base, so that pieces
    mixed frame by frame meet at the same timestamps whatever the source's
    own time base."""
    return f"settb=AVTB,setpts=N/({rate})/TB"


class Shot:
    """n frames of one kind of content; `cause` labels what makes it hard."""

    def __init__(self, kind, n, content, seed, **params):
        self.kind, self.n, self.content, self.seed, self.params = kind, n, content, seed, params

    @property
    def cause(self):
        return self.params.get("cause", self.kind)

    def chain(self, w, h, rate):
        k, n, c, seed, p = self.kind, self.n, self.content, self.seed, self.params
        loop = f"loop=loop={n}:size=1,setpts=N/FRAME_RATE/TB"
        noise = f",noise=alls={p['noise']}:allf=t:all_seed={seed}" if p.get("noise") else ""
        if k == "motion":
            chain = source(c, w, h, rate, seed)
        elif k in ("still-noise", "keyframes"):
            chain = f"{still(c, w, h, rate, seed)},{loop}"
        elif k in ("slow-zoom", "fast-zoom"):
            step = p.get("zoom_step", 0.0015 if k == "slow-zoom" else 0.03)
            zoom = f"'min(1+{step}*on,2.5)'" if k == "slow-zoom" else f"'min(pow(1+{step},on),4)'"
            chain = (f"{still(c, w * 2, h * 2, rate, seed)},zoompan=z={zoom}:d={n}:s={w}x{h}:fps={rate}"
                     f":x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)'")
        elif k == "relight":
            base = source(c, w, h, rate, seed) if p.get("moving") else f"{still(c, w, h, rate, seed)},{loop}"
            if p.get("steps"):
                # Auto-exposure: up by `a` over `d` frames, later back down.
                a, d = p.get("amount", 0.12), p["steps"]
                bright = f"{a}*clip((n-{n // 4})/{d},0,1)-{a}*clip((n-{n * 5 // 8})/{d},0,1)"
                chain = f"{base},eq=eval=frame:brightness='{bright}'"
            else:
                period = p.get("period", 60)
                chain = (f"{base},eq=eval=frame:brightness='0.1*sin(2*PI*n/{period})'"
                         f":contrast='1+0.25*sin(2*PI*n/{period * 3 // 2})'")
        elif k == "pan":
            speed = p.get("speed", 8)
            big_w = (w + speed * n + 3) // 2 * 2
            inner = source(c, big_w, h, rate, seed) if p.get("moving") else f"{still(c, big_w, h, rate, seed)},{loop}"
            chain = f"{inner},crop={w}:{h}:x='n*{speed}':y=0"
        elif k == "shake":
            a = p.get("amplitude", 10)
            inner = source(c, w + 2 * a, h + 2 * a, rate, seed)
            chain = (f"{inner},crop={w}:{h}:x='{a}+{a}*sin(n*1.9+{seed})*cos(n*0.73)'"
                     f":y='{a}+{a}*sin(n*2.3+{seed})'")
        elif k == "low-contrast":
            base = source(c, w, h, rate, seed) if p.get("moving", True) else f"{still(c, w, h, rate, seed)},{loop}"
            level, div = p.get("level", 128), p.get("div", 5)
            chain = (f"{base},lutyuv=y='{level}+(val-128)/{div}':u='128+(val-128)/{div}'"
                     f":v='128+(val-128)/{div}'")
            noise = f",noise=alls={p.get('noise', 3)}:allf=t:all_seed={seed}"
        else:
            raise ValueError(k)
        return f"{chain},trim=end_frame={n},{retime(rate)}{noise},format=yuv420p,setsar=1"


class Clip:
    # Frames a shot keeps outside its transitions, and a flash's distance from
    # its shot's ends.
    MIN_BODY = 20
    FLASH_MARGIN = 8

    def __init__(self, name, family, size="s", rate="25", crf=28, keyint=250, noise=0, preset="medium",
                 leader=None):
        self.name, self.family, self.size, self.rate = name, family, size, rate
        self.leader = leader  # (colour, frames): flat frames the first shot cuts in from
        self.crf, self.keyint, self.noise, self.preset = crf, keyint, noise, preset
        self.shots, self.joins, self.flashes = [], [], []  # joins[i] joins shots[i] and shots[i + 1]

    def shot(self, shot, join=("cut",)):
        # A transition between two shots of the same content could change nothing.
        assert not self.shots or self.shots[-1].content != shot.content, (self.name, shot.content)
        if self.shots:
            self.joins.append(join)
        self.shots.append(shot)
        return self

    def flash(self, shot_index, offset, tone="bright"):
        self.flashes.append((shot_index, offset, tone))
        return self

    def size_of(self):
        return SIZES[self.size]

    def flash_filter(self, frame, tone):
        """The filters that lay a flash over the clip at `frame`, and its ground truth."""
        return f",{BRIGHT if tone == 'bright' else DARK}:enable='eq(n,{frame})'", {"frame": frame, "tone": tone}

    def build(self):
        """The filter graph and the ground truth."""
        w, h = self.size_of()
        rate = self.rate
        graph, pieces = [], []
        truth = {"transitions": [], "flashes": [], "segments": []}
        # Frames each shot gives to the transitions at its head and its tail.
        def taken(join, side):
            kind = join[0]
            if kind == "cut":
                return 0
            if kind == "cut1":
                return 1
            if kind == "dissolve":
                return join[1]
            if kind == "fade":  # ("fade", out, flat_frames, in, colour)
                return join[1] if side == "tail" else join[3]
            raise ValueError(kind)

        def mix(a, b, frames, label):
            # Frame k of the mix lies (k + 1) / (frames + 1) of the way from a to b.
            graph.append(f"[{a}][{b}]blend=all_expr='A+(B-A)*(round(T*{rate})+1)/{frames + 1}'"
                         f",{retime(rate)}[{label}]")
            pieces.append(label)

        def flat(colour, frames, label):
            graph.append(f"color=c={FLAT[colour]}:s={w}x{h}:r={rate},trim=end_frame={frames},"
                         f"{retime(rate)},format=yuv420p,setsar=1[{label}]")
            return label

        pos = 0
        shot_start = []
        if self.leader:
            colour, n = self.leader
            pieces.append(flat(colour, n, "leader"))
            truth["segments"].append({"first": 0, "last": n - 1, "cause": "leader", "content": colour})
            truth["transitions"].append({"kind": "cut", "frame": n, "first": n, "last": n})
            pos = n
        tails = {}
        for i, shot in enumerate(self.shots):
            head = taken(self.joins[i - 1], "head") if i > 0 else 0
            tail = taken(self.joins[i], "tail") if i < len(self.joins) else 0
            body = shot.n - head - tail
            # Short shots between transitions are the point of some clips.
            assert body >= (2 if getattr(shot, "params", {}).get("short") else self.MIN_BODY), (self.name, i, body)
            parts = [("h", 0, head), ("b", head, head + body), ("t", head + body, shot.n)]
            parts = [p for p in parts if p[2] > p[1]]
            graph.append(f"{shot.chain(w, h, rate)},split={len(parts)}" + "".join(f"[s{i}{p[0]}]" for p in parts))
            for tag, start, end in parts:
                graph.append(f"[s{i}{tag}]trim=start_frame={start}:end_frame={end},{retime(rate)}[p{i}{tag}]")
            if i > 0:
                join = self.joins[i - 1]
                kind = join[0]
                if kind == "cut":
                    truth["transitions"].append({"kind": "cut", "frame": pos, "first": pos, "last": pos})
                elif kind == "cut1":
                    mix(tails[i - 1], f"p{i}h", 1, f"x{i}")
                    truth["transitions"].append({"kind": "cut1", "frame": pos + 1, "first": pos, "last": pos + 1})
                    pos += 1
                elif kind == "dissolve":
                    n = join[1]
                    mix(tails[i - 1], f"p{i}h", n, f"x{i}")
                    truth["transitions"].append({"kind": "dissolve", "frame": pos + n // 2, "first": pos,
                                                 "last": pos + n - 1, "length": n})
                    pos += n
                else:
                    _, out, flat_frames, fade_in, colour = join
                    mix(tails[i - 1], flat(colour, out, f"fo{i}"), out, f"x{i}o")
                    pieces.append(flat(colour, flat_frames, f"ff{i}"))
                    first = pos
                    pos += out + flat_frames
                    cut_in = pos
                    if fade_in:
                        mix(flat(colour, fade_in, f"fi{i}"), f"p{i}h", fade_in, f"x{i}i")
                        pos += fade_in
                    truth["transitions"].append({"kind": "fade", "frame": cut_in, "first": first,
                                                 "last": pos - 1 if fade_in else cut_in, "colour": colour,
                                                 "fade_out": out, "flat": flat_frames, "fade_in": fade_in})
            shot_start.append(pos)
            pieces.append(f"p{i}b")
            seg_first = pos
            if truth["transitions"] and truth["transitions"][-1]["kind"] in ("cut", "cut1", "fade") \
                    and truth["transitions"][-1]["last"] == pos:
                seg_first = pos + 1  # a cut's first new frame belongs to the transition
            truth["segments"].append({"first": seg_first, "last": pos + body - 1, "cause": shot.cause,
                                      "content": shot.content})
            pos += body
            if tail:
                tails[i] = f"p{i}t"
        frames = pos
        # Concat times a one-frame piece by guesswork; number the frames afresh
        # so that no frame shares a timestamp and the muxer drops none.
        out = f"[{']['.join(pieces)}]concat=n={len(pieces)}:v=1:a=0,setpts='N/({rate})/TB'"
        for shot_index, offset, tone in self.flashes:
            seg = truth["segments"][shot_index]
            frame = seg["first"] + offset
            filters, flash_truth = self.flash_filter(frame, tone)
            last = frame + flash_truth.get("length", 1) - 1
            assert seg["first"] + self.FLASH_MARGIN <= frame <= last <= seg["last"] - self.FLASH_MARGIN, \
                (self.name, frame)
            truth["flashes"].append(flash_truth)
            out += filters
        if self.noise:
            out += f",noise=alls={self.noise}:allf=t:all_seed=1"
        graph.append(out + ",format=yuv420p[out]")
        truth.update(frames=frames, width=w, height=h, rate=rate, crf=self.crf, keyint=self.keyint,
                     family=self.family, noise=self.noise)
        return ";\n".join(graph), truth

    def make(self, outdir):
        graph, truth = self.build()
        path = os.path.join(outdir, self.name + ".mp4")
        with tempfile.NamedTemporaryFile("w", suffix=".txt", dir=outdir, delete=False) as script:
            script.write(graph)
        try:
            run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-filter_threads", "1",
                 "-filter_complex_script", script.name, "-map", "[out]", "-c:v", "libx264",
                 "-preset", self.preset, "-crf", str(self.crf), "-g", str(self.keyint),
                 "-keyint_min", str(min(self.keyint, 25)), "-threads", "1", "-pix_fmt", "yuv420p",
                 "-fflags", "+bitexact", "-map_metadata", "-1", path + ".part.mp4"])
        finally:
            os.unlink(script.name)
        counted = count_frames(path + ".part.mp4")
        if counted != truth["frames"]:
            raise RuntimeError(f"{self.name}: encoded {counted} frames, ground truth says {truth['frames']}")
        os.replace(path + ".part.mp4", path)
        with open(os.path.join(outdir, self.name + ".json"), "w") as f:
            json.dump(truth, f, indent=1)
            f.write("\n")
        return self.name


def run(cmd):
    done = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if done.returncode:
        raise RuntimeError(f"{' '.join(cmd[:4])}...: {done.stderr.strip()[-2000:]}")
    return done.stdout


def count_frames(path):
    out = run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
               "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path])
    return int(out.strip())


def has_libx264():
    if not shutil.which("ffmpeg") or not shutil.which("ffprobe"):
        return False
    out = subprocess.run(["ffmpeg", "-hide_banner", "-encoders"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    return any(line.split()[1:2] == ["libx264"] for line in out.splitlines() if line.strip())


# --- the clip sets -----------------------------------------------------------

def quick_clips():
    """A few short clips with one of each thing the check demands."""
    return [
        Clip("q_cuts", "cuts", crf=28)
        .shot(Shot("motion", 45, "pattern", 1))
        .shot(Shot("motion", 40, "fractal", 0))
        .shot(Shot("pan", 40, "bars", 3, speed=4), ("cut1",))
        .shot(Shot("motion", 40, "gradients", 7)),
        Clip("q_gradual", "dissolves", crf=28, noise=3)
        .shot(Shot("motion", 45, "fractal", 1))
        .shot(Shot("motion", 45, "pattern", 2), ("dissolve", 8))
        .shot(Shot("motion", 45, "sierpinski", 5), ("fade", 5, 3, 5, "black"))
        .shot(Shot("slow-zoom", 40, "bars", 1), ("fade", 4, 2, 0, "white")),
        # A dissolve between moving shots that the detector does not report.
        Clip("q_pan_dissolve", "dissolves", crf=28, noise=3)
        .shot(Shot("pan", 60, "pattern", 3, speed=8))
        .shot(Shot("motion", 60, "cellauto", 2), ("dissolve", 8)),
        Clip("q_flash", "flashes", crf=28, noise=4)
        .shot(Shot("motion", 70, "pattern", 5)).flash(0, 30, "bright")
        .shot(Shot("still-noise", 70, "chart", 0, noise=6)).flash(1, 35, "dark"),
        Clip("q_still", "still", crf=36, keyint=10, noise=8)
        .shot(Shot("keyframes", 150, "fractal", 2, noise=4)),
        Clip("q_relight", "camera", crf=28, noise=3)
        .shot(Shot("relight", 70, "gradients", 3, period=40))
        .shot(Shot("relight", 70, "pattern", 4, steps=4, moving=True)),
    ]


def other(r, contents, clip):
    """A content unlike the clip's last shot's."""
    return r.choice([c for c in contents if not clip.shots or c != clip.shots[-1].content])


def full_clips(variant=""):
    """The full set; another `variant` draws other contents, sizes and lengths."""
    clips = []
    rates = ["25", "24", "30000/1001", "50"]
    crfs = [18, 28, 36]
    # Hard cuts and cuts through one blended frame between moving shots.
    for i in range(10):
        r = random.Random(f"{variant}cuts{i}")
        rate = rates[i % 4]
        scale = 2 if rate == "50" else 1
        c = Clip(f"cuts_{i:02d}", "cuts", size="sml"[i % 3], rate=rate, crf=crfs[i % 3],
                 keyint=[250, 50, 24][i % 3], noise=[0, 3, 6][i % 3])
        contents = r.sample(MOVING, 6)
        for k, content in enumerate(contents):
            c.shot(Shot("motion", r.randint(36, 60) * scale, content, r.randint(0, 99)),
                   ("cut1",) if r.random() < 0.35 else ("cut",))
        clips.append(c)
    # Low-contrast, noisy shots: cuts are small steps in a noisy signal.
    for i in range(4):
        r = random.Random(f"{variant}low{i}")
        c = Clip(f"lowcontrast_{i:02d}", "lowcontrast", size="sm"[i % 2], rate=rates[i % 3], crf=[28, 36][i % 2],
                 noise=2)
        for k in range(6):
            c.shot(Shot("low-contrast", r.randint(40, 60), other(r, MOVING + ["bars"], c), r.randint(0, 99),
                        level=r.choice([60, 90, 128, 160]), div=r.choice([4, 6, 8]), moving=k % 3 != 2),
                   ("cut1",) if k == 3 else ("cut",))
        clips.append(c)
    # Cross-dissolves of 3 to 12 frames.
    lengths = [3, 4, 5, 6, 7, 8, 9, 10, 11, 12]
    for i in range(8):
        r = random.Random(f"{variant}dissolve{i}")
        c = Clip(f"dissolves_{i:02d}", "dissolves", size="sml"[i % 3], rate=rates[i % 4], crf=crfs[i % 3],
                 noise=[0, 4][i % 2])
        for k in range(6):
            kind = ["motion", "motion", "still-noise", "slow-zoom", "pan", "motion"][(k + i) % 6]
            content = other(r, STILLS if kind in ("still-noise", "slow-zoom") else MOVING, c)
            shot = Shot(kind, r.randint(50, 70), content, r.randint(0, 99), noise=3 if kind == "still-noise" else 0,
                        speed=3)
            c.shot(shot, ("dissolve", lengths[(i * 6 + k) % len(lengths)]) if k != 3 else ("cut",))
        clips.append(c)
    # Fades out to a flat frame (black mostly) and back in, or a hard cut in.
    for i in range(8):
        r = random.Random(f"{variant}fade{i}")
        c = Clip(f"fades_{i:02d}", "fades", size="sml"[i % 3], rate=rates[(i + 1) % 4], crf=crfs[i % 3],
                 noise=[0, 3, 5][i % 3])
        for k in range(6):
            kind = ["motion", "motion", "still-noise", "slow-zoom", "motion", "relight"][(k + i) % 6]
            content = other(r, STILLS if kind in ("still-noise", "slow-zoom", "relight") else MOVING, c)
            colour = "black" if k % 3 else ["grey", "white", "black"][i % 3]
            out = r.randint(2, 10)
            flat_frames = r.randint(1, 8)
            fade_in = r.choice([0, 0, 3, 5, 8, 10])
            c.shot(Shot(kind, r.randint(50, 70), content, r.randint(0, 99), noise=3 if kind == "still-noise" else 0),
                   ("fade", out, flat_frames, fade_in, colour))
        clips.append(c)
    # Flashes inside shots of every kind, and a few cuts.
    for i in range(6):
        r = random.Random(f"{variant}flash{i}")
        c = Clip(f"flashes_{i:02d}", "flashes", size="sml"[i % 3], rate=rates[i % 4], crf=crfs[(i + 1) % 3],
                 noise=[2, 5][i % 2])
        for k in range(4):
            kind = ["motion", "still-noise", "pan", "slow-zoom", "shake", "motion"][(k + i) % 6]
            content = other(r, STILLS if kind in ("still-noise", "slow-zoom") else MOVING, c)
            c.shot(Shot(kind, 80, content, r.randint(0, 99), noise=3 if kind == "still-noise" else 0, speed=4,
                        amplitude=4), ("cut",))
            c.flash(k, r.randint(12, 25), "bright" if (k + i) % 2 else "dark")
            c.flash(k, r.randint(40, 55), "dark" if (k + i) % 2 else "bright")
        clips.append(c)
    # Shots of 2 to 10 frames between two transitions, which keep both
    # boundaries; and cuts out of a flat leader at the start.
    for i in range(6):
        r = random.Random(f"{variant}short{i}")
        leader = (["black", "black", "white"][i % 3], r.randint(2, 12)) if i % 2 == 0 else None
        c = Clip(f"shortshots_{i:02d}", "shortshots", size="sml"[i % 3], rate=rates[i % 4], crf=crfs[i % 3],
                 noise=[0, 3][i % 2], leader=leader)
        joins = [("cut",), ("cut1",), ("dissolve", r.randint(3, 10)), ("fade", r.randint(3, 6), r.randint(1, 4),
                                                                         r.choice([0, 4]), "black")]
        c.shot(Shot("motion", r.randint(40, 60), other(r, MOVING, c), r.randint(0, 99)))
        for k in range(3):
            into, out = r.choice(joins), r.choice(joins[:3])
            body = r.randint(2, 10)
            n = body + {"cut": 0, "cut1": 1, "dissolve": into[1] if into[0] == "dissolve" else 0,
                        "fade": into[3] if into[0] == "fade" else 0}[into[0]] \
                + (out[1] if out[0] == "dissolve" else 1 if out[0] == "cut1" else 0)
            c.shot(Shot("motion", n, other(r, MOVING, c), r.randint(0, 99), short=True, cause="short-shot"), into)
            c.shot(Shot("motion", r.randint(40, 60), other(r, MOVING, c), r.randint(0, 99)), out)
        clips.append(c)
    # Still shots, noisy, with and without frequent encoder keyframes: nothing to find.
    for i in range(6):
        r = random.Random(f"{variant}still{i}")
        keyint = [250, 12, 8][i % 3]
        c = Clip(f"still_{i:02d}", "still", size="sml"[i % 3], rate=rates[i % 4], crf=[28, 36, 36][i % 3],
                 keyint=keyint, noise=[4, 8, 12][i % 3])
        cause = "keyframes" if keyint < 25 else "still-noise"
        c.shot(Shot("still-noise", 240, STILLS[i % len(STILLS)], r.randint(0, 99), noise=4, cause=cause))
        clips.append(c)
    # The camera and the light: slow zooms, relighting, pans, shake, fast zooms.
    camera = [
        ("slow-zoom", dict(zoom_step=0.0015)), ("slow-zoom", dict(zoom_step=0.004)),
        ("relight", dict(period=50)), ("relight", dict(steps=3, amount=0.12)),
        ("relight", dict(steps=6, amount=0.15, moving=True)), ("relight", dict(period=30, moving=True)),
        ("pan", dict(speed=6)), ("pan", dict(speed=16)), ("pan", dict(speed=10, moving=True)),
        ("shake", dict(amplitude=8)), ("shake", dict(amplitude=16)),
        ("fast-zoom", dict(zoom_step=0.02)), ("fast-zoom", dict(zoom_step=0.04)),
    ]
    for i in range(8):
        r = random.Random(f"{variant}camera{i}")
        c = Clip(f"camera_{i:02d}", "camera", size="sml"[i % 3], rate=rates[(i + 2) % 4], crf=crfs[i % 3],
                 noise=[3, 0, 6][i % 3])
        for k in range(5):
            kind, params = camera[(i * 5 + k) % len(camera)]
            content = other(r, STILLS if kind != "shake" else MOVING, c)
            c.shot(Shot(kind, r.randint(60, 90), content, r.randint(0, 99), **params),
                   ("cut1",) if k == 2 else ("cut",))
        clips.append(c)
    # One larger clip with a bit of everything.
    hd = Clip("hd_00", "hd", size="hd", rate="25", crf=28, noise=3, preset="veryfast")
    hd.shot(Shot("motion", 50, "pattern", 3))
    hd.shot(Shot("pan", 50, "fractal", 1, speed=12), ("cut",))
    hd.shot(Shot("slow-zoom", 50, "bars", 2), ("dissolve", 8))
    hd.shot(Shot("motion", 50, "gradients", 9), ("fade", 4, 3, 4, "black"))
    hd.shot(Shot("relight", 50, "chart", 1, period=40), ("cut1",)).flash(4, 25)
    clips.append(hd)
    return clips


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("outdir")
    parser.add_argument("--quick", action="store_true", help="the few short clips of the end-to-end test")
    parser.add_argument("-j", "--jobs", type=int, default=4)
    parser.add_argument("--only", action="append", help="make only this clip (repeatable)")
    parser.add_argument("--variant", default="", metavar="TEXT",
                        help="draw another full set from the same recipe (a held-out set for checking thresholds)")
    parser.add_argument("--print-graph", metavar="NAME", help="print one clip's filter graph and exit")
    args = parser.parse_args()
    clips = quick_clips() if args.quick else full_clips(args.variant)
    if args.print_graph:
        print(next(c for c in clips if c.name == args.print_graph).build()[0])
        return 0
    if not has_libx264():
        print("make_clips: ffmpeg with the libx264 encoder is needed", file=sys.stderr)
        return 77
    if args.only:
        clips = [c for c in clips if c.name in args.only]
    os.makedirs(args.outdir, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(c.make, args.outdir) for c in clips]
        failed = 0
        for f in futures:
            try:
                f.result()
            except Exception as e:  # report every clip that failed, then fail
                print(f"make_clips: {e}", file=sys.stderr)
                failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
