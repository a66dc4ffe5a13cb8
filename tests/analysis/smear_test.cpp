// A hand-held jolt that smears the picture on both sides of a weak report,
// told from cuts next to a smeared end of a shot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "blur_check.h"
#include "coarse_grid.h"
#include "frame_history.h"
#include "report_judge.h"
#include "test_frames.h"
#include "thresholds.h"

namespace scd::analysis {
namespace {

using namespace test_frames;

// Scene `seed` seen from `at`, smeared over `smear` samples along the rows and a quarter of that across
// (0: sharp), as a camera moving during the exposure does.
Frame Scene(int seed, int at, int smear) {
    const test_frames::Texture texture(seed);
    Frame f(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Shaken along the rows and, less, across them.
            double v = 0;
            int n = 0;
            for (int s = 0; s <= smear; s += 2)
                for (int t = 0; t <= smear / 4; t += 2, ++n) v += texture.At(x + at + s, y + t);
            f[static_cast<std::size_t>(y * kW + x)] = static_cast<uint8_t>(std::lround(v / n));
        }
    return f;
}

// The camera's place at frame k: a few cells on every frame, back and forth.
int CameraAt(int k, int32_t cell) { return (k % 2 ? 5 : 0) * cell + 2 * k * cell; }

struct Shot {
    int seed;
    int smear_from, smear_to;  // frames smeared, inclusive (from > to: none)
};

// 50 frames of a hand-held camera that shakes a few cells every frame, so
// that no one step stands out; scene `before` up to frame 24, `after` from
// frame 25 on (the same scene: no cut).
FrameHistory Take(const Shot &before, const Shot &after) {
    FrameHistory h;
    const int32_t cell = GridLayout::For(kW, kH).cell_width;
    for (int k = 0; k < 50; ++k) {
        const Shot &s = k < 25 ? before : after;
        const int at = CameraAt(k, cell);
        const int smear = k >= s.smear_from && k <= s.smear_to ? 8 * cell : 0;
        const Frame f = Scene(s.seed, at, smear);
        Add(&h, f);
    }
    return h;
}

TEST(SmearedThroughStep, AJoltSmearsBothSidesACutKeepsOneSharp) {
    const Shot sharp1{1, 1, 0}, sharp2{2, 1, 0};
    struct Case {
        const char *name;
        Shot before, after;
        bool jolt;
    };
    const Case cases[] = {
        {"jolt smearing frames 24 and 25", {1, 24, 25}, {1, 24, 25}, true},
        {"jolt smearing frames 23 to 26", {1, 23, 26}, {1, 23, 26}, true},
        {"cut out of a smeared end of a shot", {1, 22, 24}, sharp2, false},
        {"cut into a shot that starts smeared", sharp1, {2, 25, 27}, false},
        {"cut between two sharp shots", sharp1, sharp2, false},
        {"no jolt, no cut", sharp1, sharp1, false},
    };
    for (const Case &c : cases) {
        const FrameHistory h = Take(c.before, c.after);
        // Only the smear tells them apart: none stands out from the shaking.
        ASSERT_LT(Isolation(h, 24, 25), kMotionIsolation) << c.name;
        EXPECT_EQ(SmearedThroughStep(h, 24, 25, 0.5f), c.jolt) << c.name << ": " << SmearedShare(h, 24, 25);
    }
}

TEST(SmearedThroughStep, OnlyWeakReportsWithTheShotOnBothSidesKept) {
    const FrameHistory h = Take({1, 24, 25}, {1, 24, 25});
    ASSERT_TRUE(SmearedThroughStep(h, 24, 25, 0.5f));
    // A confident report stands, a step too long is no jolt of one frame.
    EXPECT_FALSE(SmearedThroughStep(h, 24, 25, kMotionMaxConfidence));
    EXPECT_FALSE(SmearedThroughStep(h, 23, 26, 0.5f));
    // Without the frames that tell the shot's own sharpness.
    FrameHistory early = Take({1, 2, 3}, {1, 2, 3});
    EXPECT_EQ(SmearedShare(early, 1, 2), std::numeric_limits<double>::infinity());
    EXPECT_FALSE(SmearedThroughStep(early, 1, 2, 0.5f));
}

TEST(GridSharpness, SmearLowersItBrightnessAndContrastDoNot) {
    const GridLayout layout = GridLayout::For(kW, kH);
    const auto sharpness = [&](const Frame &f) {
        std::vector<Cell> cells(static_cast<std::size_t>(layout.cells()));
        SampleGrid(layout, f.data(), kW, cells.data());
        return GridSharpness(cells.data(), layout);
    };
    const Frame sharp = Scene(3, 0, 0);
    Frame dim(sharp.size());
    for (std::size_t i = 0; i < sharp.size(); ++i) dim[i] = static_cast<uint8_t>(10 + sharp[i] / 2);
    const double s = sharpness(sharp);
    EXPECT_NEAR(sharpness(dim), s, 0.05 * s);
    EXPECT_LT(sharpness(Scene(3, 0, 8 * layout.cell_width)), 0.7 * s);
    EXPECT_EQ(sharpness(Frame(sharp.size(), 90)), 0);
}

// The sums of differences along the rows skip the pairs across a row's
// end; on grids whose rows end far from where the next begins a pair
// counted there shows.
TEST(GridSharpness, NeighboursWithinRowsAndColumnsOnly) {
    for (const auto &[columns, rows] : {std::pair{2, 2}, std::pair{5, 3}, std::pair{64, 36}, std::pair{17, 40}}) {
        GridLayout layout;
        layout.columns = columns;
        layout.rows = rows;
        std::vector<Cell> g(static_cast<std::size_t>(columns * rows));
        uint32_t state = 12345u + static_cast<uint32_t>(columns);
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < columns; ++x) {
                state = state * 1664525u + 1013904223u;
                // Each row climbs, so its end and the next row's start differ most.
                g[static_cast<std::size_t>(y * columns + x)] = 100 * static_cast<Cell>(x) + (state >> 28);
            }
        const auto at = [&](int32_t x, int32_t y) {
            return static_cast<int64_t>(g[static_cast<std::size_t>(y * columns + x)]);
        };
        uint64_t steps = 0, sum = 0, squares = 0;
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < columns; ++x) {
                sum += static_cast<uint64_t>(at(x, y));
                squares += static_cast<uint64_t>(at(x, y) * at(x, y));
                if (x + 1 < columns) steps += static_cast<uint64_t>(std::llabs(at(x + 1, y) - at(x, y)));
                if (y + 1 < rows) steps += static_cast<uint64_t>(std::llabs(at(x, y + 1) - at(x, y)));
            }
        const double n = columns * rows, mean = static_cast<double>(sum) / n;
        const double sd = std::sqrt(static_cast<double>(squares) / n - mean * mean);
        const double pairs = rows * (columns - 1) + (rows - 1) * columns;
        EXPECT_NEAR(GridSharpness(g.data(), layout), static_cast<double>(steps) / pairs / sd, 1e-9)
            << columns << " x " << rows;
    }
}

}  // namespace
}  // namespace scd::analysis
