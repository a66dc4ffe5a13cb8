// Fast zooms told from cuts and dissolves by the frame before resampled at
// a few scales.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "frame_history.h"
#include "report_judge.h"
#include "test_frames.h"
#include "thresholds.h"
#include "zoom_check.h"

namespace scd::analysis {
namespace {

constexpr int kW = 192, kH = 108;
using test_frames::Add;
using test_frames::Frame;
using test_frames::Mix;

// A texture with detail of a few grid cells, different for each `seed`, at
// point (x, y) of an endless plane (bilinear between lattice points).
double TextureAt(int seed, double x, double y) {
    constexpr int kLw = 61, kLh = 37;
    constexpr double kStep = 7;
    static std::vector<std::vector<double>> lattices;
    while (static_cast<int>(lattices.size()) <= seed)
        lattices.push_back(test_frames::Lattice(static_cast<int>(lattices.size()), kLw * kLh, 30, 0.75));
    const std::vector<double> &l = lattices[static_cast<std::size_t>(seed)];
    const double sx = x / kStep + 16 * kLw, sy = y / kStep + 16 * kLh;
    const auto ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
    const double fx = sx - ix, fy = sy - iy;
    const auto at = [&](int i, int j) { return l[static_cast<std::size_t>((j % kLh) * kLw + i % kLw)]; };
    return (at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) +
           (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy;
}

// Scene `seed` as a camera sees it magnified `zoom` times about the frame's
// point (cx, cy), its view moved `pan` samples to the right.
Frame View(int seed, double zoom, double cx, double cy, double pan) {
    Frame f(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            f[static_cast<std::size_t>(y * kW + x)] = static_cast<uint8_t>(
                std::lround(TextureAt(seed, cx + (x - cx) / zoom + pan, cy + (y - cy) / zoom)));
    return f;
}

// How the frames change: zooming `rate` a frame (1: none) about (cx, cy),
// panning `pan` samples a frame; from frame `cut` on another scene, through
// `blend` frames that mix the two.
struct Shot {
    const char *name;
    double rate, cx, cy, pan;
    int cut, blend;
    bool zoom;  // what the rule must say
};

FrameHistory Play(const Shot &s, int frames) {
    FrameHistory h;
    for (int k = 0; k < frames; ++k) {
        const double zoom = std::pow(s.rate, k - frames / 2);
        const Frame a = View(1, zoom, s.cx, s.cy, s.pan * k), b = View(2, zoom, s.cx, s.cy, s.pan * k);
        if (s.cut < 0 || k < s.cut - s.blend) {
            Add(&h, a, kW, kH);
        } else if (k < s.cut) {
            Add(&h, Mix(a, b, static_cast<double>(k - (s.cut - s.blend) + 1) / (s.blend + 1)), kW, kH);
        } else {
            Add(&h, b, kW, kH);
        }
    }
    return h;
}

TEST(ZoomedAcross, AFastZoomIsMotionACutInsideOneIsNot) {
    // A report across frames 10 to 11 that stands out little from the
    // steady zoom beside it (the cut too: every step of a fast zoom changes
    // most cells): only the scaled moves tell them apart.
    const Shot shots[] = {
        {"zoom in 10 %", 1.10, kW / 2.0, kH / 2.0, 0, -1, 0, true},
        {"zoom out 10 %", 1 / 1.10, kW / 2.0, kH / 2.0, 0, -1, 0, true},
        {"zoom in 15 % off centre", 1.15, kW * 0.3, kH * 0.7, 0, -1, 0, true},
        {"zoom out 8 % with a pan", 1 / 1.08, kW / 2.0, kH / 2.0, 1.5, -1, 0, true},
        {"cut inside a zoom in", 1.10, kW / 2.0, kH / 2.0, 0, 11, 0, false},
        {"cut inside a zoom out off centre", 1 / 1.12, kW * 0.7, kH * 0.4, 0, 11, 0, false},
    };
    for (const Shot &s : shots) {
        const FrameHistory h = Play(s, 22);
        ASSERT_LT(Isolation(h, 10, 11), kMotionIsolation) << s.name;
        const ScaleSums sums = ScaledMoves(h, 10, 11);
        EXPECT_EQ(ZoomedAcross(h, 10, 11, 0.5f), s.zoom)
            << s.name << ": scale " << sums.scale << ", the scaled moves leave " << sums.scaled << " of "
            << sums.still << ", the moves alone " << sums.unscaled;
        if (s.zoom) {
            // The scale found goes the zoom's way; and the rule is for
            // weak reports only.
            EXPECT_EQ(sums.scale > 1, s.rate > 1) << s.name;
            EXPECT_FALSE(ZoomedAcross(h, 10, 11, kMotionMaxConfidence)) << s.name;
        }
    }
}

TEST(ScaledMoves, NoScaleIsFoundWhereNothingZooms) {
    // Two identical frames: nothing to explain, and no scale does better
    // than none; a step with no grid change leaves nothing either way.
    const Shot still{"still", 1.0, kW / 2.0, kH / 2.0, 0, -1, 0, false};
    const FrameHistory h = Play(still, 4);
    const ScaleSums s = ScaledMoves(h, 1, 2);
    EXPECT_EQ(s.still, 0u);
    EXPECT_EQ(s.scaled, 0u);
    EXPECT_EQ(s.scale, 1);
    EXPECT_FALSE(ZoomedAcross(h, 1, 2, 0.5f));
}

}  // namespace
}  // namespace scd::analysis
