#!/usr/bin/env python3
"""The study end to end on its quick clips, as the test suite runs it.

    scripts/study/check_quick.py WORKDIR SCDETECT

Makes the --quick clips in WORKDIR, then scores SCDETECT on them with
--check. Exits 77 (skipped) when ffmpeg cannot encode H.264 with libx264.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # the test leaves the source tree as it found it
import make_clips  # noqa: E402


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    workdir, tool = sys.argv[1:]
    if not make_clips.has_libx264():
        print("skipped: the study needs ffmpeg and ffprobe with the libx264 encoder")
        return 77
    made = subprocess.run([sys.executable, os.path.join(HERE, "make_clips.py"), workdir, "--quick"])
    if made.returncode:
        return made.returncode
    return subprocess.run([sys.executable, os.path.join(HERE, "score.py"), workdir, "--scdetect", tool,
                           "--check"]).returncode


if __name__ == "__main__":
    sys.exit(main())
