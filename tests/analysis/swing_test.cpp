// A cut through one frame that no report names, told from a swing of the
// whole picture through that frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "frame_history.h"
#include "motion_check.h"
#include "report_judge.h"
#include "thresholds.h"

namespace scd::analysis {
namespace {

constexpr int kW = 160, kH = 90;
using Frame = std::vector<uint8_t>;

// A texture with detail of about two grid cells, different for each `seed`,
// at sample (x, y) of an endless plane.
double TextureAt(int seed, int x, int y) {
    constexpr int kStep = 4, kLw = 64, kLh = 40;
    static std::vector<std::vector<double>> lattices;
    while (static_cast<int>(lattices.size()) <= seed) {
        std::vector<double> lattice(kLw * kLh);
        uint32_t state = 2246822519u * static_cast<uint32_t>(lattices.size() + 1);
        for (double &v : lattice) {
            state = state * 1664525u + 1013904223u;
            v = 40 + static_cast<double>(state >> 24) * 0.7;
        }
        lattices.push_back(lattice);
    }
    const std::vector<double> &l = lattices[static_cast<std::size_t>(seed)];
    const int sx = x + 64 * kStep * kLw, sy = y + 64 * kStep * kLh;
    const int ix = sx / kStep, iy = sy / kStep;
    const double fx = static_cast<double>(sx % kStep) / kStep, fy = static_cast<double>(sy % kStep) / kStep;
    const auto at = [&](int i, int j) { return l[static_cast<std::size_t>((j % kLh) * kLw + i % kLw)]; };
    return (at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) +
           (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy;
}

// The whole picture of scene `seed`, the camera `at` samples along.
Frame Scene(int seed, int at) {
    Frame f(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            f[static_cast<std::size_t>(y * kW + x)] = static_cast<uint8_t>(std::lround(TextureAt(seed, x + at, y)));
    return f;
}

Frame Blend(const Frame &a, const Frame &b) {
    Frame m(a.size());
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>((a[i] + b[i] + 1) / 2);
    return m;
}

void Add(FrameHistory *h, const Frame &f) {
    if (h->NewGeometry(kW, kW, kH)) h->StartSegment(kW, kW, kH);
    h->Add(f.data(), kW, h->count() * 40000, FrameHistory::Wants{});
}

TEST(SwungThroughFrame, ASwingIsMotionACutThroughTheFrameIsNot) {
    // The camera pans `speed` cells a frame all along; frame 25 lies between
    // 24 and 26. A swing goes on through it (faster there by `extra`
    // cells); a cut goes to another scene (or to the same scene further
    // on: a jump cut) through a frame that blends the two. Each stands out
    // little from the pan beside it: only the moves tell them apart.
    const int32_t cell = GridLayout::For(kW, kH).cell_width;
    struct Case {
        const char *name;
        int speed, extra;
        int cut;  // 0 none, 1 to another scene, 2 a jump cut
    };
    const Case cases[] = {{"swing", 2, 0, 0},       {"swing, faster through it", 2, 1, 0}, {"slower swing", 1, 1, 0},
                          {"cut", 2, 0, 1},         {"cut in a slow pan", 1, 0, 1},        {"jump cut", 2, 0, 2}};
    for (const Case &c : cases) {
        FrameHistory h;
        int at = 0;
        for (int k = 0; k < 50; ++k) {
            at += (c.speed + (k == 25 || k == 26 ? c.extra : 0)) * cell;
            const int jump = c.cut == 2 && k >= 25 ? 40 * cell : 0;
            const Frame before = Scene(1, at), after = Scene(c.cut == 1 ? 2 : 1, at + jump);
            if (c.cut == 0 || k < 25)
                Add(&h, before);
            else
                Add(&h, k == 25 ? Blend(before, after) : after);
        }
        // What leaves it to the moves: it stands out little either way.
        ASSERT_LT(Isolation(h, 25, 26), kMotionIsolation) << c.name;
        EXPECT_EQ(SwungThroughFrame(h, 26), c.cut == 0)
            << c.name << ": the moves leave " << MovedShare(h, 24, 25, false) << " and " << MovedShare(h, 25, 26, false);
    }
}

}  // namespace
}  // namespace scd::analysis
