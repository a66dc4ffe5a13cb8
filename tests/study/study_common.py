"""What the study's set tests share: scripts/study on the import path, the
checks every maker's plan and command line must pass, and tiny generated
sources to build clips from. Import it after setting sys.dont_write_bytecode,
so that the tests leave the source tree as they found it."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
STUDY = os.path.join(HERE, "..", "..", "scripts", "study")
sys.path.insert(0, STUDY)


def script(name):
    return os.path.join(STUDY, name)


def check_plan_repeats(test, jobs, again):
    """The plan made again is the same, and its clips' names are all different."""
    test.assertEqual(jobs, again)
    names = [j[0] for j in jobs]
    test.assertEqual(len(names), len(set(names)))


def check_pieces_inside(test, pieces, src):
    """Every frame a piece (file, start, count, step) takes is one its source (src: file -> (cause, frames))
    has."""
    for f, start, count, step in pieces:
        test.assertGreater(count, 0)
        test.assertTrue(0 <= start and start + (count - 1) * step < src[f][1], (f, start, count, step))


def check_exits_77_without_footage(test, path):
    """The maker at `path` exits 77 with no footage, before it makes its output folder."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out")
        run = subprocess.run([sys.executable, path, out, "--footage", os.path.join(tmp, "none")],
                             capture_output=True, text=True, env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))
        test.assertEqual(run.returncode, 77, run.stderr)
        test.assertIn("no footage", run.stderr)
        test.assertFalse(os.path.exists(out))


def make_sources(tmp, chroma, lum):
    """Lossless 64x36 sources of 50 frames at 25 a second in tmp/footage: file -> its chroma (u), the luma
    `lum`, an expression of the frame number N. Returns that folder and an empty tmp/out."""
    footage, out = os.path.join(tmp, "footage"), os.path.join(tmp, "out")
    os.makedirs(footage)
    os.makedirs(out)
    for f, u in chroma.items():
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=black:s=64x36:r=25:d=2",
                        "-vf", f"geq=lum='{lum}':cb={u}:cr=128", "-c:v", "libx264", "-qp", "0",
                        "-pix_fmt", "yuv420p", os.path.join(footage, f)], check=True)
    return footage, out


def planes(video, w, h):
    """The video's frames decoded as yuv444p: a list of (y, u, v) byte planes."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-f", "rawvideo", "-pix_fmt", "yuv444p", "-"],
                         capture_output=True, check=True).stdout
    plane = w * h
    assert len(raw) % (3 * plane) == 0, len(raw)
    return [tuple(raw[(3 * k + i) * plane:(3 * k + i + 1) * plane] for i in range(3))
            for k in range(len(raw) // (3 * plane))]
