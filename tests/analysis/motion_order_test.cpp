// The motion check keeps each step's block searches by frame and takes
// the pooled search and the steps beside a span only when asked for
// them: whatever windows were asked before, its figures and answers are
// those of a check asked only this one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "frame_history.h"
#include "motion_check.h"

namespace scd::analysis {
namespace {

constexpr int kW = 320, kH = 180;

// A smooth texture with detail, seen `shift` pixels to the right.
std::vector<uint8_t> Picture(int seed, double shift) {
    std::vector<uint8_t> f(static_cast<std::size_t>(kW * kH));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double u = x + shift;
            const double v = 128 + 50 * std::sin(u * 0.071 + seed) * std::cos(y * 0.053 + 2 * seed) +
                             30 * std::sin(u * 0.23 + y * 0.17 + 3 * seed) + 15 * std::cos(u * 0.41 - y * 0.37 + seed);
            f[static_cast<std::size_t>(y * kW + x)] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v))));
        }
    return f;
}

// 60 frames: one shot panning 3 pixels a frame, a dissolve over frames 40
// to 47 into another that pans the other way and jolts at frame 54.
FrameHistory Frames() {
    FrameHistory h;
    h.StartSegment(kW, kW, kH);
    for (int k = 0; k < 60; ++k) {
        const double wb = k < 40 ? 0 : k >= 48 ? 1 : (k - 39) / 9.0;
        const std::vector<uint8_t> a = Picture(1, 3.0 * k), b = Picture(4, -2.0 * k + (k >= 54 ? 9 : 0));
        std::vector<uint8_t> f(a.size());
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = static_cast<uint8_t>(std::lround((1 - wb) * a[i] + wb * b[i]));
        h.Add(f.data(), kW, k * 40000, FrameHistory::Wants{});
    }
    return h;
}

TEST(MotionOrder, FiguresDoNotDependOnTheWindowsAskedBefore) {
    const FrameHistory h = Frames();
    // Windows whose frames beside are other windows' own steps, and the
    // other way round, overlapping the dissolve and the jolt.
    const std::vector<std::pair<int64_t, int64_t>> windows = {
        {30, 34}, {34, 38}, {26, 30}, {39, 48}, {36, 44}, {48, 52}, {52, 56}, {44, 50}, {20, 33}, {30, 34}};
    // Asked in this order, then back to front, each of the two with the
    // inside-shot test first (which may leave figures unsearched) or the
    // figures first.
    int inside_shot = 0;
    for (const auto &[a, b] : windows) inside_shot += MotionCheck().InsideShot(h, a, b) ? 1 : 0;
    // Both answers among them.
    ASSERT_GT(inside_shot, 0);
    ASSERT_LT(inside_shot, static_cast<int>(windows.size()));
    for (const bool reversed : {false, true})
        for (const bool answer_first : {true, false}) {
            MotionCheck reused;
            for (std::size_t i = 0; i < windows.size(); ++i) {
                const auto [a, b] = windows[reversed ? windows.size() - 1 - i : i];
                MotionCheck fresh;
                const MotionFigures alone = fresh.Measure(h, a, b);
                const bool inside = MotionCheck().InsideShot(h, a, b);
                bool asked = false;
                if (answer_first) asked = reused.InsideShot(h, a, b);
                const MotionFigures f = reused.Measure(h, a, b);
                if (!answer_first) asked = reused.InsideShot(h, a, b);
                const auto where = ::testing::Message() << "window " << a << " to " << b << (reversed ? ", back to front" : "")
                                                        << (answer_first ? ", answer first" : ", figures first");
                EXPECT_EQ(f.across, alone.across) << where;
                EXPECT_EQ(f.moved, alone.moved) << where;
                EXPECT_EQ(f.beside, alone.beside) << where;
                EXPECT_EQ(f.coarse, alone.coarse) << where;
                EXPECT_EQ(asked, inside) << where;
            }
        }
}

}  // namespace
}  // namespace scd::analysis
