// The transitions found beside a boundary: a short shot between two cuts
// keeps both of its boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "frame_history.h"
#include "scene_analysis.h"
#include "short_shots.h"
#include "test_frames.h"
#include "thresholds.h"

namespace scd::analysis {
namespace {

using namespace test_frames;

// A textured picture that differs from shot to shot (its pattern, its
// brightness and its contrast); `t` moves it slowly.
Frame Picture(int shot, double t) { return test_frames::Picture(shot, t, 0.5 + 0.25 * (shot % 3), 20.0 * (shot % 4)); }

// Shot 1 for frames 0..29, shot 2 for frames 30..30 + short - 1, shot 3 after.
FrameHistory ShortShot(int short_frames) {
    FrameHistory h;
    for (int k = 0; k < 80; ++k) {
        const int shot = k < 30 ? 1 : k < 30 + short_frames ? 2 : 3;
        Add(&h, Picture(shot, k * 0.3));
    }
    return h;
}

// A fine texture (detail of about two grid cells) that differs from shot
// to shot, moved by dx samples and mapped to gain * v + offset: moved by a
// few cells a frame it changes its grid as much as a cut would, but keeps
// the distribution of its cells.
Frame Texture(int shot, int dx, double gain, double offset) {
    return test_frames::Textured(test_frames::Texture(shot, 48, 30), dx, 0, gain, offset);
}

// A still shot for frames 0..29, then from 30 a texture panned fast
// (`speed` samples a frame): 3 frames of one, then, when `cut`, another of
// another brightness and contrast, else the same one going on.
FrameHistory FastShots(int speed, bool cut) {
    FrameHistory h;
    for (int k = 0; k < 80; ++k) {
        const bool third = cut && k >= 33;
        Add(&h, k < 30 ? Picture(1, 0) : third ? Texture(3, speed * k, 0.5, 90) : Texture(2, speed * k, 1, 0));
    }
    return h;
}

Event CutAt(int64_t frame) {
    Event e;
    e.kind = EventKind::kCut;
    e.frame = e.first_frame = e.last_frame = frame;
    return e;
}

// Right after a cut the detector holds its confidence down: the cut out of
// a shot of 2 or 3 frames may come with a report below the minimum, which
// the judge drops. That report must not hide the cut; one the judge weighs
// does (the cut is then the judge's to make or refuse).
TEST(ShortShots, CutOutOfAShortShotSurvivesAReportBelowTheMinimum) {
    struct Case {
        int short_frames;
        float second_confidence;  // the report at the second cut
        bool found;
    };
    const Options options = DefaultOptions();
    for (const Case c : {Case{2, -0.10f, true}, Case{3, -0.14f, true}, Case{4, options.min_confidence - 0.01f, true},
                         Case{2, 0.60f, false}, Case{3, options.min_confidence, false}}) {
        SCOPED_TRACE(testing::Message() << c.short_frames << " frames, report " << c.second_confidence);
        const FrameHistory h = ShortShot(c.short_frames);
        const int64_t second = 30 + c.short_frames;
        const std::vector<Report> reports = {{30, 0.9f, 0, 0}, {second, c.second_confidence, 0, 0}};
        const std::vector<Event> found = FindBeside(h, CutAt(30), reports, 0, options);
        if (!c.found) {
            EXPECT_TRUE(found.empty());
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].kind, EventKind::kCut);
        EXPECT_EQ(found[0].frame, second);
    }
}

// Without any report the cut is found as before; the same pictures with no
// second cut give nothing.
TEST(ShortShots, CutOutOfAShortShotIsFoundOnTheGridsAlone) {
    const Options options = DefaultOptions();
    const FrameHistory h = ShortShot(2);
    const std::vector<Event> found = FindBeside(h, CutAt(30), {{30, 0.9f, 0, 0}}, 0, options);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].frame, 32);
    const FrameHistory one_cut = ShortShot(50);
    EXPECT_TRUE(FindBeside(one_cut, CutAt(30), {{30, 0.9f, 0, 0}}, 0, options).empty());
}

}  // namespace
}  // namespace scd::analysis

namespace scd::analysis {
namespace {

// Between two shots that pan so fast that neither is steady, the cut out of
// a shot of 3 frames is found on the distribution of the cells, which the
// pan leaves as it is; the pan alone makes nothing.
TEST(ShortShots, CutBetweenTwoFastShotsIsFoundOnTheDistribution) {
    const Options options = DefaultOptions();
    for (const int speed : {6, 9}) {
        SCOPED_TRACE(testing::Message() << "pan of " << speed << " samples a frame");
        const FrameHistory h = FastShots(speed, true);
        // Neither shot is steady beside the step.
        ASSERT_GT(std::max(h.Difference(31, 32), h.Difference(33, 34)), kBesideSteady * h.Difference(32, 33));
        const std::vector<Event> found = FindBeside(h, CutAt(30), {{30, 0.9f, 0, 0}}, 0, options);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].kind, EventKind::kCut);
        EXPECT_EQ(found[0].frame, 33);
        EXPECT_TRUE(FindBeside(FastShots(speed, false), CutAt(30), {{30, 0.9f, 0, 0}}, 0, options).empty());
    }
}

}  // namespace
}  // namespace scd::analysis
