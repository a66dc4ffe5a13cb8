// Pictures that jump for a frame or a few and are then themselves again: a
// film frame out of register, and the analysis' rules for them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fades.h"
#include "frame_history.h"
#include "scene_analysis.h"

namespace scd::analysis {
namespace {

constexpr int kW = 160, kH = 90;
using Frame = std::vector<uint8_t>;

// A textured picture that differs from shot to shot, `t` moving it slowly
// sideways, and `dy` rows up (a film frame slipped in the gate).
Frame Picture(int shot, double t, int dy = 0) {
    Frame f(kW * kH);
    const double fx = 0.05 + 0.031 * shot, fy = 0.07 + 0.017 * (shot % 5);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double yy = y + dy;
            const double v = 128 + 55 * std::sin((x + t) * fx + shot) * std::cos(yy * fy - 0.7 * shot) +
                             30 * std::sin((x - yy) * 0.021 * (shot + 1)) + 20 * std::sin(yy * 0.23 + x * 0.11);
            f[y * kW + x] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v))));
        }
    return f;
}

void Add(FrameHistory *h, const Frame &f) {
    if (h->NewGeometry(kW, kW, kH)) h->StartSegment(kW, kW, kH);
    h->Add(f.data(), kW, h->count() * 40000, FrameHistory::Wants{});
}

// Frame a with the left `share` of the picture taken from frame b.
Frame Inset(const Frame &a, const Frame &b, double share) {
    Frame f = a;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < static_cast<int>(kW * share); ++x) f[y * kW + x] = b[y * kW + x];
    return f;
}

std::vector<Event> Boundaries(const std::vector<Frame> &frames) {
    Analyzer analyzer(DefaultOptions());
    std::vector<Event> events, out;
    for (std::size_t k = 0; k < frames.size(); ++k)
        analyzer.Push(frames[k].data(), kW, static_cast<int64_t>(k) * 40000, kW, kH, &events, nullptr);
    analyzer.Finish(&events, nullptr);
    for (const Event &e : events)
        if (e.is_boundary()) out.push_back(e);
    return out;
}

TEST(OddFrames, PictureSlippedIsTheWholePictureMovedAndNothingElse) {
    const int cell = GridLayout::For(kW, kH).cell_height;
    struct Case {
        const char *what;
        Frame after;
        bool slipped;
    };
    const Frame before = Picture(1, 0);
    const Case cases[] = {
        {"slipped by two cells", Picture(1, 0, 2 * cell), true},
        {"slipped by three cells", Picture(1, 0, -3 * cell), true},
        {"another shot", Picture(2, 0), false},
        {"another shot, slipped", Picture(2, 0, 2 * cell), false},
        // A jump cut: much of the picture stays, part of it changes.
        {"a third of it changed", Inset(before, Picture(3, 0), 0.35), false},
        {"the same picture", before, false},
    };
    for (const Case &c : cases) {
        FrameHistory h;
        Add(&h, before);
        Add(&h, c.after);
        EXPECT_EQ(PictureSlipped(h, 0, 1), c.slipped) << c.what;
    }
}

// The frame slips and stays out of register for a few frames: the weak
// reports at either end are no cuts. A cut to another shot at once stays.
TEST(OddFrames, FilmFrameSlippedInTheGateIsNoCut) {
    const int cell = GridLayout::For(kW, kH).cell_height;
    std::vector<Frame> frames;
    for (int k = 0; k < 80; ++k) frames.push_back(Picture(1, k * 0.3, k >= 30 && k < 37 ? 2 * cell : 0));
    const std::vector<Event> b = Boundaries(frames);
    EXPECT_TRUE(b.empty()) << b.size() << " first at " << (b.empty() ? -1 : b[0].frame);

    frames.clear();
    for (int k = 0; k < 80; ++k) frames.push_back(Picture(k < 30 ? 1 : 2, k * 0.3, k >= 30 ? 2 * cell : 0));
    const std::vector<Event> cut = Boundaries(frames);
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].frame, 30);
}

}  // namespace
}  // namespace scd::analysis
