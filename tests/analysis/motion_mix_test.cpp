// Motion that block moves explain only in part, step by step (a shake that
// swings past the search and back), told from a dissolve by its frames
// between: each is one end moved, where a dissolve's mix both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "frame_history.h"
#include "motion_check.h"
#include "test_frames.h"
#include "thresholds.h"

namespace scd::analysis {
namespace {

using namespace test_frames;

// The whole figure, not only whether it passes a bound.
constexpr double kAll = std::numeric_limits<double>::infinity();

// A still shot shaken from frame 39 on to `at[i]` pixels, frame after
// frame, resting at the last: a hand-held jolt.
std::vector<Frame> Shake(double detail, const std::vector<int> &at) {
    std::vector<Frame> out;
    for (int k = 0; k < 60; ++k) {
        const int i = std::clamp(k - 39, 0, static_cast<int>(at.size()) - 1);
        out.push_back(Shot(1, detail, at[static_cast<std::size_t>(i)]));
    }
    return out;
}

TEST(MotionMix, ShakeIsOneShotMovedADissolveMixesTwo) {
    // Shakes whose steps swing 6 to 9 pixels, past the fine search, so that
    // what the moves leave of the steps adds up to more than the change
    // across, and whose detail the pooled cells cannot follow: only the
    // frames between, each near one end, say they are motion.
    const std::vector<int> shake = {0, -6, 3, -3, 6, 0, 9, 3};
    struct Case {
        const char *what;
        std::vector<Frame> frames;
        int64_t b;
        bool inside_shot;
    };
    const Case cases[] = {
        {"shake, detail 40", Shake(40, shake), 46, true},
        {"shake, detail 50", Shake(50, shake), 46, true},
        {"dissolve over 6 frames, shots panning 3 px", Dissolve(40, 6, 3), 46, false},
        {"dissolve over 10 frames, shots panning 2 px", Dissolve(40, 10, 2), 50, false},
        {"dissolve over 6 frames, still shots", Dissolve(50, 6, 0), 46, false},
    };
    for (const Case &c : cases) {
        FrameHistory h;
        for (const Frame &f : c.frames) Add(&h, f);
        MotionCheck check;
        const MotionFigures f = check.Measure(h, 39, c.b);
        const double mixed = check.MixedShare(h, 39, c.b, kAll);
        EXPECT_EQ(check.InsideShot(h, 39, c.b), c.inside_shot)
            << c.what << ": across " << f.across << " moved " << f.moved << " coarse " << f.coarse << " mixed " << mixed;
        if (c.inside_shot) {
            // Beyond what the steps' figures alone would call motion.
            EXPECT_GT(f.across, kMotionAcrossShare) << c.what;
            EXPECT_GT(f.coarse, kMotionCoarseShare) << c.what;
            EXPECT_LT(mixed, 0.5) << c.what;
        } else {
            EXPECT_GT(mixed, kMotionMixedShare) << c.what;
        }
        // Stopping early gives the first share past the bound, no less.
        EXPECT_EQ(MotionCheck().MixedShare(h, 39, c.b, kMotionMixedShare) > kMotionMixedShare, mixed > kMotionMixedShare)
            << c.what;
    }
}

TEST(MotionMix, FrameThatIsAnEndMovedIsNoMix) {
    // Three frames: the middle one is the first moved by two cells (5 pixels), or a
    // blend of the two ends, or the same as the first.
    const Frame a = Shot(1, 40, 0), b = Shot(3, 40, 0);
    struct Case {
        const char *what;
        Frame middle;
        double low, high;
    };
    const Case cases[] = {
        {"the first end moved", Shot(1, 40, 5), 0, 0.6},
        {"half of each end", Mix(a, b, 0.5), 2, 1e9},
        {"a third of the last", Mix(a, b, 1 / 3.0), 2, 1e9},
    };
    for (const Case &c : cases) {
        FrameHistory h;
        Add(&h, a);
        Add(&h, c.middle);
        Add(&h, b);
        const double mixed = MotionCheck().MixedShare(h, 0, 2, kAll);
        EXPECT_GE(mixed, c.low) << c.what;
        EXPECT_LE(mixed, c.high) << c.what;
    }
}

TEST(MotionMix, ClearedItForgetsTheFramesOfTheInputBefore) {
    // The moves of each frame from a window's end are kept by frame number,
    // which starts again at 0 with each input.
    FrameHistory shake, dissolve;
    for (const Frame &f : Shake(40, {0, -6, 3, -3, 6, 0, 9, 3})) Add(&shake, f);
    for (const Frame &f : Dissolve(40, 6, 3)) Add(&dissolve, f);
    MotionCheck reused, fresh;
    ASSERT_TRUE(reused.InsideShot(shake, 39, 46));
    reused.Clear();
    EXPECT_EQ(reused.MixedShare(dissolve, 39, 46, kAll), fresh.MixedShare(dissolve, 39, 46, kAll));
    EXPECT_FALSE(reused.InsideShot(dissolve, 39, 46));
}

}  // namespace
}  // namespace scd::analysis
