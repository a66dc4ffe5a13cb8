// Something crossing close in front of the camera, told from a dissolve:
// each cell changes at once as the object's edge passes over it, and the
// rest of the picture stays as it was; a blend changes each cell a little
// each frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "crossing_check.h"
#include "frame_history.h"
#include "scene_analysis.h"
#include "test_frames.h"
#include "thresholds.h"

namespace scd::analysis {
namespace {

using namespace test_frames;

// A texture with detail of about two grid cells, different for each `seed`,
// at sample (x, y) of an endless plane, from `low` to about low + 178.
double TextureAt(int seed, int x, int y, double low = 40) {
    constexpr int kStep = 4, kLw = 64, kLh = 40;
    static std::vector<std::vector<double>> lattices;
    while (static_cast<int>(lattices.size()) <= seed)
        lattices.push_back(test_frames::Lattice(static_cast<int>(lattices.size()), kLw * kLh, 0, 0.7));
    const std::vector<double> &l = lattices[static_cast<std::size_t>(seed)];
    const int sx = x + 64 * kStep * kLw, sy = y + 64 * kStep * kLh;
    const int ix = sx / kStep, iy = sy / kStep;
    const double fx = static_cast<double>(sx % kStep) / kStep, fy = static_cast<double>(sy % kStep) / kStep;
    const auto at = [&](int i, int j) { return l[static_cast<std::size_t>((j % kLh) * kLw + i % kLw)]; };
    return low + (at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) +
           (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy;
}

// Scene `seed` seen from `at` samples along, with a block of texture
// `object` (dark: its samples a quarter of the scene's) over columns
// [left, left + width) and the top `height` rows, moving with the block.
Frame Picture(int seed, int at, int object, int left, int width, int height) {
    Frame f(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool covered = object >= 0 && x >= left && x < left + width && y < height;
            const double v = covered ? 0.25 * TextureAt(object, x - left, y, 8) : TextureAt(seed, x + at, y);
            f[static_cast<std::size_t>(y * kW + x)] = static_cast<uint8_t>(std::lround(v));
        }
    return f;
}

// Frame k of a still shot of scene 1 into which a block of `width`
// samples and 0.8 of the height slides from beyond the left edge from frame
// 20 on, `speed` samples a frame, stays at that edge, and slides out again
// from frame 50 on (textured, a quarter as bright, or a piece of scene 3
// as it is).
Frame Crossing(int k, int width, int speed, bool dark) {
    const int left = std::min(0, -width + (k - 20) * speed) - std::max(0, (k - 50) * speed);
    if (k < 20 || left <= -width) return Picture(1, 0, -1, 0, 0, 0);
    Frame f = Picture(1, 0, 4, left, width, 72);
    if (!dark)
        for (int y = 0; y < 72; ++y)
            for (int x = 0; x < left + width; ++x)
                f[static_cast<std::size_t>(y * kW + x)] = static_cast<uint8_t>(std::lround(TextureAt(3, x - left, y)));
    return f;
}

TEST(CrossingCheck, ACrossingChangesEachCellAtOnceABlendDoesNot) {
    // Over frames 19 to 19 + n: a block sliding into a still shot (dark or
    // a piece of another picture, narrow or wide, fast or slow), or out of
    // it from frame 49 on; a dissolve of n frames to another scene or to a
    // picture much like the first; a dissolve beside a cut (one step
    // changes every cell at once), also one that changes little.
    struct Case {
        const char *name;
        // 0 a block slides in, 1 a dissolve, 2 a dissolve to a like picture,
        // 3 a cut then a dissolve, 4 a block slides out, 5 a cut then a
        // dissolve to a like picture
        int kind;
        int width, speed, n;
        bool dark;
    };
    const Case cases[] = {
        {"dark block, fast", 0, 64, 32, 4, true},
        {"narrow dark block", 0, 32, 8, 6, true},
        {"wide piece of a picture", 0, 128, 48, 4, false},
        {"slow dark block", 0, 48, 8, 8, true},
        {"dark block slides out", 4, 96, 48, 4, true},
        {"dissolve of 4", 1, 0, 0, 4, false},
        {"dissolve of 12", 1, 0, 0, 12, false},
        {"dissolve to a like picture", 2, 0, 0, 8, false},
        {"cut, then a dissolve", 3, 0, 0, 6, false},
        {"cut, then a dissolve to a like picture", 5, 0, 0, 6, false},
    };
    for (const Case &c : cases) {
        FrameHistory h;
        const Frame first = Picture(1, 0, -1, 0, 0, 0), second = Picture(c.kind == 2 ? 1 : 2, c.kind == 2 ? 3 : 0, -1, 0, 0, 0);
        const Frame third = Picture(3, 0, -1, 0, 0, 0), like_third = Picture(3, 3, -1, 0, 0, 0);
        for (int k = 0; k < 60; ++k) {
            if (c.kind == 0 || c.kind == 4) {
                Add(&h, Crossing(k, c.width, c.speed, c.dark));
                continue;
            }
            // A dissolve over frames 20 .. 19 + n - 1, the new picture from 19 + n.
            const double wb = std::clamp(static_cast<double>(k - 19) / c.n, 0.0, 1.0);
            if (c.kind == 5) {
                Add(&h, k < 20 ? first : Mix(third, like_third, wb));
                continue;
            }
            const Frame &from = c.kind == 3 && k >= 20 ? third : first;
            Add(&h, Mix(from, second, wb));
        }
        const int64_t a = c.kind == 4 ? 49 : 19;
        EXPECT_EQ(CrossingCheck().Crossed(h, a, a + c.n), c.kind == 0 || c.kind == 4) << c.name;
    }
}

std::string Kinds(const std::vector<Event> &events) {
    std::string got;
    for (const Event &e : events) got += std::string(KindName(e.kind)) + " at " + std::to_string(e.frame) + "; ";
    return got;
}

TEST(CrossingCheck, ABlockSlidingInAndOutMakesNoSceneADissolveStays) {
    // Through the whole analysis: wide dark blocks sliding into a still
    // shot in 4 to 6 frames and out again, which the scan takes for
    // dissolves where their cells change, make no boundary; a dissolve of 8
    // frames from that shot to another stays one dissolve.
    struct Case {
        int width, speed;
    };
    const Case cases[] = {{96, 24}, {96, 32}, {128, 24}, {128, 32}};
    for (const Case &c : cases) {
        Analyzer analyzer;
        std::vector<Event> events;
        for (int k = 0; k < 80; ++k) {
            const Frame f = Crossing(k, c.width, c.speed, true);
            analyzer.Push(f.data(), kW, k * 40000, kW, kH, &events);
        }
        analyzer.Finish(&events);
        EXPECT_TRUE(events.empty()) << c.width << " " << c.speed << ": " << Kinds(events);
    }
    Analyzer analyzer;
    std::vector<Event> events;
    const Frame first = Picture(1, 0, -1, 0, 0, 0), second = Picture(2, 0, -1, 0, 0, 0);
    for (int k = 0; k < 80; ++k) {
        const Frame f = Mix(first, second, std::clamp(static_cast<double>(k - 29) / 9, 0.0, 1.0));
        analyzer.Push(f.data(), kW, k * 40000, kW, kH, &events);
    }
    analyzer.Finish(&events);
    ASSERT_EQ(events.size(), 1u) << Kinds(events);
    EXPECT_EQ(events[0].kind, EventKind::kDissolve) << Kinds(events);
}

}  // namespace
}  // namespace scd::analysis
