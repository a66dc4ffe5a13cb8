"""Builds examples/analyze_raw.c against an installed copy of the package
(pkg-config only), runs it on the sample's luma planes as raw frames, and
checks that it prints the events of `scdetect --format json` on the same
frames.

    check_analysis_example.py BUILD_DIR SOURCE_DIR WORK_DIR SCDETECT
"""

import json
import os
import shutil
import struct
import subprocess
import sys
from pathlib import Path


def run(*args, env=None):
    done = subprocess.run(args, capture_output=True, text=True, env=env)
    if done.returncode != 0:
        sys.exit(f"{' '.join(map(str, args))} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done.stdout


def as_float(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def fields(event):
    return (event["kind"], event["frame"], event["time"], event["first_frame"], event["last_frame"],
            as_float(event["confidence"]), event["duration"], event["grid_frame"])


def main():
    build, source, work, scdetect = map(Path, sys.argv[1:5])
    shutil.rmtree(work, ignore_errors=True)
    prefix = work / "prefix"
    run("cmake", "--install", build, "--prefix", prefix)
    env = dict(os.environ, PKG_CONFIG_PATH=os.pathsep.join(str(p) for p in prefix.glob("lib*/**/pkgconfig")))
    flags = run("pkg-config", "--cflags", "--libs", "scd_analysis", env=env).split()
    example = work / "analyze_raw"
    run("cc", "-std=c11", "-Wall", "-Wextra", "-Werror", source / "examples" / "analyze_raw.c", *flags, "-o", example)

    clip = work / "sample.gray"
    run("ffmpeg", "-nostdin", "-loglevel", "error", "-i", source / "examples" / "sample.mp4",
        "-vf", "extractplanes=y", "-f", "rawvideo", clip)
    libdirs = [f[2:] for f in flags if f.startswith("-L")]
    printed = run(example, "320", "180", "25", "1", clip, env=dict(os.environ, LD_LIBRARY_PATH=":".join(libdirs)))
    got = [fields(json.loads(line)) for line in printed.splitlines()]

    report = json.loads(run(scdetect, "-q", "-f", "json", "--raw", "320x180", "--fps", "25", clip))[0]
    want = sorted((fields(e) for e in report["cuts"] + report["flashes"]), key=lambda f: f[1])
    if got != want or not want:
        sys.exit(f"the example printed\n{got}\nthe tool reported\n{want}")
    print(f"{len(got)} events agree")


main()
