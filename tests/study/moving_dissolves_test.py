#!/usr/bin/env python3
"""The plan of the long dissolves between moving shots, without the footage.

Every piece must come from a source of the tuning half and lie inside it,
the two sets must not share a clip name, and the plan must be the same
each time it is made.
"""
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts", "study"))
sys.dont_write_bytecode = True  # the test leaves the source tree as it found it
import make_moving_dissolves as moving  # noqa: E402
import make_real_clips as real  # noqa: E402


def built(which):
    clips = []
    for c, p, plan in moving.clips(which, "/nonexistent/footage"):
        real.assemble(c, p, plan)
        clips.append(c)
    return clips


def summary(clips):
    return [(c.name, c.dims, c.crf, [(s.content, s.start, s.n) for s in c.shots], c.joins) for c in clips]


class PlanTest(unittest.TestCase):
    def test_pieces_come_from_the_tuning_half_and_lie_inside_their_sources(self):
        names = []
        for which in sorted(moving.SETS):
            for c in built(which):
                names.append(c.name)
                with self.subTest(c.name):
                    self.assertEqual(c.half, "tune")
                    for s in c.shots:
                        half, _, frames = real.SINGLE[s.content]
                        self.assertEqual(half, "tune", s.content)
                        self.assertTrue(0 <= s.start and s.start + s.n <= frames, (s.content, s.start, s.n))
                    dissolves = [j[1] for j in c.joins if j[0] == "dissolve"]
                    self.assertTrue(dissolves)
                    self.assertTrue(all(3 <= d <= 60 for d in dissolves), dissolves)
        self.assertEqual(len(names), len(set(names)))
        self.assertEqual(len(names), 10 * len(moving.SETS))

    def test_the_plan_is_the_same_each_time(self):
        for which in sorted(moving.SETS):
            self.assertEqual(summary(built(which)), summary(built(which)))


if __name__ == "__main__":
    unittest.main()
