// A jump cut in a shot that moves steadily: frames left out make one step
// that stands out from the steps beside it and that the picture's own
// motion does not explain, against motion that speeds up for a frame and a
// jolt that comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "frame_history.h"
#include "report_judge.h"
#include "thresholds.h"

namespace scd::analysis {
namespace {

constexpr int kW = 160, kH = 90;
using Frame = std::vector<uint8_t>;

// A coarse texture (detail of 48 samples, the lattice repeating beyond its
// end) moved `t` samples to the left, with a camera's noise of a level
// either way that differs frame by frame.
Frame Pan(int t, int frame) {
    constexpr int kDetail = 48;
    constexpr int kLw = 64, kLh = 32;
    std::vector<double> lattice(kLw * kLh);
    uint32_t state = 2654435761u;
    for (double &v : lattice) {
        state = state * 1664525u + 1013904223u;
        v = 40 + static_cast<double>(state >> 24) * 0.7;
    }
    Frame f(kW * kH);
    state = 2654435761u * static_cast<uint32_t>(frame + 1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int sx = x + t + 64 * kDetail * kLw;
            const int ix = sx / kDetail, iy = y / kDetail;
            const double fx = static_cast<double>(sx % kDetail) / kDetail, fy = static_cast<double>(y % kDetail) / kDetail;
            const auto at = [&](int i, int j) { return lattice[static_cast<std::size_t>((j % kLh) * kLw + i % kLw)]; };
            const double v = (at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) +
                             (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy;
            state = state * 1664525u + 1013904223u;
            const int grain = static_cast<int>(state >> 30) - 1;
            f[static_cast<std::size_t>(y * kW + x)] = static_cast<uint8_t>(std::clamp<long>(std::lround(v) + grain, 0, 255));
        }
    return f;
}

void Add(FrameHistory *h, const Frame &f) {
    if (h->NewGeometry(kW, kW, kH)) h->StartSegment(kW, kW, kH);
    h->Add(f.data(), kW, h->count() * 40000, FrameHistory::Wants{});
}

TEST(JumpStep, FramesLeftOutOfAMovingShotAreACutMotionThatSpeedsUpIsNot) {
    // A pan of 4 samples a frame (two grid cells) over a coarse texture,
    // with frames left out at frame 25: the picture jumps 18 samples, beyond
    // the block moves' reach, yet the grids across still correlate like
    // one shot's, and the steps beside move too much for the layout alone
    // to make the jump stand out. Against it: the pan speeding up to 3
    // times its pace for a frame (within the moves' reach), and a jolt of
    // the same size that comes back at the next frame.
    const Options options = DefaultOptions();
    struct Case {
        const char *name;
        int step, extra;  // samples a frame, and more at frame 25
        bool back;        // the extra is taken back at frame 26
        Decision decision;
    };
    const Case cases[] = {
        {"frames left out", 4, 14, false, Decision::kBoundary},
        {"frames left out of a slower pan", 3, 12, false, Decision::kBoundary},
        {"pan that speeds up for a frame", 2, 4, false, Decision::kSameShot},
        {"jolt that comes back", 4, 14, true, Decision::kSameShot},
    };
    for (const Case &c : cases) {
        FrameHistory h;
        int t = 0;
        for (int k = 0; k < 60; ++k) {
            t += c.step + (k == 25 ? c.extra : 0) - (c.back && k == 26 ? c.extra : 0);
            Add(&h, Pan(t, k));
        }
        // The cases the rules before leave to the correlation across.
        ASSERT_GE(h.Correlation(24, 25), kSameShotWeakReport) << c.name;
        ASSERT_LT(StructureIsolation(h, 24, 25), kJumpCutIsolation) << c.name;
        ASSERT_FALSE(ChangesItsCells(h, 24, 25)) << c.name;
        for (const float confidence : {0.1f, 0.3f, 0.45f}) {
            const Verdict v = JudgeReport(h, Report{25, confidence, 0, 0}, nullptr, options);
            EXPECT_EQ(v.decision, c.decision) << c.name << " " << confidence;
            if (c.decision == Decision::kBoundary) {
                ASSERT_TRUE(v.event.has_value()) << c.name;
                EXPECT_EQ(v.event->kind, EventKind::kCut) << c.name;
                EXPECT_EQ(v.event->frame, 25) << c.name;
            }
        }
    }
}

}  // namespace
}  // namespace scd::analysis
