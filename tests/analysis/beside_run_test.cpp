// Dissolves beside a short shot whose content changes every frame: no blend
// of the span's ends fits, but the make-up of the picture steps through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "analysis_types.h"
#include "scene_analysis.h"
#include "test_frames.h"

namespace scd::analysis {
namespace {

using namespace test_frames;

// A still textured picture, bright and contrasty.
Frame Picture(int shot) {
    Frame f(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double v = 150 + 80 * std::sin(x * (0.06 + 0.02 * shot) + shot) * std::cos(y * 0.09 - shot);
            f[y * kW + x] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v))));
        }
    return f;
}

// Blocks of fixed dim levels shuffled anew every frame: the content changes
// completely, the make-up of the picture not at all.
Frame Noise(std::mt19937 &r) {
    std::vector<int> blocks((kW / 8) * (kH / 6));
    for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = 40 + static_cast<int>(i * 61 / blocks.size());
    std::shuffle(blocks.begin(), blocks.end(), r);
    Frame f(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) f[y * kW + x] = static_cast<uint8_t>(blocks[(y / 6) * (kW / 8) + x / 8]);
    return f;
}

TEST(BesideRun, DissolveOutOfAShortShotThatChangesEveryFrame) {
    // A still shot, a cut into `shot` frames of noise, the noise dissolving
    // over `length` frames into another still shot.
    struct Case {
        int shot, length;
    };
    for (const Case c : {Case{2, 6}, Case{3, 10}, Case{5, 8}, Case{8, 12}}) {
        SCOPED_TRACE(testing::Message() << c.shot << "-frame shot, " << c.length << "-frame dissolve");
        std::mt19937 r(7 + c.shot);
        std::vector<Frame> frames;
        for (int k = 0; k < 40; ++k) frames.push_back(Picture(1));
        const int64_t cut = 40;
        for (int k = 0; k < c.shot; ++k) frames.push_back(Noise(r));
        const int64_t first = static_cast<int64_t>(frames.size());
        for (int k = 1; k <= c.length; ++k) frames.push_back(Mix(Noise(r), Picture(2), k / (c.length + 1.0)));
        const int64_t last = static_cast<int64_t>(frames.size()) - 1;
        for (int k = 0; k < 40; ++k) frames.push_back(Picture(2));
        const std::vector<Event> b = Boundaries(frames);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0].frame, cut);
        EXPECT_EQ(b[1].kind, EventKind::kDissolve);
        EXPECT_GE(b[1].frame, first);
        EXPECT_LE(b[1].frame, last + 1);
        EXPECT_GE(b[1].first_frame, cut + 1);
    }
}

}  // namespace
}  // namespace scd::analysis
