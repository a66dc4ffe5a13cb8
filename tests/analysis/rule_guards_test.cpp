// Rules that other rules do not cover: each test here is a case that only
// the one rule gets right, beside the true boundary that rule must keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "frame_history.h"
#include "motion_check.h"
#include "thresholds.h"

namespace scd::analysis {
namespace {

constexpr int kW = 160, kH = 90;
using Frame = std::vector<uint8_t>;

// A wide scene seen from `x` pixels on: broad shapes under detail of a few
// pixels that cells pooled two by two blur.
double SceneAt(int shot, double detail, double x, int y) {
    return 110 + 45 * std::sin(x * (0.11 + 0.023 * shot) + shot) * std::cos(y * (0.13 + 0.019 * shot) - 0.9 * shot) +
           25 * std::sin((x + 2 * y) * 0.05) + detail * std::sin(x * 0.9 + 0.3 * shot) * std::sin(y * 0.7);
}

Frame Shot(int shot, double detail, double at) {
    Frame f(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            f[y * kW + x] = static_cast<uint8_t>(std::lround(std::clamp(SceneAt(shot, detail, x + at, y), 0.0, 255.0)));
    return f;
}

Frame Mix(const Frame &a, const Frame &b, double wb) {
    Frame f(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) f[i] = static_cast<uint8_t>(std::lround(a[i] * (1 - wb) + b[i] * wb));
    return f;
}

void Add(FrameHistory *h, const Frame &f) {
    if (h->NewGeometry(kW, kW, kH)) h->StartSegment(kW, kW, kH);
    h->Add(f.data(), kW, h->count() * 40000, FrameHistory::Wants{});
}

TEST(MotionCheckFineTest, PanOfFineDetailIsOneShotADissolveIsNot) {
    // A pan of a whole cell (6 pixels) a frame over detail the pooled cells
    // blur: the fine moves explain every step, the pooled ones leave more
    // than kMotionCoarseShare, and over 5 steps the middle frame is beyond
    // the search from either end, so it looks like a mix of both. Only the
    // fine test says it is motion. A dissolve between two still shots over
    // the same frames is no motion.
    struct Case {
        const char *what;
        bool dissolve;
    };
    for (const Case &c : {Case{"pan", false}, Case{"dissolve", true}}) {
        FrameHistory h;
        for (int k = 0; k < 60; ++k) {
            const double wb = std::clamp((k - 30) / 5.0, 0.0, 1.0);
            Add(&h, c.dissolve ? Mix(Shot(1, 60, 0), Shot(3, 60, 0), wb) : Shot(1, 60, 6.0 * k));
        }
        MotionCheck check;
        const MotionFigures f = check.Measure(h, 30, 35);
        const double mixed = check.MixedShare(h, 30, 35, kMotionMixedShare);
        const std::string figures = std::string(c.what) + ": across " + std::to_string(f.across) + " moved " +
                                    std::to_string(f.moved) + " coarse " + std::to_string(f.coarse) + " mixed " +
                                    std::to_string(mixed);
        EXPECT_EQ(check.InsideShot(h, 30, 35), !c.dissolve) << figures;
        if (!c.dissolve) {
            // Neither the pooled moves nor the frames between say motion.
            EXPECT_GT(f.coarse, kMotionCoarseShare) << figures;
            EXPECT_GT(mixed, kMotionMixedShare) << figures;
        }
    }
}

}  // namespace
}  // namespace scd::analysis
