#!/usr/bin/env python3
"""The fast-zoom set's plan: the same each time, tuning sources only, every
frame inside its source, zooms within their bounds, and the pieces that
cut into or out of a zoom or jump across one doing so."""
import sys
import unittest

sys.dont_write_bytecode = True  # the test leaves the source tree as it found it
import study_common as common  # noqa: E402
import make_real_clips  # noqa: E402
import make_zoom_set  # noqa: E402


def zooming(plan, frame):
    """Whether the piece's frame `frame` (of the plan's frames) is inside its zoom."""
    start, length = plan[0], plan[1]
    return start <= frame < start + length


class PlanTest(unittest.TestCase):
    def test_the_plan_is_the_same_each_time_and_inside_its_sources(self):
        jobs = make_zoom_set.plan_set()
        common.check_plan_repeats(self, jobs, make_zoom_set.plan_set())
        families = {"zoom": 0, "cuts": 0, "jump": 0}
        for name, pieces, size, family in jobs:
            with self.subTest(name):
                families[family] += 1
                self.assertIn(size, make_zoom_set.SIZES)
                for f, start, count, plan, offset in pieces:
                    entry = make_real_clips.SINGLE[f]
                    self.assertEqual(entry[0], "tune", f)
                    self.assertTrue(0 <= start and start + count <= entry[2], (f, start, count))
                    _, length, rate, _, cx, cy, _ = plan
                    self.assertTrue(0.01 <= rate <= 0.15 and 5 <= length <= 40, plan)
                    self.assertLessEqual((1 + rate) ** length, make_zoom_set.MAX_ZOOM + 1e-9, plan)
                    self.assertTrue(0 <= cx <= 1 and 0 <= cy <= 1, plan)
                if family == "cuts":
                    self.assertEqual(len(pieces), 4)
                    for p, q in zip(pieces, pieces[1:]):
                        self.assertNotEqual(p[0], q[0])
                    # Every other piece is cut in the middle of its zoom, at
                    # its first frame or its last.
                    for p in pieces[1::2]:
                        self.assertTrue(zooming(p[3], 0) or zooming(p[3], p[2] - 1), p)
                elif family == "jump":
                    (f1, s1, n1, plan1, o1), (f2, s2, n2, plan2, o2) = pieces
                    self.assertEqual((f1, plan1, o1, o2), (f2, plan2, 0, n1))
                    self.assertIn(s2 - (s1 + n1), (10, 20, 30, 40))
                    # The zoom goes on across the jump cut.
                    self.assertTrue(zooming(plan1, n1 - 1) and zooming(plan1, n1), plan1)
                else:
                    self.assertEqual(len(pieces), 1)
        self.assertEqual(families, {"zoom": 60, "cuts": 16, "jump": 24})


if __name__ == "__main__":
    unittest.main()
