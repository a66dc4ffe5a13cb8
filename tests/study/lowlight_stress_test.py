#!/usr/bin/env python3
"""The dim, noisy and smeared set's clip list, and that its grading keeps cuts hard.

The plan is checked without the footage; one clip of two tiny generated
sources is built in the smear grade (skipped without ffmpeg's libx264) to
check that each frame still comes from the source its truth names: the
smear averages frames within a piece, never across a cut.
"""
import json
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # the test leaves the source tree as it found it
import study_common as common  # noqa: E402
import make_clips  # noqa: E402
import make_lowlight_stress  # noqa: E402
import make_real_clips  # noqa: E402

class PlanTest(unittest.TestCase):
    def test_the_plan_is_the_same_each_time_from_tuning_sources_only(self):
        src = make_lowlight_stress.sources()
        self.assertTrue(src)
        for f in src:
            self.assertEqual(make_real_clips.SINGLE[f][0], "tune", f)
        jobs = make_lowlight_stress.plan(src)
        common.check_plan_repeats(self, jobs, make_lowlight_stress.plan(make_lowlight_stress.sources()))
        families = {"whole": 0, "cuts": 0, "jump": 0}
        for name, pieces, size, family, grade in jobs:
            with self.subTest(name):
                families[family] += 1
                self.assertIn(grade, make_lowlight_stress.GRADES)
                common.check_pieces_inside(self, pieces, src)
                if family == "cuts":
                    for p, q in zip(pieces, pieces[1:]):
                        self.assertNotEqual(p[0], q[0])
        self.assertEqual(families["cuts"], 16)
        self.assertTrue(families["whole"] and families["jump"])

    def test_without_the_footage_the_builder_skips(self):
        common.check_exits_77_without_footage(self, common.script("make_lowlight_stress.py"))


SOURCES = {"a.mp4": 70, "b.mp4": 190}  # chroma (u) of each source


@unittest.skipUnless(make_clips.has_libx264(), "needs ffmpeg and ffprobe with the libx264 encoder")
class BuildTest(unittest.TestCase):
    def test_smeared_pieces_keep_their_cuts_hard(self):
        with tempfile.TemporaryDirectory() as tmp:
            footage, out = common.make_sources(tmp, SOURCES, "60+2*N")
            src = {"a.mp4": ("handheld-jolt", 50), "b.mp4": ("low-light", 50)}
            pieces = [("a.mp4", 0, 6, 1), ("b.mp4", 10, 5, 2), ("a.mp4", 30, 6, 1)]
            make_lowlight_stress.make(footage, out, "t", pieces, (32, 18, 0), "cuts", src,
                                      make_lowlight_stress.GRADES["smear"])
            with open(os.path.join(out, "t.json")) as fh:
                t = json.load(fh)
            self.assertEqual(t["frames"], 17)
            self.assertEqual([x["frame"] for x in t["transitions"]], [6, 11])
            frames = common.planes(os.path.join(out, "t.mp4"), 32, 18)
            self.assertEqual(len(frames), 17)
            plane = 32 * 18
            expected = [f for f, _, count, _ in pieces for _ in range(count)]
            for k, f in enumerate(expected):
                u = sum(frames[k][1]) / plane
                # A frame smeared across a cut would be half way between.
                self.assertLess(abs(u - SOURCES[f]), 20, (k, f, u))


if __name__ == "__main__":
    unittest.main()
