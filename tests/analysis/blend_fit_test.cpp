// The blend fit of the dissolve finder on generated frames: spans next to
// other transitions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis_types.h"
#include "scene_analysis.h"
#include "test_frames.h"

namespace scd::analysis {
namespace {

using namespace test_frames;

TEST(BlendFit, DissolveBesideAShortShotAndACutKeepsBothBoundaries) {
    // Shot 3 lasts `shot` frames between a cut and a dissolve of `length`
    // frames: cut first (shot 1, cut, shot 3 dissolving into shot 2), or
    // the dissolve first (shot 1 dissolving into shot 3, cut to shot 2).
    struct Case {
        int shot, length;
        bool cut_first;
    };
    for (const Case c : {Case{2, 8, true}, Case{2, 16, true}, Case{3, 12, true}, Case{2, 30, true},
                         Case{2, 16, false}, Case{3, 24, false}}) {
        const int start = 60;
        const int cut = c.cut_first ? start : start + c.length + c.shot;
        const int from = c.cut_first ? start + c.shot : start, to = from + c.length;
        std::vector<Frame> frames;
        for (int k = 0; k < start + c.length + c.shot + 60; ++k) {
            const double wb = k < from ? 0 : k >= to ? 1 : (k - from + 1) / (c.length + 1.0);
            const Frame before = c.cut_first && k >= cut ? Picture(3, k * 0.2) : Picture(1, k * 0.2);
            const Frame after = !c.cut_first && k < cut ? Picture(3, -k * 0.2) : Picture(2, -k * 0.2);
            frames.push_back(!c.cut_first && k >= cut ? after : Mix(before, after, wb));
        }
        const std::vector<Event> b = Boundaries(frames);
        const std::string what = std::to_string(c.shot) + "-frame shot, dissolve of " + std::to_string(c.length) +
                                 (c.cut_first ? " after the cut" : " before the cut");
        ASSERT_EQ(b.size(), 2u) << what;
        const Event &d = b[c.cut_first ? 1 : 0], &k = b[c.cut_first ? 0 : 1];
        EXPECT_EQ(k.kind, EventKind::kCut) << what;
        EXPECT_EQ(k.frame, cut) << what;
        EXPECT_EQ(d.kind, EventKind::kDissolve) << what;
        EXPECT_GE(d.frame, from) << what;
        EXPECT_LE(d.frame, to) << what;
        // The short shot's own frames are neither transition's, nor is the
        // cut's report the dissolve's.
        if (c.cut_first) {
            EXPECT_GT(d.first_frame, cut + 1) << what;
        } else {
            EXPECT_LT(d.last_frame, cut - 1) << what;
        }
        if (d.has_report) {
            EXPECT_NE(d.grid_frame, k.grid_frame) << what;
        }
    }
}

TEST(BlendFit, MomentOfMotionInsideALongDissolveKeepsIt) {
    // Shot 1 dissolving into shot 2 over `length` frames; for `jolt` frames
    // halfway the new shot jumps aside and back (a head turned at once).
    struct Case {
        int length, jolt;
    };
    for (const Case c : {Case{24, 2}, Case{36, 2}, Case{48, 2}, Case{60, 2}}) {
        const int from = 60, to = from + c.length, mid = from + c.length / 2;
        std::vector<Frame> frames;
        for (int k = 0; k < to + 60; ++k) {
            const double wb = k < from ? 0 : k >= to ? 1 : (k - from + 1) / (c.length + 1.0);
            const bool aside = k >= mid && k < mid + c.jolt;
            frames.push_back(Mix(Picture(1, k * 0.2), Picture(2, -k * 0.2 + (aside ? 30 : 0)), wb));
        }
        const std::vector<Event> b = Boundaries(frames);
        const std::string what = "dissolve of " + std::to_string(c.length) + ", " + std::to_string(c.jolt) + " frames aside";
        ASSERT_EQ(b.size(), 1u) << what;
        EXPECT_EQ(b[0].kind, EventKind::kDissolve) << what;
        EXPECT_GE(b[0].frame, from) << what;
        EXPECT_LE(b[0].frame, to) << what;
        // Its span covers the blended frames, give or take the faintest.
        EXPECT_LE(b[0].first_frame, from + c.length / 8 + 1) << what;
        EXPECT_GE(b[0].last_frame, to - c.length / 8 - 1) << what;
    }
}

}  // namespace
}  // namespace scd::analysis
