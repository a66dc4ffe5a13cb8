// Rules that other rules do not cover: each test here is a case that only
// the one rule gets right, beside the true boundary that rule must keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dissolve_scan.h"
#include "frame_history.h"
#include "motion_check.h"
#include "report_judge.h"
#include "scene_analysis.h"
#include "test_frames.h"
#include "thresholds.h"

namespace scd::analysis {
namespace {

using namespace test_frames;

// The scenes here lie on no brightness ramp: broad shapes under detail of a
// few pixels that cells pooled two by two blur.
constexpr double kNoRamp = 0;

TEST(MotionCheckFineTest, PanOfFineDetailIsOneShotADissolveIsNot) {
    // A pan of 3 cells (6 pixels, a pooled cell and a half) a frame over
    // detail the pooled cells blur: the fine moves explain every step, the
    // pooled ones leave more than kMotionCoarseShare, and over 5 steps the
    // middle frames are beyond the search from either end, so they look
    // like a mix of both. Only the
    // fine test says it is motion. A dissolve between two still shots over
    // the same frames is no motion.
    struct Case {
        const char *what;
        bool dissolve;
    };
    for (const Case &c : {Case{"pan", false}, Case{"dissolve", true}}) {
        FrameHistory h;
        for (int k = 0; k < 60; ++k) {
            const double wb = std::clamp((k - 30) / 5.0, 0.0, 1.0);
            Add(&h, c.dissolve ? Mix(Shot(1, 60, 0, kNoRamp), Shot(3, 60, 0, kNoRamp), wb)
                               : Shot(1, 60, 6.0 * k, kNoRamp));
        }
        MotionCheck check;
        const MotionFigures f = check.Measure(h, 30, 35);
        const double mixed = check.MixedShare(h, 30, 35, kMotionMixedShare);
        const std::string figures = std::string(c.what) + ": across " + std::to_string(f.across) + " moved " +
                                    std::to_string(f.moved) + " coarse " + std::to_string(f.coarse) + " mixed " +
                                    std::to_string(mixed);
        EXPECT_EQ(check.InsideShot(h, 30, 35), !c.dissolve) << figures;
        if (!c.dissolve) {
            // Neither the pooled moves nor the frames between say motion.
            EXPECT_GT(f.coarse, kMotionCoarseShare) << figures;
            EXPECT_GT(mixed, kMotionMixedShare) << figures;
        }
    }
}

// A texture of one value a cell, `at` cells on, under grain drawn afresh
// each frame of up to `grain` levels a cell.
Frame Grainy(int shot, int at, double grain, std::mt19937 *random) {
    const GridLayout l = GridLayout::For(kW, kH);
    std::uniform_real_distribution<double> noise(-grain, grain);
    std::vector<double> cells(static_cast<std::size_t>(l.columns + 1) * (l.rows + 1));
    for (double &v : cells) v = noise(*random);
    Frame f(kW * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int cx = x / l.cell_width, cy = y / l.cell_height;
            uint32_t v = static_cast<uint32_t>(cx + at) * 73856093u ^ static_cast<uint32_t>(cy) * 19349663u ^
                         static_cast<uint32_t>(shot) * 83492791u;
            v = v * 2654435761u;
            const double base = 60 + static_cast<double>(v >> 24) * 0.55;
            f[y * kW + x] = static_cast<uint8_t>(std::lround(std::clamp(
                base + cells[static_cast<std::size_t>(cy * (l.columns + 1) + cx)], 0.0, 255.0)));
        }
    return f;
}

TEST(ReportJudgeFastPan, GrainyPanIsOneShotByShiftedGridsACutIsNot) {
    // A pan of 1 to 3 cells a frame over detail of one cell under heavy
    // grain: the grids across a weak report correlate only shifted (0.76),
    // while the grain leaves more than the swing and close-up rules take of
    // each step, moved fine or pooled, and the picture never comes back
    // within reach. A cut to another grainy texture panning alike stays.
    const Options options = DefaultOptions();
    struct Case {
        int speed;
        bool cut;
    };
    const Case cases[] = {{1, false}, {2, false}, {3, false}, {1, true}, {2, true}, {3, true}};
    for (const Case &c : cases) {
        std::mt19937 random(5);
        FrameHistory h;
        for (int k = 0; k < 60; ++k) Add(&h, Grainy(c.cut && k >= 30 ? 2 : 1, c.speed * k, 40, &random));
        const int64_t a = 29, b = 30;
        const std::string name = std::to_string(c.speed) + " cells a frame" + (c.cut ? ", cut" : "");
        if (!c.cut) {
            // Nothing but the shifted grids explains it.
            ASSERT_FALSE(CameraMovedAcross(h, a, b, 0.3f)) << name;
            ASSERT_FALSE(SubjectMovedAcross(h, a, b, 0.3f)) << name;
            ASSERT_FALSE(ComesBack(h, a, b, kMotionReturnWeak)) << name;
            ASSERT_LT(h.Correlation(a, b), kMotionCorrelation) << name;
            ASSERT_LT(Isolation(h, a, b), kMotionIsolation) << name;
            EXPECT_GE(h.ShiftedCorrelation(a, b, kMotionReturnReach), kMotionShifted) << name;
        }
        for (const float confidence : {0.3f, 0.6f, 0.8f}) {
            const Verdict v = JudgeReport(h, Report{b, confidence, 0, 0}, nullptr, options);
            // A confident report stands.
            const bool boundary = c.cut || confidence >= kMotionMaxConfidence;
            EXPECT_EQ(v.decision, boundary ? Decision::kBoundary : Decision::kSameShot) << name << " " << confidence;
        }
    }
}

// A texture of one value a cell seen from (x, y) cells on, brighter by
// `lift` from column `edge` of the scene on.
Frame Swung(int shot, int x, int y, int edge, double lift) {
    const GridLayout l = GridLayout::For(kW, kH);
    Frame f(kW * kH);
    for (int py = 0; py < kH; ++py)
        for (int px = 0; px < kW; ++px) {
            const int cx = px / l.cell_width + x, cy = py / l.cell_height + y;
            const uint32_t v = (static_cast<uint32_t>(cx) * 73856093u ^ static_cast<uint32_t>(cy) * 19349663u ^
                                static_cast<uint32_t>(shot) * 83492791u) *
                               2654435761u;
            const double base = 40 + static_cast<double>(v >> 24) * 0.45 + (cx >= edge ? lift : 0);
            f[py * kW + px] = static_cast<uint8_t>(std::lround(std::clamp(base, 0.0, 255.0)));
        }
    return f;
}

// Scene 1 (see Swung) shaking up and down, 1 to 3 cells a frame, and swung
// `swing` cells sideways in each of the steps into frames 29 and 30, into
// its part `lift` brighter; when `cut`, scene 2 swung alike from frame 30
// on, frame 29 a blend of the two.
std::vector<Frame> ShakenThenSwung(int swing, double lift, bool cut) {
    const GridLayout l = GridLayout::For(kW, kH);
    std::vector<Frame> frames;
    int x = 0, y = 0;
    for (int k = 0; k < 60; ++k) {
        const int before = 29 - k, after = k - 30;
        const int shake = before > 0 && before <= 3 ? 4 - before : after > 0 && after <= 3 ? 4 - after : 0;
        if (k >= 29 && k <= 30) {
            x += swing;
        } else {
            y += (k % 2 ? 1 : -1) * shake;
        }
        Frame f = Swung(cut && k >= 30 ? 2 : 1, x, y, l.columns, lift);
        if (cut && k == 29) f = Mix(f, Swung(2, x, y, l.columns, lift), 0.5);
        frames.push_back(f);
    }
    return frames;
}

TEST(DissolveScannerCutThroughAFrame, CameraSwingIsNoCutACutIsOne) {
    // The camera shakes up and down, 1 to 3 cells a frame, then swings 6
    // cells sideways in each of the steps into frames 29 and 30, bringing
    // in a bright part of the scene: the profile changes in those two steps
    // only, so the scan sees a cut through frame 29 (into 30), which the
    // detector reports weakly. The pooled grid's moves explain the swing.
    // Or the shot cuts there, through one blended frame, to another shot
    // swung alike: a cut.
    const Options options = DefaultOptions();
    struct Case {
        bool cut;
        float confidence;
        bool made;
    };
    const Case cases[] = {{false, 0.3f, false}, {false, 0.6f, false}, {false, 0.9f, true},
                          {true, 0.3f, true},   {true, 0.6f, true},   {true, 0.9f, true}};
    for (const Case &c : cases) {
        FrameHistory h;
        DissolveScanner scan;
        scan.NoteReport(Report{30, c.confidence, 1, 0});
        std::vector<Event> made;
        const std::vector<Frame> frames = ShakenThenSwung(6, 100, c.cut);
        for (int k = 0; k < 60; ++k) {
            Add(&h, frames[static_cast<std::size_t>(k)]);
            scan.OnFrame(h, k);
            for (const Event &e : scan.Decide(h, false, kNever, kNever, options)) made.push_back(e);
        }
        for (const Event &e : scan.Decide(h, true, kNever, kNever, options)) made.push_back(e);
        const std::string name = std::string(c.cut ? "cut" : "swing") + " " + std::to_string(c.confidence);
        EXPECT_EQ(CameraMovedAcross(h, 29, 30, 0), !c.cut) << name;
        if (!c.made) {
            EXPECT_TRUE(made.empty()) << name;
            continue;
        }
        ASSERT_EQ(made.size(), 1u) << name;
        EXPECT_EQ(made[0].kind, EventKind::kCut) << name;
        EXPECT_EQ(made[0].frame, 30) << name;
    }
}

TEST(DissolveScannerCutThroughAFrame, UnnamedSwingIsNoCutAnUnnamedCutIsOne) {
    // As above, with no report, and a swing of 3 cells a step (within the
    // reach of the moves at full resolution) into a part of the scene
    // brighter still. The scan's own confidence (at least 0.75) is above
    // any at which the camera's moves drop a cut: only those moves through
    // the frame tell the swing from a cut through one blended frame to
    // another shot swung alike.
    const Options options = DefaultOptions();
    for (const bool cut : {false, true}) {
        FrameHistory h;
        DissolveScanner scan;
        std::vector<Event> made;
        const std::vector<Frame> frames = ShakenThenSwung(3, 200, cut);
        for (int k = 0; k < 60; ++k) {
            Add(&h, frames[static_cast<std::size_t>(k)]);
            scan.OnFrame(h, k);
            for (const Event &e : scan.Decide(h, false, kNever, kNever, options)) made.push_back(e);
        }
        for (const Event &e : scan.Decide(h, true, kNever, kNever, options)) made.push_back(e);
        const char *name = cut ? "cut" : "swing";
        EXPECT_EQ(SwungThroughFrame(h, 30), !cut) << name;
        if (!cut) {
            EXPECT_TRUE(made.empty()) << name << ": " << made.size() << " made, the first at " << made[0].frame;
            continue;
        }
        ASSERT_EQ(made.size(), 1u) << name;
        EXPECT_EQ(made[0].kind, EventKind::kCut) << name;
        EXPECT_EQ(made[0].frame, 30) << name;
        EXPECT_FALSE(made[0].has_report) << name;
        EXPECT_GE(made[0].confidence, kMotionMaxConfidence) << name;
    }
}

}  // namespace
}  // namespace scd::analysis
