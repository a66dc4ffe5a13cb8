#!/usr/bin/env python3
"""The real-footage study's ground truth and scoring, without the footage.

The end-to-end check (study_real_check) needs ../shared/footage and skips
without it; these cases hold the builder's truth arithmetic and the
scorer's judging wherever the suite runs.
"""
import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
STUDY = os.path.join(HERE, "..", "..", "scripts", "study")
sys.path.insert(0, STUDY)
sys.dont_write_bytecode = True  # the test leaves the source tree as it found it
import make_real_clips  # noqa: E402
import score  # noqa: E402
import score_real  # noqa: E402


def boundary(frame, kind="cut", confidence=0.5):
    return {"frame": frame, "kind": kind, "confidence": confidence}


class ClipDir:
    """A directory of ground truth files, each clip's video an empty file."""

    def __init__(self, truths):
        self.tmp = tempfile.TemporaryDirectory()
        for name, truth in truths.items():
            with open(os.path.join(self.tmp.name, name + ".json"), "w") as f:
                json.dump(truth, f)
            open(os.path.join(self.tmp.name, name + ".mp4"), "w").close()
        self.clips = {c.name: c for c in score.load_clips(self.tmp.name)}

    def close(self):
        self.tmp.cleanup()


def truth(**kw):
    base = {"transitions": [], "flashes": [], "segments": [{"first": 0, "last": 199, "cause": "shot", "content": "x"}],
            "frames": 200, "family": "cuts", "half": "tune"}
    base.update(kw)
    return base


class JudgeTest(unittest.TestCase):
    def setUp(self):
        self.dir = ClipDir({
            "flash": truth(flashes=[{"frame": 50, "length": 3}],
                           segments=[{"first": 0, "last": 199, "cause": "close-up-motion", "content": "x"}]),
            "open": truth(transitions=[{"kind": "transition", "frame": 92, "first": 87, "last": 91}],
                          ignore=[{"first": 120, "last": 125}]),
        })

    def tearDown(self):
        self.dir.close()

    def verdicts(self, name, frames):
        judged, got = score.judge(self.dir.clips[name], [boundary(f) for f in frames])
        return {b["frame"]: b["verdict"] for b in judged}, got

    def test_a_flash_covers_all_its_frames_and_the_one_after(self):
        verdicts, _ = self.verdicts("flash", [49, 50, 52, 53, 54])
        self.assertEqual(verdicts, {49: "close-up-motion", 50: "flash", 52: "flash", 53: "flash",
                                    54: "close-up-motion"})

    def test_other_gradual_edits_take_one_boundary_and_open_stretches_none(self):
        verdicts, got = self.verdicts("open", [88, 92, 121, 130])
        # 92 is the transition's frame, the nearest one wins; 121 is left open.
        self.assertEqual(verdicts, {88: "duplicate", 92: "transition", 130: "shot"})
        self.assertEqual([b["frame"] for b in got[0]], [92, 88])


class TallyTest(unittest.TestCase):
    def test_counts_per_group(self):
        clip_dir = ClipDir({
            "tune_cuts_00": truth(transitions=[{"kind": "cut", "frame": 40, "first": 40, "last": 40},
                                               {"kind": "cut", "frame": 80, "first": 80, "last": 80, "jump": True},
                                               {"kind": "dissolve", "frame": 110, "first": 100, "last": 119},
                                               {"kind": "dissolve", "frame": 151, "first": 150, "last": 153}],
                                  flashes=[{"frame": 170, "length": 2}]),
            "own_x": truth(transitions=[{"kind": "cut", "frame": 60, "first": 60, "last": 60}], family="own-edits"),
        })
        try:
            clips = list(clip_dir.clips.values())
            results = {"tune_cuts_00": {"cuts": [boundary(40), boundary(112, "dissolve"), boundary(172, "fade")]},
                       "own_x": {"cuts": [boundary(60), boundary(61)]}}
            groups, falses, missed, per_clip = score_real.tally(clips, results)
        finally:
            clip_dir.close()
        joined, own, both = groups["all joined"], groups["own edits"], groups["all"]
        self.assertEqual((joined["hard"], joined["hard_found"], joined["jump"], joined["jump_found"]), (2, 1, 1, 0))
        self.assertEqual(joined["dissolve"][(11, 24)], [1, 1])
        self.assertEqual(joined["dissolve"][(3, 10)], [1, 0])
        self.assertEqual((joined["flashes"], joined["flash_hit"], joined["false"]), (1, 1, 1))
        self.assertEqual((own["boundaries"], own["true"], own["false"]), (2, 1, 1))
        self.assertEqual((both["clips"], both["frames"], both["false"]), (2, 400, 2))
        self.assertEqual([f[4] for f in falses], ["cut-offset", "flash"])
        self.assertEqual([m[2] for m in missed], [80, 151])
        self.assertEqual(per_clip[0][-1], "0.500")
        # Jump cuts are left out of the recall the suite keeps.
        self.assertTrue(score_real.cut_recall(dict(joined, hard_found=1)))
        self.assertFalse(score_real.cut_recall(dict(joined, hard_found=0)))


