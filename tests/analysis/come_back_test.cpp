// Motion that comes back (a subject struck towards the lens and drawn back,
// a camera jolted and swung back) told from a dissolve by the frames after
// the window: the picture turns back to where it was, where after a
// dissolve the new shot stays as far from the old one.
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

constexpr double kAll = std::numeric_limits<double>::infinity();
// The contrast of a scene's fine detail when sharp.
constexpr double kSharp = 40;

// A scene seen from `at` pixels on, its detail (finer than a cell) at
// `sharp` of its full contrast: a picture blurred by fast motion.
Frame Shot(int shot, double sharp, double at) { return test_frames::Shot(shot, kSharp * sharp, at); }

// A still shot swung from frame 39 on to `at[i]` pixels and blurred to
// `sharp[i]`, frame after frame, resting at the last.
std::vector<Frame> Swing(const std::vector<int> &at, const std::vector<double> &sharp) {
    std::vector<Frame> out;
    for (int k = 0; k < 60; ++k) {
        const int i = std::clamp(k - 39, 0, static_cast<int>(at.size()) - 1);
        out.push_back(Shot(1, sharp[static_cast<std::size_t>(i)], at[static_cast<std::size_t>(i)]));
    }
    return out;
}

struct Case {
    const char *what;
    std::vector<Frame> frames;
    int64_t b;
    bool came_back;
};

std::vector<Case> Cases() {
    // Swung out over frames 40 to 46 (b), blurred most halfway, and back
    // over the next three frames; or swung out and left there.
    const std::vector<int> out_back = {0, 3, 6, 9, 12, 15, 18, 21, 11, 0};
    const std::vector<int> out_stay = {0, 3, 6, 9, 12, 15, 18, 21, 21, 21};
    const std::vector<double> blur = {1, 0.6, 0.2, 0, 0, 0.2, 0.6, 1, 1, 1};
    return {
        {"swung out and back", Swing(out_back, blur), 46, true},
        {"swung out, resting there", Swing(out_stay, blur), 46, false},
        {"dissolve over 6 frames, shots panning 3 px", Dissolve(kSharp, 6, 3), 46, false},
        {"dissolve over 10 frames, shots panning 2 px", Dissolve(kSharp, 10, 2), 50, false},
        {"dissolve over 6 frames, still shots", Dissolve(kSharp, 6, 0), 46, false},
    };
}

TEST(MotionComeBack, PictureTurningBackAfterTheWindowIsOneShot) {
    for (const Case &c : Cases()) {
        FrameHistory h;
        for (const Frame &f : c.frames) Add(&h, f);
        MotionCheck check;
        const MotionFigures f = check.Measure(h, 39, c.b);
        const double back = check.ComeBackShare(h, 39, c.b);
        const double mixed = check.MixedShare(h, 39, c.b, kAll);
        EXPECT_EQ(check.InsideShot(h, 39, c.b), c.came_back)
            << c.what << ": across " << f.across << " moved " << f.moved << " coarse " << f.coarse << " mixed " << mixed
            << " back " << back;
        EXPECT_EQ(MotionCheck().CameBack(h, 39, c.b), c.came_back) << c.what << ": back " << back;
        if (c.came_back) {
            // None of the figures before this one calls it motion.
            EXPECT_GT(f.across, kMotionAcrossShare) << c.what;
            EXPECT_GT(f.coarse, kMotionCoarseShare) << c.what;
            EXPECT_GT(mixed, kMotionMixedShare) << c.what;
            EXPECT_LT(back, 0.5) << c.what;
        } else {
            EXPECT_GT(back, 0.9) << c.what;
        }
    }
}

TEST(MotionComeBack, NoFrameAfterTheWindowNoFigure) {
    // The window's end is the last frame in: nothing after it to judge by.
    FrameHistory h;
    const std::vector<Frame> frames = Cases()[0].frames;
    for (int k = 0; k <= 48; ++k) Add(&h, frames[static_cast<std::size_t>(k)]);
    MotionCheck check;
    EXPECT_TRUE(std::isinf(check.ComeBackShare(h, 39, 46)));
    EXPECT_FALSE(check.CameBack(h, 39, 46));
}

}  // namespace
}  // namespace scd::analysis
