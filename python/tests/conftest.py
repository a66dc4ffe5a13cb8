"""Shared fixtures: the tool as built, the sample, and clips made with ffmpeg."""

import json
import os
import pathlib
import shlex
import subprocess
import uuid

import pytest

TOOL = os.environ.get("SCDETECT_TOOL", "scdetect")
SAMPLE_DIR = pathlib.Path(os.environ.get("SCDETECT_SAMPLE_DIR", pathlib.Path(__file__).parents[2] / "examples"))
SAMPLE = SAMPLE_DIR / "sample.mp4"
WORK = pathlib.Path(os.environ.get("SCDETECT_TEST_WORK", "/tmp/scdetect-python-tests"))


def run_tool_binary(*args):
    """The scdetect binary's (status, stdout, stderr)."""
    r = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    return r.returncode, r.stdout, r.stderr


def tool_json(*args):
    """What the binary reports with --format json, parsed."""
    status, out, err = run_tool_binary("-q", "-f", "json", *args)
    assert out, err
    return status, json.loads(out)


def make_clip(name, ffmpeg_args):
    """Makes a clip once per work folder: ffmpeg writes a temporary file that is
    renamed into place, so concurrent test runs never see half a clip."""
    WORK.mkdir(parents=True, exist_ok=True)
    path = WORK / name
    if path.exists():
        return path
    tmp = WORK / f"{uuid.uuid4().hex}_{name}"
    fmt = ["-f", "yuv4mpegpipe"] if path.suffix == ".y4m" else []
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *shlex.split(ffmpeg_args),
                    *fmt, str(tmp)], check=True)
    os.replace(tmp, path)
    return path


def cuts_clip(name, rate, frames, cuts, size="160x90"):
    """Shots that alternate between a moving pattern and a zooming fractal;
    `cuts` are the first frames of the new shots."""
    graph, labels, start = "", "", 0
    bounds = list(cuts) + [frames]
    for i, end in enumerate(bounds):
        source = "testsrc2" if i % 2 == 0 else "mandelbrot"
        graph += (f"{source}=size={size}:rate={rate},trim=end_frame={end - start},"
                  f"setpts=PTS-STARTPTS,format=yuv420p,setsar=1[s{i}];")
        labels += f"[s{i}]"
        start = end
    graph += f"{labels}concat=n={len(bounds)}:v=1:a=0[out]"
    codec = "" if name.endswith(".y4m") else " -c:v mpeg4 -q:v 3"
    return make_clip(name, f"-filter_complex {shlex.quote(graph)} -map [out]{codec}")


@pytest.fixture(scope="session")
def clips():
    """A few inputs of different kinds and rates, and ones the tool cannot read."""
    WORK.mkdir(parents=True, exist_ok=True)
    garbage = WORK / "garbage.mp4"
    if not garbage.exists():
        garbage.write_bytes(b"not a video\n" * 100)
    return {
        "sample": SAMPLE,
        "rate30": cuts_clip("rate30.mp4", "30", 180, [40, 100, 176]),
        "rate24_y4m": cuts_clip("rate24.y4m", "24", 150, [30, 90, 146]),
        "missing": WORK / "no-such-file.mp4",
        "garbage": garbage,
    }