class BuilderTruthTest(unittest.TestCase):
    """The truth of a joined clip, made without encoding (the graph is only built)."""

    def piece(self, name, start, n, treat=None):
        return make_real_clips.Piece(f"/footage/{name}", start, n, "crossing", treat)

    def test_sources_land_where_their_transitions_say(self):
        c = make_real_clips.RealClip("t", "short", "tune", (320, 180), "25", 28)
        c.shot(self.piece("a.mp4", 10, 40))
        c.shot(self.piece("b.mp4", 0, 8 + 3 + 6), ("dissolve", 8))  # 3 frames of its own, then a fade out
        c.shot(self.piece("a.mp4", 100, 5 + 30, ("relight", 12, 4)), ("fade", 6, 2, 5, "black"))
        c.flash(2, 16, (1.0, 0.5))
        graph, t = c.build()
        self.assertEqual([(x["kind"], x["first"], x["last"], x["frame"]) for x in t["transitions"]],
                         [("dissolve", 32, 39, 36), ("fade", 43, 55, 51)])
        self.assertEqual(t["frames"], 32 + 8 + 3 + 6 + 2 + 5 + 30)
        self.assertEqual([(s["file"], s["start"], s["at"]) for s in t["sources"]],
                         [("a.mp4", 10, 0), ("b.mp4", 0, 32), ("a.mp4", 100, 51)])
        self.assertEqual(t["flashes"], [{"frame": 72, "tone": "white", "length": 2, "strength": [1.0, 0.5]}])
        # The move's own frames carry its cause, the rest of the shot its source's.
        self.assertEqual([(s["first"], s["last"], s["cause"]) for s in t["segments"]],
                         [(0, 31, "crossing"), (40, 42, "crossing"), (56, 62, "crossing"), (63, 85, "relight")])
        self.assertIn("movie=filename=/footage/b.mp4,trim=start_frame=0:end_frame=17", graph)
        self.assertEqual(graph.count("enable='eq(n,"), 2)

    def test_a_black_leader_is_cut_out_of(self):
        c = make_real_clips.RealClip("t", "leader", "tune", (320, 180), "30000/1001", 28)
        c.shot(make_real_clips.Leader(3))
        c.shot(self.piece("a.mp4", 5, 40), ("cut",))
        graph, t = c.build()
        self.assertEqual(t["transitions"], [{"kind": "cut", "frame": 3, "first": 3, "last": 3}])
        self.assertEqual([(s["first"], s["last"], s["cause"]) for s in t["segments"]],
                         [(0, 2, "black-leader"), (4, 42, "crossing")])
        self.assertTrue(graph.startswith("color=c=black:s=320x180:r=30000/1001,trim=end_frame=3,"))

    def test_natural_segments_split_at_notes_and_skip_transitions(self):
        segs = make_real_clips.segments_between({
            "file": "f.mp4", "frames": 100,
            "transitions": [{"kind": "cut", "frame": 30, "first": 30, "last": 30},
                            {"kind": "dissolve", "frame": 65, "first": 60, "last": 70}],
            "notes": [{"first": 10, "last": 19, "cause": "whip-pan"}]})
        self.assertEqual([(s["first"], s["last"], s["cause"]) for s in segs],
                         [(0, 9, "shot"), (10, 19, "whip-pan"), (20, 29, "shot"), (31, 59, "shot"),
                          (71, 99, "shot")])

    def test_committed_truth_is_consistent(self):
        with open(make_real_clips.EDITS) as f:
            clips = json.load(f)["clips"]
        self.assertEqual(len(clips), 15)
        for name, e in clips.items():
            with self.subTest(name):
                self.assertIn(e["half"], ("tune", "hold"))
                self.assertNotIn(e["file"], make_real_clips.SINGLE)
                last = -1
                for t in e["transitions"]:
                    self.assertIn(t["kind"], ("cut", "cut1", "dissolve", "transition"))
                    self.assertTrue(last < t["first"] <= t["last"] < e["frames"], t)
                    self.assertTrue(t["first"] <= t["frame"] <= t["last"] + 1, t)
                    last = t["last"]
        halves = {e["half"] for e in clips.values()} | {h for h, _, _ in make_real_clips.SINGLE.values()}
        self.assertEqual(halves, {"tune", "hold"})
        # What the scorer gets: the file read in place, every mark kept.
        made = dict(make_real_clips.natural_clips("/footage", "tune") + make_real_clips.natural_clips("/footage", "hold"))
        self.assertEqual(set(made), set(clips))
        for name, t in made.items():
            self.assertEqual(t["video"], "/footage/" + clips[name]["file"])
            self.assertEqual(t.get("ignore"), clips[name].get("ignore"), name)
            self.assertEqual(t["transitions"], clips[name]["transitions"])


if __name__ == "__main__":
    unittest.main()
