#!/usr/bin/env python3
"""The fast-motion stress set's clip list and ground truth.

The plan is checked without the footage; one clip is built from two tiny
generated sources whose every frame carries its source and frame number,
so the truth is checked against the frames written (skipped without
ffmpeg's libx264); the frame counts the plan relies on are checked against
../shared/footage, skipped where it is absent.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # the test leaves the source tree as it found it
import study_common as common  # noqa: E402
import make_clips  # noqa: E402
import make_motion_stress  # noqa: E402
import make_real_clips  # noqa: E402

class PlanTest(unittest.TestCase):
    def test_the_plan_is_the_same_each_time_and_inside_its_sources(self):
        src = make_motion_stress.sources()
        self.assertTrue(src)
        for f, (cause, _) in src.items():
            self.assertEqual(make_real_clips.SINGLE[f][0], "tune", f)
            self.assertIn(cause, make_motion_stress.CAUSES)
        jobs = make_motion_stress.plan(src)
        common.check_plan_repeats(self, jobs, make_motion_stress.plan(make_motion_stress.sources()))
        families = {"whole": 0, "cuts": 0, "jump": 0}
        for name, pieces, size, family in jobs:
            with self.subTest(name):
                families[family] += 1
                self.assertIn(size, make_motion_stress.SIZES)
                common.check_pieces_inside(self, pieces, src)
                if family == "whole":
                    self.assertEqual(len(pieces), 1)
                    self.assertEqual(pieces[0][1], 0)
                elif family == "cuts":
                    self.assertEqual(len(pieces), 6)
                    for p, q in zip(pieces, pieces[1:]):
                        self.assertNotEqual(p[0], q[0])  # a cut, never a jump
                else:
                    (f1, s1, n1, step1), (f2, s2, n2, step2) = pieces
                    self.assertEqual((f1, step1), (f2, step2))
                    # Source frames left out between the two pieces.
                    self.assertIn(s2 - (s1 + n1 * step1), (10, 20, 30, 40, 60))
        self.assertEqual(families["cuts"], 24)
        self.assertTrue(families["whole"] and families["jump"])

    def test_without_the_footage_the_builder_skips(self):
        common.check_exits_77_without_footage(self, common.script("make_motion_stress.py"))


# Luma of source frame n: its number; chroma: its source.
LEVEL, STRIDE = 20, 4
SOURCES = {"a.mp4": 80, "b.mp4": 200}


@unittest.skipUnless(make_clips.has_libx264(), "needs ffmpeg and ffprobe with the libx264 encoder")
class BuildTest(unittest.TestCase):
    def test_truth_matches_the_frames_written(self):
        with tempfile.TemporaryDirectory() as tmp:
            footage, out = common.make_sources(tmp, SOURCES, f"{LEVEL}+{STRIDE}*N")
            src = {"a.mp4": ("pan-zoom", 50), "b.mp4": ("crossing", 50)}
            # A cut, a jump cut (8 source frames left out), a cut; sped up.
            pieces = [("a.mp4", 3, 5, 2), ("b.mp4", 0, 4, 1), ("b.mp4", 12, 3, 1), ("a.mp4", 20, 4, 3)]
            make_motion_stress.make(footage, out, "t", pieces, (32, 18, 0), "cuts", src)
            with open(os.path.join(out, "t.json")) as fh:
                t = json.load(fh)
            self.assertEqual(t["frames"], 16)
            self.assertEqual(t["transitions"], [{"kind": "cut", "frame": 5, "first": 5, "last": 5},
                                                {"kind": "cut", "frame": 9, "first": 9, "last": 9, "jump": True},
                                                {"kind": "cut", "frame": 12, "first": 12, "last": 12}])
            # Each piece's frames but those beside a cut.
            self.assertEqual([(s["first"], s["last"], s["cause"], s["content"]) for s in t["segments"]],
                             [(0, 3, "pan-zoom", "a.mp4"), (6, 7, "crossing", "b.mp4"), (10, 10, "crossing", "b.mp4"),
                              (13, 15, "pan-zoom", "a.mp4")])
            self.assertEqual([(s["file"], s["start"], s["at"], s["step"]) for s in t["sources"]],
                             [("a.mp4", 3, 0, 2), ("b.mp4", 0, 5, 1), ("b.mp4", 12, 9, 1), ("a.mp4", 20, 12, 3)])
            # The frames written are the source frames the truth names.
            frames = common.planes(os.path.join(out, "t.mp4"), 32, 18)
            self.assertEqual(len(frames), 16)
            plane = 32 * 18
            seen = []
            for y, u, _ in frames:
                n = round((sum(y) / plane - LEVEL) / STRIDE)
                source = min(SOURCES, key=lambda f: abs(SOURCES[f] - sum(u) / plane))
                seen.append((source, n))
            expected = [(f, s + i * step) for f, s, count, step in pieces for i in range(count)]
            self.assertEqual(seen, expected)


class FootageTest(unittest.TestCase):
    def test_the_sources_have_the_frames_the_plan_counts_on(self):
        footage = make_real_clips.DEFAULT_FOOTAGE
        if not os.path.isdir(footage):
            self.skipTest(f"no real footage at {footage}")
        for f, (_, total) in make_motion_stress.sources().items():
            with self.subTest(f):
                got = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                      "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                      os.path.join(footage, f)], capture_output=True, text=True, check=True)
                self.assertEqual(int(got.stdout.strip()), total)


if __name__ == "__main__":
    unittest.main()
