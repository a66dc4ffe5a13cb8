// A cut made at a flash: a white (or black) frame or two, then another shot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "scene_analysis.h"
#include "test_frames.h"

namespace scd::analysis {
namespace {

using namespace test_frames;

// A textured picture that differs from shot to shot, its brightness and
// contrast too; `t` moves it slowly.
Frame Picture(int shot, double t) { return test_frames::Picture(shot, t, 0.6 + 0.2 * (shot % 3), 15.0 * (shot % 4)); }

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
        const std::vector<Event> events = Analyse(frames).events;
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
