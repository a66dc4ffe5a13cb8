// A cut through one frame that no report names, told from a swing of the
// whole picture through that frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame_history.h"
#include "motion_check.h"
#include "report_judge.h"
#include "test_frames.h"
#include "thresholds.h"

namespace scd::analysis {
namespace {

using namespace test_frames;

// The whole picture of scene `seed` (a texture with detail of about two
// grid cells), the camera `at` samples along.
Frame Scene(int seed, int at) { return test_frames::Textured(test_frames::Texture(seed, 64, 40, 2246822519u), at); }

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
                Add(&h, k == 25 ? Mix(before, after, 0.5) : after);
        }
        // What leaves it to the moves: it stands out little either way.
        ASSERT_LT(Isolation(h, 25, 26), kMotionIsolation) << c.name;
        EXPECT_EQ(SwungThroughFrame(h, 26), c.cut == 0)
            << c.name << ": the moves leave " << MovedShare(h, 24, 25, false) << " and " << MovedShare(h, 25, 26, false);
    }
}

}  // namespace
}  // namespace scd::analysis
