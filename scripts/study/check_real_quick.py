#!/usr/bin/env python3
"""The real-footage study end to end on its smoke clips, as the test suite runs it.

    scripts/study/check_real_quick.py WORKDIR SCDETECT FOOTAGE

Makes the --smoke clips from FOOTAGE in WORKDIR, then scores SCDETECT on
them with score_real.py --check. Exits 77 (skipped) when the footage is
absent or ffmpeg cannot encode H.264 with libx264.
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # the test leaves the source tree as it found it
import make_clips  # noqa: E402


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    workdir, tool, footage = sys.argv[1:]
    if not os.path.isdir(footage):
        print(f"skipped: no real footage at {footage}")
        return 77
    if not make_clips.has_libx264():
        print("skipped: the study needs ffmpeg and ffprobe with the libx264 encoder")
        return 77
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
    made = subprocess.run([sys.executable, os.path.join(HERE, "make_real_clips.py"), workdir, "--smoke",
                           "--footage", footage], env=env)
    if made.returncode:
        return made.returncode
    return subprocess.run([sys.executable, os.path.join(HERE, "score_real.py"), workdir, "--scdetect", tool,
                           "--check"], env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
