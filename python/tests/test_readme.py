"""The Python examples of the README, run from its text: what they print is
what the README shows and what the tool reports."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

import scdetect
from conftest import SAMPLE, WORK

README = pathlib.Path(os.environ.get("SCDETECT_README", pathlib.Path(__file__).parents[2] / "README.md"))
PROJECT = README.parent


def examples():
    """{name: (code, the output shown after it)}: each example is marked with a
    comment line and followed by a fenced block of what it prints."""
    text = README.read_text()
    found = re.findall(r"<!-- example: (\w+) -->\n```python\n(.*?)```\n.*?```\n(.*?)```", text, re.S)
    return {name: (code, output) for name, code, output in found}


def run_example(name, tmp_path, *args, cwd=PROJECT):
    code, _ = examples()[name]
    script = tmp_path / f"{name}_example.py"
    script.write_text(code)
    r = subprocess.run([sys.executable, str(script), *map(str, args)], cwd=cwd, capture_output=True, text=True,
                       stdin=subprocess.DEVNULL, timeout=600)
    assert r.returncode == 0, r.stderr
    return r.stdout


def test_the_readme_has_each_example():
    assert set(examples()) == {"numpy", "pyav", "dask"}


def test_numpy_example(tmp_path):
    assert run_example("numpy", tmp_path, cwd=tmp_path) == examples()["numpy"][1]


def event_lines(report):
    """The PyAV example's lines for the events of the tool's report."""
    events = sorted(report["cuts"] + report["flashes"], key=lambda e: e["frame"])
    return "".join(f"{e['kind']:8} frame {e['frame']:4}  {e['time']:7.3f} s  confidence {e['confidence']:.3f}\n"
                   for e in events)


def test_pyav_example(tmp_path, clips):
    try:
        import av  # noqa: F401
    except ImportError:
        pytest.skip("PyAV is not installed (Debian: apt-get install python3-av); its README example is not run")
    assert run_example("pyav", tmp_path) == examples()["pyav"][1] == event_lines(scdetect.analyze(SAMPLE))
    assert run_example("pyav", tmp_path, clips["rate30"]) == event_lines(scdetect.analyze(clips["rate30"]))


def test_dask_example(tmp_path, clips):
    assert run_example("dask", tmp_path) == examples()["dask"][1]
    folder = tmp_path / "videos"
    folder.mkdir()
    for name in ("sample", "rate30", "rate24_y4m", "garbage"):
        (folder / clips[name].name).symlink_to(clips[name])
    lines = []
    for path in sorted(folder.iterdir()):
        report = scdetect.analyze(path, min_scene_len="0.5s")
        if report["error"]:
            lines.append(f"{path}: error: {report['error']}")
        else:
            first = report["cuts"][0]["frame"] if report["cuts"] else None
            lines.append(f"{path}: {report['frames']} frames, {len(report['scenes'])} scenes, first cut at frame {first}")
    assert run_example("dask", tmp_path, folder) == "\n".join(lines) + "\n"
    assert "error" in lines[0] and len(lines) == 4
