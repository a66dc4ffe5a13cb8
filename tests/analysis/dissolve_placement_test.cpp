// Where a change found from the profile alone is placed: inside the
// transition, also when the old shot's own frames wander towards the new
// one on the way.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dissolve_scan.h"
#include "frame_history.h"
#include "scene_analysis.h"
#include "test_frames.h"

namespace scd::analysis {
namespace {

using namespace test_frames;

// An old shot, still or a new picture every frame (`speed` samples a
// frame), its light stepping up and down by `jitter` levels; `bright`
// frames before the transition one frame of it comes out `lift` levels
// brighter, nearer the new shot's light. Then two blended frames (50, 51)
// into a shot `light` levels up with more contrast, still from frame 52.
// The one boundary lies in the two frames or on the new shot's first,
// never on the old shot's frames: neither the bright frame, nor the frames
// after it that keep nearer the new shot, nor the frames before it whose
// steps up and back count for half of the window's change.
TEST(DissolvePlacement, TransitionAfterAWanderingOldShotIsPlacedInIt) {
    struct Case {
        double jitter, lift;
        int bright;
        double light, speed;
    };
    const double steps[] = {0, 1, -1, 0.5, -0.5, 1, 0, -1};
    for (const Case c : {Case{0, 10, 2, 30, 0}, Case{0, 30, 1, 30, 0}, Case{10, 20, 1, 50, 0}, Case{6, 45, 1, 70, 0},
                         Case{10, 30, 2, 30, 7}, Case{3, 45, 3, 50, 7}, Case{6, 20, 2, 30, 7},
                         Case{10, 45, 3, 70, 7}}) {
        SCOPED_TRACE(testing::Message() << "jitter " << c.jitter << ", lift " << c.lift << " " << c.bright
                                        << " frames before, light " << c.light << ", speed " << c.speed);
        const Frame next = Picture(2, 0, 0.8, c.light);
        const auto old_shot = [&](int k) {
            const double light = 20 + c.jitter * steps[k % 8] + (k == 50 - c.bright ? c.lift : 0);
            return Picture(1, c.speed * k, 0.5, light);
        };
        std::vector<Frame> frames;
        for (int k = 0; k < 110; ++k)
            frames.push_back(k < 50 ? old_shot(k) : k < 52 ? Mix(old_shot(k), next, (k - 49) / 3.0) : next);
        const std::vector<Event> made = Scanned(frames);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_GE(made[0].frame, 50);
        EXPECT_LE(made[0].frame, 52);
    }
}

}  // namespace
}  // namespace scd::analysis
