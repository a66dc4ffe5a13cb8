// A cut made at a flash: a white (or black) frame or two, then another shot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "scene_analysis.h"

namespace scd::analysis {
namespace {

constexpr int kW = 160, kH = 90;
using Frame = std::vector<uint8_t>;

// A textured picture that differs from shot to shot; `t` moves it slowly.
Frame Picture(int shot, double t) {
    Frame f(kW * kH);
    const double fx = 0.05 + 0.031 * shot, fy = 0.07 + 0.017 * (shot % 5);
    const double gain = 0.6 + 0.2 * (shot % 3), offset = 15.0 * (shot % 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double v = 128 + 55 * std::sin((x + t) * fx + shot) * std::cos(y * fy - 0.7 * shot) +
                             30 * std::sin((x - y) * 0.021 * (shot + 1));
            f[y * kW + x] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v * gain + offset))));
        }
    return f;
}

std::vector<Event> Analyse(const std::vector<Frame> &frames) {
    Analyzer analyzer(DefaultOptions());
    std::vector<Event> events;
    std::vector<FrameStats> stats;
    for (std::size_t k = 0; k < frames.size(); ++k)
        analyzer.Push(frames[k].data(), kW, static_cast<int64_t>(k) * 40000, kW, kH, &events, &stats);
    analyzer.Finish(&events, &stats);
    return events;
}

// Next to a flat frame any two pictures look alike, so a cut made at a
// flash passed for the shot coming back and was lost. The same flash over
// one shot stays a flash with no boundary.
TEST(CutAtFlash, ShotAfterAFlashFrameIsANewScene) {
    struct Case {
        uint8_t level;
        int frames;  // of the flash
        bool cut;    // another shot after it
    };
    for (const Case c : {Case{255, 1, true}, Case{255, 2, true}, Case{0, 1, true}, Case{255, 1, false},
                         Case{255, 2, false}, Case{0, 1, false}}) {
        std::vector<Frame> frames;
        for (int k = 0; k < 90; ++k) {
            const int shot = c.cut && k >= 40 + c.frames ? 2 : 1;
            frames.push_back(k >= 40 && k < 40 + c.frames ? Frame(kW * kH, c.level) : Picture(shot, k * 0.5));
        }
        const std::vector<Event> events = Analyse(frames);
        std::string got;
        for (const Event &e : events) got += " " + std::string(KindName(e.kind)) + "@" + std::to_string(e.frame);
        const std::string what = "level " + std::to_string(c.level) + ", " + std::to_string(c.frames) +
                                 " frame(s), " + (c.cut ? "cut" : "one shot") + ":" + got;
        std::vector<Event> boundaries;
        for (const Event &e : events)
            if (e.is_boundary()) boundaries.push_back(e);
        if (!c.cut) {
            EXPECT_TRUE(boundaries.empty()) << what;
            EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                                    [](const Event &e) { return e.kind == EventKind::kFlash && e.first_frame == 40; }))
                << what;
            continue;
        }
        // One boundary, at the new shot's first frame.
        ASSERT_EQ(boundaries.size(), 1u) << what;
        EXPECT_EQ(boundaries[0].frame, 40 + c.frames) << what;
    }
}

}  // namespace
}  // namespace scd::analysis
