// Where a change found from the profile alone is placed: inside the
// transition, also when the old shot's own frames wander towards the new
// one on the way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "dissolve_scan.h"
#include "frame_history.h"
#include "scene_analysis.h"

namespace scd::analysis {
namespace {

constexpr int kW = 160, kH = 90;
using Frame = std::vector<uint8_t>;

Frame Picture(int shot, double t, double gain, double offset) {
    Frame f(kW * kH);
    const double fx = 0.05 + 0.031 * shot, fy = 0.07 + 0.017 * (shot % 5);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double v = 128 + 55 * std::sin((x + t) * fx + shot) * std::cos(y * fy - 0.7 * shot) +
                             30 * std::sin((x - y) * 0.021 * (shot + 1));
            f[y * kW + x] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v * gain + offset))));
        }
    return f;
}

Frame Mix(const Frame &a, const Frame &b, double wb) {
    Frame f(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) f[i] = static_cast<uint8_t>(std::lround(a[i] * (1 - wb) + b[i] * wb));
    return f;
}

std::vector<Event> Scanned(const std::vector<Frame> &frames) {
    FrameHistory h;
    DissolveScanner scan;
    std::vector<Event> made;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        if (h.NewGeometry(kW, kW, kH)) h.StartSegment(kW, kW, kH);
        h.Add(frames[k].data(), kW, h.count() * 40000, FrameHistory::Wants{});
        scan.OnFrame(h, static_cast<int64_t>(k));
        for (const Event &e : scan.Decide(h, false, kNever, kNever, DefaultOptions())) made.push_back(e);
    }
    for (const Event &e : scan.Decide(h, true, kNever, kNever, DefaultOptions())) made.push_back(e);
    return made;
}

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
