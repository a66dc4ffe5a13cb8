#!/usr/bin/env python3
"""The crossing set's clip list and ground truth.

The plan is checked without the footage: its pieces lie inside their
tuning sources, every object is seen on each frame it is put on, and the
crossings meant to go on over a cut do. Without the footage the builder
exits 77.
"""
import sys
import unittest

sys.dont_write_bytecode = True  # the test leaves the source tree as it found it
import study_common as common  # noqa: E402
import make_crossings  # noqa: E402
import make_real_clips  # noqa: E402

def x_at(c, n, width):
    """The overlay's x on frame n, from the expression ffmpeg is given."""
    expr = make_crossings.path(c).replace("if(", "iff(")
    return eval(expr, {"iff": lambda t, a, b: a if t else b, "lt": lambda a, b: a < b, "n": n, "W": width})


class PlanTest(unittest.TestCase):
    def test_the_plan_is_the_same_each_time_and_inside_its_sources(self):
        jobs = make_crossings.plan()
        common.check_plan_repeats(self, jobs, make_crossings.plan())
        over_cut = 0
        for name, pieces, crossings, size, family in jobs:
            with self.subTest(name):
                self.assertIn(size, make_crossings.SIZES)
                frames = sum(p[2] for p in pieces)
                for f, start, count, step in pieces:
                    self.assertEqual(make_real_clips.SINGLE[f][0], "tune", f)
                    self.assertTrue(0 <= start and start + (count - 1) * step < make_real_clips.SINGLE[f][2])
                cuts, at = [], 0
                for p in pieces[:-1]:
                    at += p[2]
                    cuts.append(at)
                for c in crossings:
                    seen = make_crossings.span(c)
                    self.assertLessEqual(c["at"] + seen, frames)
                    if c["kind"] == "footage":
                        self.assertEqual(make_real_clips.SINGLE[c["file"]][0], "tune")
                        self.assertLess(c["start"] + seen + 1, make_real_clips.SINGLE[c["file"]][2])
                    # On each frame it is put on, some of the object is in the frame.
                    for n in range(c["at"], c["at"] + seen):
                        x = x_at(c, n, size[0])
                        self.assertTrue(-c["w"] < x < size[0], (c, n, x))
                    over_cut += any(c["at"] <= k < c["at"] + seen for k in cuts)
                if family == "cross":
                    self.assertEqual(len(pieces), 1)
                    self.assertTrue(crossings)
                elif family == "cuts":
                    self.assertEqual(len(pieces), 4)
                    self.assertTrue(all(p[0] != q[0] for p, q in zip(pieces, pieces[1:])))
                else:
                    self.assertEqual(pieces[0][0], pieces[1][0])
                    self.assertGreater(pieces[1][1], pieces[0][1] + pieces[0][2])  # frames left out
        # Every joined clip's first crossing meant for a cut goes on over it.
        self.assertGreaterEqual(over_cut, 12)

    def test_without_the_footage_it_exits_77(self):
        common.check_exits_77_without_footage(self, common.script("make_crossings.py"))


if __name__ == "__main__":
    unittest.main()
