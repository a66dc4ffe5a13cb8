// Motion inside a close-up told from a cut: a subject that moves faster in
// one step than in the steps beside it, against a cut or a jump cut there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "frame_history.h"
#include "motion_check.h"
#include "report_judge.h"
#include "test_frames.h"
#include "thresholds.h"

namespace scd::analysis {
namespace {

using namespace test_frames;

// A still background with a subject filling the middle of the picture,
// its texture moved by `at` samples (a head turning across a close-up).
Frame CloseUp(int background, int subject, int at) {
    const Texture back(background), front(subject);
    Frame f(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool inside = x >= 30 && x < 130 && y >= 10 && y < 80;
            f[static_cast<std::size_t>(y * kW + x)] =
                static_cast<uint8_t>(std::lround(inside ? front.At(x + at, y) : back.At(x, y)));
        }
    return f;
}

TEST(CloseUp, SubjectMovedFastIsNoBoundaryACutThereIs) {
    // The subject moves `step` half-cells a frame and `fast` half-cells into
    // frame 25: that step stands out 2 to 4 times from the ones beside it,
    // as a cut amid that motion does, or a jump cut (frames of the same
    // shot left out). Only the moves tell the subject's motion apart: they
    // explain its step, and leave most of a cut's.
    const Options options = DefaultOptions();
    const int32_t cell = GridLayout::For(kW, kH).cell_width;
    struct Case {
        int step, fast;
        int cut;  // 0 none, 1 to another picture, 2 a jump cut
    };
    const Case cases[] = {{1, 3, 0}, {1, 4, 0}, {2, 5, 1}, {1, 3, 2}, {2, 5, 2}};
    for (const Case &c : cases) {
        FrameHistory h;
        int at = 0;
        for (int k = 0; k < 60; ++k) {
            at += (k == 25 ? c.fast : c.step) * cell / 2;
            if (c.cut == 2 && k == 25) at += 6 * cell;
            const bool after = c.cut == 1 && k >= 25;
            Add(&h, CloseUp(after ? 3 : 1, after ? 4 : 2, at));
        }
        const std::string name = std::to_string(c.step) + " " + std::to_string(c.fast) + " cut " + std::to_string(c.cut);
        // What the rules before it leave to this one.
        ASSERT_GE(Isolation(h, 24, 25), kMotionIsolation) << name;
        ASSERT_LT(Isolation(h, 24, 25), kCloseUpIsolation) << name;
        ASSERT_LT(h.Correlation(24, 25), kSameShotWeakReport) << name;
        const bool boundary = c.cut != 0;
        EXPECT_EQ(SubjectMovedAcross(h, 24, 25, 0.3f), !boundary) << name;
        for (const float confidence : {0.1f, 0.3f, 0.6f, 0.7f, 0.9f}) {
            const Verdict v = JudgeReport(h, Report{25, confidence, 0, 0}, nullptr, options);
            // A confident report stands.
            const bool stands = boundary || confidence >= kMotionMaxConfidence;
            EXPECT_EQ(v.decision, stands ? Decision::kBoundary : Decision::kSameShot) << name << " " << confidence;
        }
    }
}

TEST(CloseUp, ThroughOneFrameEachStepMustBeMotion) {
    // Reported through one frame (25): the subject, nearly still before
    // and after, moves a cell into 25 and another into 26; or the shot
    // cuts to another through one blended frame while its subject moves
    // about a cell and a half a frame. Either stands out 2 to 4 times. Half
    // of a blend is the picture before it, so the pair across says little:
    // each step must be explained by the moves.
    const Options options = DefaultOptions();
    const int32_t cell = GridLayout::For(kW, kH).cell_width;
    for (const bool cut : {false, true}) {
        FrameHistory h;
        int at = 0;
        for (int k = 0; k < 60; ++k) {
            if (cut)
                at += 3 * cell / 2 - (k == 25 || k == 26 ? 0 : 1);
            else
                at += k == 25 || k == 26 ? cell : k % 2;
            const Frame before = CloseUp(1, 2, at), after = CloseUp(3, 4, at);
            if (!cut || k < 25) {
                Add(&h, before);
            } else if (k == 25) {
                Add(&h, Mix(before, after, 0.5));
            } else {
                Add(&h, after);
            }
        }
        ASSERT_GE(Isolation(h, 24, 26), kMotionIsolation) << cut;
        ASSERT_LT(Isolation(h, 24, 26), kCloseUpIsolation) << cut;
        EXPECT_EQ(SubjectMovedAcross(h, 24, 26, 0.3f), !cut) << cut;
        for (const float confidence : {0.2f, 0.6f, 0.9f}) {
            const Verdict v = JudgeReport(h, Report{26, confidence, 1, 0}, nullptr, options);
            const bool stands = cut || confidence >= kMotionMaxConfidence;
            EXPECT_EQ(v.decision, stands ? Decision::kBoundary : Decision::kSameShot) << cut << " " << confidence;
        }
    }
}

}  // namespace
}  // namespace scd::analysis
