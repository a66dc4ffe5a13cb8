// The analysis' units on their own: the frame history's measures, the fade
// tracker, the judge of a report, the dissolve scan and the event queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dissolve_scan.h"
#include "event_queue.h"
#include "fades.h"
#include "frame_history.h"
#include "motion_check.h"
#include "report_judge.h"
#include "test_frames.h"
#include "thresholds.h"

namespace scd::analysis {
namespace {

using namespace test_frames;

// A fine texture (detail of about two grid cells) that differs from shot to
// shot, moved by dx, dy samples: moving it by a few cells changes its grid
// as much as another picture would.
Frame Texture(int shot, int dx, int dy) { return test_frames::Textured(test_frames::Texture(shot, 48, 30), dx, dy); }

TEST(FrameHistory, MeasuresTellPicturesApartWhateverTheirLight) {
    FrameHistory h;
    const Frame a = Picture(1, 0), b = Picture(2, 0);
    Add(&h, a);                        // 0
    Add(&h, Picture(1, 0, 0.5, 60));   // 1: a, dimmer and lifted
    Add(&h, b);                        // 2
    Add(&h, Mix(a, b, 0.3));           // 3
    Add(&h, Frame(kW * kH, 16));       // 4: flat
    EXPECT_GT(h.Correlation(0, 1), 0.99);
    EXPECT_LT(std::fabs(h.Correlation(0, 2)), 0.5);
    EXPECT_EQ(h.Correlation(0, 4), 0);  // nothing to correlate in a flat grid
    EXPECT_TRUE(h.Info(4).uniform);
    EXPECT_FALSE(h.Info(0).uniform);
    const BlendFit fit = h.FitBlend(3, 0, 2);
    ASSERT_TRUE(fit.valid);
    EXPECT_NEAR(fit.wa, 0.7, 0.03);
    EXPECT_NEAR(fit.wb, 0.3, 0.03);
    EXPECT_LT(fit.residual, 0.05);
    // The same picture twice cannot be told apart by a blend.
    EXPECT_FALSE(h.FitBlend(3, 0, 1).valid);
}

TEST(FrameHistory, ShiftedCorrelationFindsAPictureMovedByAFewCells) {
    FrameHistory h;
    const int32_t cell = GridLayout::For(kW, kH).cell_width;
    Add(&h, Texture(1, 0, 0));                  // 0
    Add(&h, Texture(1, 2 * cell, 0));           // 1
    Add(&h, Texture(1, -3 * cell, 2 * cell));   // 2
    Add(&h, Texture(1, 6 * cell, 0));           // 3
    Add(&h, Texture(2, 0, 0));                  // 4
    EXPECT_GT(h.ShiftedCorrelation(0, 0, 0), 0.999);
    // Moved by two and three cells: found within a reach of three, not
    // without a shift; six cells is out of reach.
    for (const int64_t moved : {1, 2}) {
        EXPECT_GT(h.ShiftedCorrelation(0, moved, 3), 0.97) << moved;
        EXPECT_GT(h.ShiftedCorrelation(moved, 0, 3), 0.97) << moved;
        EXPECT_GT(h.ShiftedCorrelation(0, moved, 3), h.Correlation(0, moved) + 0.1) << moved;
    }
    EXPECT_LT(h.ShiftedCorrelation(0, 3, 3), h.ShiftedCorrelation(0, 3, 6));
    // Another picture stays apart however it is moved.
    EXPECT_LT(h.ShiftedCorrelation(0, 4, 3), 0.5);
}

TEST(FrameHistory, KeepsOnlyTheRecentFramesOfTheCurrentSize) {
    FrameHistory h;
    const Frame a = Picture(1, 0);
    for (int k = 0; k < FrameHistory::kGridRing + 5; ++k) Add(&h, a);
    const int64_t last = h.count() - 1;
    EXPECT_TRUE(h.HasGrid(last));
    EXPECT_TRUE(h.HasGrid(last - FrameHistory::kGridRing + 1));
    EXPECT_FALSE(h.HasGrid(last - FrameHistory::kGridRing));
    EXPECT_FALSE(h.HasGrid(last + 1));
    EXPECT_TRUE(h.HasInfo(last - FrameHistory::kGridRing));
    // A new size starts a segment: nothing before it is compared.
    EXPECT_TRUE(h.NewGeometry(kW + 16, kW, kH));
    h.StartSegment(kW, kW, kH);
    h.Add(a.data(), kW, 0, FrameHistory::Wants{});
    EXPECT_EQ(h.segment_start(), last + 1);
    EXPECT_FALSE(h.HasGrid(last));
    EXPECT_FALSE(h.HasInfo(last));
    EXPECT_TRUE(h.HasGrid(last + 1));
}

// Frames through the history and the fade tracker; the fades it made.
struct Tracked {
    FrameHistory history;
    FadeTracker fades;
    std::vector<Event> made;
    void Push(const Frame &f) {
        Add(&history, f);
        if (auto e = fades.OnFrame(history, history.count() - 1)) made.push_back(*e);
        if (auto e = fades.FlashOnFrame(history, history.count() - 1)) made.push_back(*e);
    }
};

TEST(FadeTracker, FadeThroughBlackIsOneEventOverItsRamps) {
    Tracked t;
    for (int k = 0; k < 30; ++k) t.Push(Picture(1, k * 0.5));
    for (int i = 1; i <= 5; ++i) t.Push(Picture(1, 15, 1 - i / 6.0));  // 30..34 fade out
    for (int i = 0; i < 3; ++i) t.Push(Frame(kW * kH, 16));            // 35..37 black
    for (int i = 1; i <= 5; ++i) t.Push(Picture(2, 0, i / 6.0, 16 * (1 - i / 6.0)));  // 38..42 fade in
    EXPECT_NE(t.fades.OpenStart(), kNever);  // still fading in, as far as it knows
    for (int k = 0; k < 20; ++k) t.Push(Picture(2, 0));
    EXPECT_EQ(t.fades.OpenStart(), kNever);
    ASSERT_EQ(t.made.size(), 1u);
    const Event &e = t.made[0];
    EXPECT_EQ(e.kind, EventKind::kFade);
    EXPECT_EQ(e.frame, 38);
    EXPECT_GE(e.first_frame, 30);
    EXPECT_LE(e.first_frame, 32);  // the faintest steps may not count
    EXPECT_GE(e.last_frame, 41);
    EXPECT_LE(e.last_frame, 43);
    EXPECT_FALSE(e.has_report);
    // A report inside it is absorbed; one well before it is not.
    Report inside{36, 0.3f, 0, 0};
    const auto absorbed = t.fades.Absorb(t.history, inside);
    ASSERT_TRUE(absorbed.has_value());
    EXPECT_EQ(absorbed->decision, Decision::kInFade);
    EXPECT_EQ(absorbed->event_kind, EventKind::kFade);
    EXPECT_EQ(absorbed->event_frame, 38);
    EXPECT_FALSE(t.fades.Absorb(t.history, Report{20, 0.9f, 0, 0}).has_value());
}

TEST(FadeTracker, LeaderAndFlash) {
    // A leader the picture fades in from opens the input; one it cuts out
    // of is a shot of its own.
    Tracked faded;
    for (int i = 0; i < 4; ++i) faded.Push(Frame(kW * kH, 0));
    for (int i = 1; i <= 5; ++i) faded.Push(Picture(1, 0, i / 6.0));
    for (int k = 0; k < 20; ++k) faded.Push(Picture(1, 0));
    EXPECT_TRUE(faded.made.empty());

    Tracked t;
    for (int i = 0; i < 4; ++i) t.Push(Frame(kW * kH, 0));
    for (int k = 0; k < 30; ++k) t.Push(Picture(1, k * 0.5));
    t.Push(Frame(kW * kH, 255));  // 34: a flash
    for (int k = 0; k < 20; ++k) t.Push(Picture(1, 15 + k * 0.5));
    // The cut out of the leader, and the flash, which the tracker makes
    // whether or not a report names it.
    ASSERT_EQ(t.made.size(), 2u);
    EXPECT_EQ(t.made[0].kind, EventKind::kCut);
    EXPECT_EQ(t.made[0].frame, 4);
    EXPECT_EQ(t.made[1].kind, EventKind::kFlash);
    EXPECT_EQ(t.made[1].first_frame, 34);
    EXPECT_EQ(t.made[1].last_frame, 34);
    EXPECT_EQ(t.made[1].frame, 35);
    const auto leader = t.fades.Absorb(t.history, Report{4, 0.8f, 0, 0});
    ASSERT_TRUE(leader.has_value());
    EXPECT_EQ(leader->decision, Decision::kBoundary);
    EXPECT_EQ(leader->event_kind, EventKind::kCut);
    EXPECT_EQ(leader->event_frame, 4);
    // Reports into and out of the flash are the flash's.
    for (const Report &r : {Report{34, 0.4f, 0, 0}, Report{35, 0.6f, 1, 0}}) {
        const auto flash = t.fades.Absorb(t.history, r);
        ASSERT_TRUE(flash.has_value()) << r.frame;
        EXPECT_EQ(flash->decision, Decision::kFlash);
        EXPECT_EQ(flash->event_kind, EventKind::kFlash);
        EXPECT_EQ(flash->event_frame, 35);
    }
    // Once no report can name them, the runs are forgotten.
    t.fades.Forget(t.history.count());
    EXPECT_FALSE(t.fades.Absorb(t.history, Report{35, 0.6f, 1, 0}).has_value());
}

TEST(FadeTracker, CutJustAfterAFadeInIsNotTheFades) {
    // A fade through black into shot 2, which is up at frame 43; a cut to
    // shot 3 at 45 (or none). Reports just after the fade that keep the
    // picture are the fade's; one across the cut is not.
    for (const bool cut : {false, true}) {
        Tracked t;
        for (int k = 0; k < 30; ++k) t.Push(Picture(1, k * 0.5));
        for (int i = 1; i <= 5; ++i) t.Push(Picture(1, 15, 1 - i / 6.0));  // 30..34 fade out
        for (int i = 0; i < 3; ++i) t.Push(Frame(kW * kH, 16));            // 35..37 black
        for (int i = 1; i <= 5; ++i) t.Push(Picture(2, 0, i / 6.0, 16 * (1 - i / 6.0)));  // 38..42 fade in
        for (int k = 43; k < 70; ++k) t.Push(Picture(cut && k >= 45 ? 3 : 2, (k - 42) * 0.5));
        ASSERT_EQ(t.made.size(), 1u) << cut;
        ASSERT_EQ(t.made[0].kind, EventKind::kFade) << cut;
        ASSERT_EQ(t.made[0].last_frame, 43) << cut;  // reports up to 45 fall in it
        for (const int64_t at : {43, 44, 45}) {
            const auto absorbed = t.fades.Absorb(t.history, Report{at, 0.8f, 0, 0});
            EXPECT_EQ(absorbed.has_value(), !(cut && at == 45)) << cut << " " << at;
        }
    }
}

TEST(FadeTracker, FlashOverAMovingPictureThatDiesOutOverAFrame) {
    // A camera panning two cells a frame over fine detail; a white frame, then
    // one at half strength, then the shot again. The half-lit frame does
    // not ramp back as a fade would (the picture moves under it), but it
    // is still lit and still shows the shot.
    const int32_t cell = GridLayout::For(kW, kH).cell_width;
    Tracked t;
    for (int k = 0; k < 30; ++k) t.Push(Texture(1, 2 * k * cell, 0));
    t.Push(Frame(kW * kH, 255));                                  // 30
    t.Push(Mix(Texture(1, 62 * cell, 0), Frame(kW * kH, 255), 0.5));  // 31
    for (int k = 32; k < 50; ++k) t.Push(Texture(1, 2 * k * cell, 0));
    ASSERT_LT(t.history.Correlation(31, 32), kFadeCorrelation);  // the case this is about
    ASSERT_EQ(t.made.size(), 1u);
    EXPECT_EQ(t.made[0].kind, EventKind::kFlash);
    EXPECT_EQ(t.made[0].first_frame, 30);
    EXPECT_EQ(t.made[0].last_frame, 31);
    EXPECT_EQ(t.made[0].frame, 32);
}

TEST(FadeTracker, StrobeOfFlatAndDarkFramesIsOneFlash) {
    // White, a dark frame that is not quite flat, white: a strobe of three
    // frames over shot 1, after which shot 1 comes back, or an effect
    // brighter than it (drawn otherwise) goes on. One flash, never a fade.
    for (const bool effect : {false, true}) {
        Tracked t;
        for (int k = 0; k < 30; ++k) t.Push(Picture(1, k * 0.5));
        t.Push(Frame(kW * kH, 250));            // 30
        t.Push(Picture(1, 15.5, 0.12, 4));      // 31
        t.Push(Frame(kW * kH, 245));            // 32
        for (int k = 33; k < 60; ++k) t.Push(effect ? Picture(3, k * 0.5, 1, 60) : Picture(1, k * 0.5));
        ASSERT_FALSE(t.history.Info(31).uniform) << effect;  // the case this is about
        ASSERT_EQ(t.made.size(), 1u) << effect;
        EXPECT_EQ(t.made[0].kind, EventKind::kFlash) << effect;
        EXPECT_EQ(t.made[0].first_frame, 30) << effect;
        EXPECT_EQ(t.made[0].last_frame, 32) << effect;
        EXPECT_EQ(t.made[0].frame, 33) << effect;
        const auto absorbed = t.fades.Absorb(t.history, Report{31, 0.7f, 0, 0});
        ASSERT_TRUE(absorbed.has_value()) << effect;
        EXPECT_EQ(absorbed->decision, Decision::kFlash) << effect;
        EXPECT_EQ(absorbed->event_frame, 33) << effect;
    }
}

TEST(FadeTracker, CutBetweenFlashFramesIsNoFlash) {
    // White frames around the first frame of the next shot: the cut shows
    // through the flashes, so they are a transition, not a flash; the
    // report of the cut decides it.
    Tracked t;
    for (int k = 0; k < 30; ++k) t.Push(Picture(1, k * 0.5));
    t.Push(Frame(kW * kH, 250));      // 30
    t.Push(Picture(3, 15.5, 1, 60));  // 31: the next shot
    t.Push(Frame(kW * kH, 245));      // 32
    for (int k = 33; k < 60; ++k) t.Push(Picture(3, k * 0.5, 1, 60));
    for (const Event &e : t.made) EXPECT_NE(e.kind, EventKind::kFlash) << e.frame;
    const auto absorbed = t.fades.Absorb(t.history, Report{31, 0.9f, 0, 0});
    EXPECT_FALSE(absorbed.has_value() && absorbed->decision == Decision::kFlash);
}

TEST(FadeTracker, FlashDyingOutOverAFastShotIsAFlashAndShortFadesStayFades) {
    // Each case: frames 30..32 between shot 1 (moving `speed` a frame) and
    // what follows; what the tracker makes of them.
    struct Case {
        const char *what;
        double speed;
        bool flash;
    };
    // Over the fast pan the picture after the flash is as far from the one
    // before as from the flash's last frame: only the pan's own pace tells
    // that it went on under the flash.
    for (const Case &c : {Case{"flash dying out over a fast pan", 6.0, true},
                          Case{"flash dying out over a slow pan", 0.5, true},
                          Case{"cut to black, fade into another shot", 0.5, false},
                          Case{"fade out through black into another shot", 6.0, false}}) {
        const std::string what = c.what;
        Tracked t;
        for (int k = 0; k < 30; ++k) t.Push(Picture(1, k * c.speed));
        const auto after = [&](int k) { return Picture(c.flash ? 1 : 2, k * c.speed); };
        if (what.rfind("flash", 0) == 0) {
            t.Push(Frame(kW * kH, 255));                      // 30: struck at once
            t.Push(Mix(after(31), Frame(kW * kH, 255), 0.6));  // 31, 32: dying out
            t.Push(Mix(after(32), Frame(kW * kH, 255), 0.3));
        } else if (what.rfind("cut", 0) == 0) {
            t.Push(Frame(kW * kH, 16));                       // 30
            t.Push(Mix(after(31), Frame(kW * kH, 16), 0.6));  // 31, 32: fading in
            t.Push(Mix(after(32), Frame(kW * kH, 16), 0.3));
        } else {
            t.Push(Mix(Picture(1, 30 * c.speed), Frame(kW * kH, 16), 0.4));  // 30, 31: fading out
            t.Push(Mix(Picture(1, 31 * c.speed), Frame(kW * kH, 16), 0.7));
            t.Push(Frame(kW * kH, 16));  // 32, then a cut in
        }
        for (int k = 33; k < 60; ++k) t.Push(after(k));
        ASSERT_EQ(t.made.size(), 1u) << what;
        EXPECT_EQ(t.made[0].kind, c.flash ? EventKind::kFlash : EventKind::kFade) << what;
        if (c.flash) {
            EXPECT_EQ(t.made[0].first_frame, 30) << what;
            EXPECT_EQ(t.made[0].last_frame, 32) << what;
        }
    }
}

TEST(FadeTracker, FadeOverAFastPanWhoseRampIsNotFollowedStaysAFade) {
    // Fine detail panning a cell a frame fades out over three frames (too
    // unlike each other to count as the fade's ramp), two black frames, then
    // another shot fades in: a fade, though the frames it follows are as few
    // as a flash's and the fading pan changes as much before them.
    const int32_t cell = GridLayout::For(kW, kH).cell_width;
    Tracked t;
    for (int k = 0; k < 27; ++k) t.Push(Texture(1, k * cell, 0));
    for (int k = 27; k < 30; ++k) t.Push(Mix(Texture(1, k * cell, 0), Frame(kW * kH, 16), 0.2 + (k - 27) * 0.15));
    t.Push(Frame(kW * kH, 16));  // 30, 31
    t.Push(Frame(kW * kH, 16));
    for (int k = 32; k < 60; ++k)
        t.Push(Mix(Texture(2, k * cell, 0), Frame(kW * kH, 16), std::max(0.0, 0.9 - (k - 32) / 5.0)));
    for (const int64_t k : {28, 29, 33, 34}) ASSERT_LT(t.history.CorrelationWithPrevious(k), kFadeCorrelation) << k;
    ASSERT_EQ(t.made.size(), 1u);
    EXPECT_EQ(t.made[0].kind, EventKind::kFade);
}

TEST(FadeTracker, DissolveIntoAFaintShotIsOneBoundaryWhereTheShotStarts) {
    // A three-frame dissolve into a shot of almost no contrast that a slow
    // pan reveals (its contrast grows a few per cent a frame, its level
    // stays): the faint frames are that shot's first, not a pause in black
    // before a fade in, so the boundary is where they start.
    Tracked t;
    for (int k = 0; k < 30; ++k) t.Push(Picture(1, k * 0.5));
    const auto faint = [](int k) {
        const double gain = 0.04 * std::pow(1.07, std::clamp(k - 33, 0, 25));
        return Picture(2, 0, gain, 128 * (1 - gain));
    };
    for (int k = 30; k < 33; ++k) t.Push(Mix(Picture(1, k * 0.5), faint(k), (k - 29) / 4.0));
    for (int k = 33; k < 80; ++k) t.Push(faint(k));
    ASSERT_TRUE(t.history.Info(33).uniform);  // the case this is about
    ASSERT_FALSE(t.history.Info(60).uniform);
    ASSERT_EQ(t.made.size(), 1u);
    EXPECT_TRUE(t.made[0].is_boundary());
    EXPECT_EQ(t.made[0].frame, 33);
    EXPECT_EQ(t.made[0].last_frame, 33);
    EXPECT_LE(t.made[0].first_frame, 31);
}

TEST(FadeTracker, FadeOutOverAWhipPanKeepsItsRampAndACutIntoItStaysACut) {
    // Fine detail whipping two cells a frame fades out over six frames into
    // black and another shot fades in. The pan takes the structure from
    // frame to frame, yet the fade keeps its ramp and a report inside it is
    // the fade's. A cut from a steady shot into the whipping one as it
    // starts to fade is no part of the fade.
    const int32_t cell = GridLayout::For(kW, kH).cell_width;
    for (const bool cut : {false, true}) {
        Tracked t;
        for (int k = 0; k < 30; ++k) t.Push(cut ? Picture(3, k * 0.5) : Texture(1, 2 * k * cell, 0));
        for (int k = 30; k < 36; ++k) t.Push(Mix(Texture(1, 2 * k * cell, 0), Frame(kW * kH, 16), (k - 29) / 7.0));
        for (int k = 36; k < 40; ++k) t.Push(Frame(kW * kH, 16));
        for (int k = 40; k < 46; ++k) t.Push(Mix(Picture(2, 0), Frame(kW * kH, 16), 1 - (k - 39) / 6.0));
        for (int k = 46; k < 70; ++k) t.Push(Picture(2, 0));
        ASSERT_LT(t.history.Correlation(30, 31), kFadeCorrelation) << cut;  // the case this is about
        ASSERT_EQ(t.made.size(), 1u) << cut;
        EXPECT_EQ(t.made[0].kind, EventKind::kFade) << cut;
        EXPECT_EQ(t.made[0].frame, 40) << cut;
        // Three steps in a row tell the dimming from the pan: the ramp
        // starts at the third dimmer frame.
        EXPECT_EQ(t.made[0].first_frame, 32) << cut;
        EXPECT_FALSE(t.fades.Absorb(t.history, Report{30, 0.4f, 0, 0}).has_value()) << cut;
        EXPECT_TRUE(t.fades.Absorb(t.history, Report{33, 0.4f, 0, 0}).has_value()) << cut;
    }
}

TEST(FadeTracker, DarkFrameOverAPanIsAFlash) {
    // Fine detail panning two cells a frame, one frame at 85 % of its light
    // (not flat), then the pan goes on: a flash, though the pan takes the
    // structure from frame to frame and the picture after it is no closer
    // to the one before than the dark frame is. A frame of another picture
    // as dark is a shot of its own, no flash; a cut a frame after the flash
    // is no part of it.
    enum class Case { kFlash, kOtherPicture, kCutAfter };
    const int32_t cell = GridLayout::For(kW, kH).cell_width;
    for (const Case c : {Case::kFlash, Case::kOtherPicture, Case::kCutAfter}) {
        const int what = static_cast<int>(c);
        Tracked t;
        for (int k = 0; k < 30; ++k) t.Push(Texture(1, 2 * k * cell, 0));
        t.Push(Mix(Texture(c == Case::kOtherPicture ? 2 : 1, 60 * cell, 0), Frame(kW * kH, 0), 0.15));  // 30
        for (int k = 31; k < 50; ++k) t.Push(Texture(c == Case::kCutAfter && k >= 32 ? 3 : 1, 2 * k * cell, 0));
        ASSERT_FALSE(t.history.Info(30).uniform) << what;  // the case this is about
        ASSERT_LT(t.history.Correlation(29, 31), kFadeCorrelation) << what;
        const bool flash = std::any_of(t.made.begin(), t.made.end(), [](const Event &e) {
            return e.kind == EventKind::kFlash && e.first_frame == 30 && e.last_frame == 30 && e.frame == 31;
        });
        EXPECT_EQ(flash, c != Case::kOtherPicture) << what;
        if (c == Case::kOtherPicture) continue;
        EXPECT_TRUE(t.fades.Absorb(t.history, Report{31, 0.8f, 0, 0}).has_value()) << what;
        EXPECT_EQ(t.fades.Absorb(t.history, Report{32, 0.8f, 0, 0}).has_value(), c == Case::kFlash) << what;
    }
}

TEST(ReportJudge, TellsCutsFlashesDissolvesAndTheSameShotApart) {
    const Options options = DefaultOptions();
    const Frame a = Picture(1, 0), b = Picture(2, 0);
    struct Case {
        const char *name;
        std::vector<Frame> middle;  // frames 20.. between shot a (0..19) and shot b
        Report report;
        const Report *next;
        Decision decision;
        EventKind kind;
        int64_t first, last;
    };
    const Report closing{26, 0.1f, 0, 0};
    std::vector<Frame> dissolve;
    for (int i = 1; i <= 6; ++i) dissolve.push_back(Mix(a, b, i / 7.0));
    const Case cases[] = {
        {"cut", {}, {20, 0.9f, 0, 0}, nullptr, Decision::kBoundary, EventKind::kCut, 20, 20},
        {"cut through one frame", {Mix(a, b, 0.5)}, {21, 0.9f, 1, 0}, nullptr, Decision::kBoundary,
         EventKind::kCut, 20, 21},
        {"dissolve closed by a second report", dissolve, {20, 0.1f, 0, 0}, &closing, Decision::kBoundary,
         EventKind::kDissolve, 20, 26},
    };
    for (const Case &c : cases) {
        FrameHistory h;
        for (int k = 0; k < 20; ++k) Add(&h, a);
        for (const Frame &f : c.middle) Add(&h, f);
        while (h.count() < 70) Add(&h, b);
        const Verdict v = JudgeReport(h, c.report, c.next, options);
        EXPECT_EQ(v.decision, c.decision) << c.name;
        ASSERT_TRUE(v.event.has_value()) << c.name;
        EXPECT_EQ(v.event->kind, c.kind) << c.name;
        EXPECT_EQ(v.event->first_frame, c.first) << c.name;
        EXPECT_EQ(v.event->last_frame, c.last) << c.name;
        EXPECT_EQ(v.takes_next, c.next != nullptr) << c.name;
        EXPECT_LT(v.similarity, 0.5) << c.name;
    }
    // The same picture on either side: a flash through one frame, or
    // nothing at all (the report changed only the light).
    FrameHistory h;
    for (int k = 0; k < 20; ++k) Add(&h, a);
    Add(&h, Frame(kW * kH, 235));
    for (int k = 0; k < 20; ++k) Add(&h, a);
    for (int k = 0; k < 20; ++k) Add(&h, Picture(1, 0, 0.6, 40));
    const Verdict flash = JudgeReport(h, Report{21, 0.9f, 1, 0}, nullptr, options);
    EXPECT_EQ(flash.decision, Decision::kFlash);
    ASSERT_TRUE(flash.event.has_value());
    EXPECT_EQ(flash.event->kind, EventKind::kFlash);
    EXPECT_EQ(flash.event->first_frame, 20);
    const Verdict relit = JudgeReport(h, Report{41, 0.9f, 0, 0}, nullptr, options);
    EXPECT_EQ(relit.decision, Decision::kSameShot);
    EXPECT_FALSE(relit.event.has_value());
    Options strict = options;
    strict.min_confidence = 0.95f;
    EXPECT_EQ(JudgeReport(h, Report{41, 0.9f, 0, 0}, nullptr, strict).decision, Decision::kBelowMinConfidence);
}

TEST(ReportJudge, WeakReportAcrossMotionInsideAShotIsNoBoundary) {
    // The picture jolts back and forth by 12 samples a frame from frame 20
    // to 30 (a hand-held camera shaken); or moves once, by 12, at frame 25
    // (a jump cut).
    const Options options = DefaultOptions();
    for (const bool jump : {false, true}) {
        FrameHistory h;
        double t = 0;
        for (int k = 0; k < 60; ++k) {
            t += jump ? (k == 25 ? 12 : 0.5) : (k >= 20 && k < 30 ? (k % 2 ? -12 : 12) : 0.5);
            Add(&h, Picture(1, t));
        }
        const double similarity = h.Correlation(24, 25);
        ASSERT_GE(similarity, 0.3);  // pictures that share their layout
        ASSERT_LT(similarity, kSameShotWeakReport);
        for (const float confidence : {0.3f, 0.6f, 0.7f}) {
            const Verdict v = JudgeReport(h, Report{25, confidence, 0, 0}, nullptr, options);
            // A confident report stands; a weaker one only at a jump (the
            // jolt comes back within a few frames).
            const bool boundary = jump || confidence >= kMotionMaxConfidence;
            EXPECT_EQ(v.decision, boundary ? Decision::kBoundary : Decision::kSameShot) << jump << " " << confidence;
        }
    }
}

TEST(ReportJudge, CutWhileTheCameraJoltsStaysACut) {
    // The camera jolts by three cells a frame from frame 16 to 34, and the
    // picture cuts to another shot at frame 25 or 26 in the middle of it:
    // the change across the cut stands out little from the jolts beside
    // it, but the picture after is not the one before, moved.
    const Options options = DefaultOptions();
    const int32_t cell = GridLayout::For(kW, kH).cell_width;
    for (const int64_t at : {25, 26}) {
        FrameHistory h;
        for (int k = 0; k < 60; ++k) {
            const int jolt = k >= 16 && k < 34 && k % 2 ? 3 * cell : 0;
            Add(&h, Texture(k < at ? 1 : 2, jolt, jolt / 2));
        }
        ASSERT_LT(Isolation(h, at - 1, at), kMotionIsolation) << at;  // the case the rule is about
        for (const float confidence : {0.1f, 0.3f, 0.6f}) {
            const Verdict v = JudgeReport(h, Report{at, confidence, 0, 0}, nullptr, options);
            EXPECT_EQ(v.decision, Decision::kBoundary) << at << " " << confidence;
        }
    }
}

TEST(ReportJudge, JumpCutThatKeepsTheLayoutIsACut) {
    // A slow pan (half a sample a frame, with a camera's noise) cut forward
    // at frame 25 by a few samples: the pictures across the cut correlate
    // like one shot's, but all of the change comes at once. The same step
    // amid a shaking camera, a frame only re-encoded, or a drawing that
    // changes between drawings held over several frames (no noise, nothing
    // moves beside it) is the same shot.
    const Options options = DefaultOptions();
    struct Case {
        const char *name;
        double step;    // the move at frame 25, in samples
        double shake;   // the frames beside it move back and forth by this
        int noise;      // levels of a re-encoding at frame 25
        bool grain;     // the camera's noise, frame by frame
        Decision decision;
    };
    const Case cases[] = {
        {"jump cut", 6.0, 0.0, 0, true, Decision::kBoundary},
        {"jump cut in a shaking camera", 6.0, 0.5, 0, true, Decision::kBoundary},
        {"shaking camera", 3.0, 3.0, 0, true, Decision::kSameShot},
        {"re-encoded frame", 0.0, 0.0, 2, true, Decision::kSameShot},
        {"held drawings", 6.0, 0.0, 0, false, Decision::kSameShot},
    };
    for (const Case &c : cases) {
        FrameHistory h;
        double t = 0;
        for (int k = 0; k < 60; ++k) {
            t += (k == 25 ? c.step : 0) + (k >= 20 && k <= 30 ? (k % 2 ? c.shake : -c.shake) : 0.5 * (k % 2));
            Frame f = Picture(1, t);
            if (k >= 25 && c.noise)
                for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(f[i] + (i % 3 == 0 ? c.noise : 0));
            uint32_t state = 2654435761u * static_cast<uint32_t>(k + 1);
            if (c.grain)
                for (uint8_t &v : f) {
                    state = state * 1664525u + 1013904223u;
                    v = static_cast<uint8_t>(std::clamp(v + static_cast<int>(state >> 30) - 1, 0, 255));
                }
            Add(&h, f);
        }
        ASSERT_GE(h.Correlation(24, 25), kSameShotCorrelation) << c.name;  // the case this is about
        for (const float confidence : {0.3f, 0.6f}) {
            const Verdict v = JudgeReport(h, Report{25, confidence, 0, 0}, nullptr, options);
            EXPECT_EQ(v.decision, c.decision) << c.name << " " << confidence;
            if (c.decision == Decision::kBoundary) {
                ASSERT_TRUE(v.event.has_value()) << c.name;
                EXPECT_EQ(v.event->kind, EventKind::kCut) << c.name;
                EXPECT_EQ(v.event->frame, 25) << c.name;
            }
        }
    }
}

TEST(ReportJudge, CutThatTakesACaptionAwayIsACut) {
    // A shaking shot under a caption; at frame 25 the shot is cut to the
    // same framing without the caption, or (the control) the subject
    // behind the caption jerks sideways. Either way the pictures across
    // keep most of their layout and the change stands out a little from
    // the shaking; only the cut changes the distribution of the cells at
    // once.
    const Options options = DefaultOptions();
    for (const bool taken_away : {true, false}) {
        FrameHistory h;
        for (int k = 0; k < 60; ++k) {
            const double shake = k >= 20 && k <= 30 ? (k % 2 ? 1.0 : -1.0) : 0.0;
            Frame f = Picture(1, shake);
            const Frame moved = Picture(1, shake + 16);
            for (int y = 0; y < kH; ++y)
                for (int x = 20; x < kW - 20; ++x) {
                    uint8_t &v = f[y * kW + x];
                    if (k >= 25 && !taken_away && y >= 10 && y < 40) v = moved[y * kW + x];
                    if (y >= 60 && y < 74 && (k < 25 || !taken_away)) v = static_cast<uint8_t>((v + 230) / 2);
                }
            Add(&h, f);
        }
        const double isolation = Isolation(h, 24, 25);
        // the case this is about: a weak report across pictures that share
        // their layout, whose layout changes about as much beside it
        ASSERT_GE(h.Correlation(24, 25), kSameShotWeakReport) << taken_away;
        ASSERT_GE(isolation, kMotionIsolation) << taken_away;
        ASSERT_LT(StructureIsolation(h, 24, 25), kJumpCutIsolation) << taken_away;
        const Verdict v = JudgeReport(h, Report{25, 0.3f, 0, 0}, nullptr, options);
        EXPECT_EQ(v.decision, taken_away ? Decision::kBoundary : Decision::kSameShot) << taken_away;
        EXPECT_EQ(ChangesItsCells(h, 24, 25), taken_away);
    }
}

TEST(ReportJudge, SwingThroughAShotComesBackACutDoesNot) {
    // Over a shaking shot, at frames 25 and 26, something swings through
    // the picture and is gone two frames later (a hammer in a close-up), or
    // the shot cuts to another through one blended frame. Both change the
    // picture over two frames as much as the shaking does over two: only
    // the swing leaves the picture it came from.
    const int32_t cell = GridLayout::For(kW, kH).cell_width;
    for (const bool cut : {false, true}) {
        FrameHistory h;
        for (int k = 0; k < 60; ++k) {
            const int shake = (k * 7 % 5) * cell;
            Frame f = Texture(cut && k >= 26 ? 2 : 1, shake, 0);
            if (cut && k == 25) f = Mix(Texture(1, shake, 0), Texture(2, shake, 0), 0.5);
            if (!cut && (k == 25 || k == 26))
                for (int y = 0; y < kH; ++y)
                    for (int x = k == 25 ? kW / 2 : 0; x < (k == 25 ? kW : kW / 2); ++x) f[y * kW + x] = 230;
            Add(&h, f);
        }
        ASSERT_LT(Isolation(h, 24, 26), kMotionIsolation) << cut;  // the case this is about
        EXPECT_EQ(MotionComesBack(h, 24, 26), !cut) << cut;
    }
}

TEST(ReportJudge, FastPanAcrossAReportIsNoBoundary) {
    // The camera pans by two cells a frame over a fine texture: every
    // frame's grid differs from the one before as much as another picture's
    // would, and never comes back, but the picture across the report is the
    // one before it, moved. A cut in the middle of the pan is still a cut.
    const Options options = DefaultOptions();
    const int32_t cell = GridLayout::For(kW, kH).cell_width;
    for (const bool cut : {false, true}) {
        FrameHistory h;
        for (int k = 0; k < 60; ++k) Add(&h, Texture(cut && k >= 25 ? 2 : 1, 2 * cell * k, 0));
        ASSERT_LT(Isolation(h, 24, 25), kMotionIsolation) << cut;
        ASSERT_LT(h.Correlation(24, 25), kMotionCorrelation) << cut;
        for (const float confidence : {0.1f, 0.6f}) {
            const Verdict v = JudgeReport(h, Report{25, confidence, 0, 0}, nullptr, options);
            EXPECT_EQ(v.decision, cut ? Decision::kBoundary : Decision::kSameShot) << cut << " " << confidence;
        }
    }
}

TEST(ReportJudge, CameraSwungFasterThanTheGridsCorrelateIsNoBoundaryACutIs) {
    // The camera swings over a fine texture, gathering speed to `peak`
    // cells in the step into frame 25 (and, reported through one frame, in
    // the step into 26 too) and slowing down again: too fast for the grids
    // across to correlate, even moved by up to 3 cells, and the picture
    // never comes back. Or the shot cuts to another there (through one
    // blended frame), swung alike. Only the pooled grid's moves tell the
    // swing from the cut. A camera that moves at once, from rest, is a
    // jump cut's.
    const Options options = DefaultOptions();
    const int32_t cell = GridLayout::For(kW, kH).cell_width;
    struct Case {
        int peak;      // cells moved into frame 25 (and 26)
        bool gather;   // moving 1, 2, 3 cells a frame before and after
        bool through;  // reported through one frame, 25
        bool cut;
        bool boundary;  // for a report below kMotionMaxConfidence
    };
    const Case cases[] = {
        {5, true, false, false, false}, {6, true, false, false, false}, {5, true, false, true, true},
        {6, true, false, true, true},   {6, false, false, false, true}, {5, true, true, false, false},
        {6, true, true, false, false},  {5, true, true, true, true},    {6, true, true, true, true},
    };
    for (const Case &c : cases) {
        FrameHistory h;
        const int64_t first = 25, last = c.through ? 26 : 25;
        int at = 0;
        for (int k = 0; k < 60; ++k) {
            const int before = static_cast<int>(first) - k, after = k - static_cast<int>(last);
            const int gathering = before > 0 && before <= 3 ? 4 - before : after > 0 && after <= 3 ? 4 - after : 0;
            at += k >= first && k <= last ? c.peak : c.gather ? gathering : 0;
            Frame f = Texture(c.cut && k >= last ? 2 : 1, at * cell, 0);
            if (c.cut && c.through && k == first) f = Mix(Texture(1, at * cell, 0), Texture(2, at * cell, 0), 0.5);
            Add(&h, f);
        }
        const int64_t a = first - 1, b = last;
        const std::string name = std::to_string(c.peak) + (c.gather ? " gathering" : " at once") +
                                 (c.through ? " through a frame" : "") + (c.cut ? " cut" : "");
        ASSERT_LT(h.ShiftedCorrelation(a, b, kMotionReturnReach), kMotionShifted) << name;
        ASSERT_FALSE(ComesBack(h, a, b, kMotionReturnWeak)) << name;
        EXPECT_EQ(CameraMovedAcross(h, a, b, 0.5f), !c.boundary) << name;
        for (const float confidence : {0.2f, 0.6f, 0.7f, 0.9f}) {
            const Verdict v = JudgeReport(h, Report{b, confidence, static_cast<int32_t>(b - first), 0}, nullptr, options);
            // A confident report stands.
            const bool boundary = c.boundary || confidence >= kMotionMaxConfidence;
            EXPECT_EQ(v.decision, boundary ? Decision::kBoundary : Decision::kSameShot) << name << " " << confidence;
        }
    }
}

TEST(DissolveScanner, FindsADissolveAndKeepsClearOfCutsMade) {
    for (const bool cut_made : {false, true}) {
        FrameHistory h;
        DissolveScanner scan;
        if (cut_made) {
            Event cut;
            cut.first_frame = cut.last_frame = cut.frame = 44;
            scan.NoteEvent(cut);
        }
        std::vector<Event> made;
        int64_t horizon = 0;  // the furthest it said, before the event was made
        for (int k = 0; k < 120; ++k) {
            const double wb = k < 40 ? 0 : k >= 48 ? 1 : (k - 39) / 9.0;  // blended 40..47
            Add(&h, Mix(Picture(1, k * 3.0), Picture(3, -k * 3.0, 0.5, 90), wb));
            scan.OnFrame(h, k);
            for (const Event &e : scan.Decide(h, false, kNever, kNever, DefaultOptions())) made.push_back(e);
            if (made.empty()) horizon = std::max(horizon, scan.Horizon(h.count()));
        }
        for (const Event &e : scan.Decide(h, true, kNever, kNever, DefaultOptions())) made.push_back(e);
        if (cut_made) {
            EXPECT_TRUE(made.empty());
            continue;
        }
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].kind, EventKind::kDissolve);
        EXPECT_GE(made[0].frame, 40);
        EXPECT_LE(made[0].frame, 48);
        EXPECT_LE(made[0].first_frame, 41);
        EXPECT_GE(made[0].last_frame, 47);
        EXPECT_FALSE(made[0].has_report);
        // Nothing delivered up to its horizon could come after it.
        EXPECT_GE(made[0].frame, horizon);
    }
}

// Shot 1 moving `speed` pixels a frame; `jolt` frames from frame 40 on it
// jumps 6 pixels a frame, blurred by the jump, and rests 6 * jolt pixels on.
Frame Moving(int k, double speed, int jolt) {
    const int into = std::clamp(k - 40 + 1, 0, jolt);
    const double at = k * speed + 6.0 * into;
    if (into == 0 || into == jolt) return Picture(1, at);
    return Mix(Mix(Picture(1, at - 4), Picture(1, at + 4), 0.5), Picture(1, at), 1 / 3.0);
}

TEST(DissolveScanner, LongDissolveIsOneWindowAndMotionIsNone) {
    // 40 frames blended between two pictures of one brightness and contrast.
    std::vector<Frame> frames;
    for (int k = 0; k < 160; ++k) {
        const double wb = k < 50 ? 0 : k >= 90 ? 1 : (k - 49) / 41.0;
        frames.push_back(Mix(Picture(1, k * 0.1), Picture(2, -k * 0.1, 0.8, 20), wb));
    }
    const std::vector<Event> made = Scanned(frames);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].kind, EventKind::kDissolve);
    EXPECT_GE(made[0].first_frame, 47);
    EXPECT_LE(made[0].first_frame, 56);
    EXPECT_GE(made[0].last_frame, 84);
    EXPECT_LE(made[0].last_frame, 93);
    // A shot that pans slowly, fast, or jolts a few frames is no dissolve.
    for (const double speed : {0.5, 3.0})
        for (const int jolt : {0, 3, 5}) {
            frames.clear();
            for (int k = 0; k < 120; ++k) frames.push_back(Moving(k, speed, jolt));
            EXPECT_TRUE(Scanned(frames).empty()) << speed << " " << jolt;
        }
}

// A wide scene seen through the frame from `pan` pixels on: fine texture
// (moving with the scene) over a bright band on the left and a dark one on
// the right, so that panning across changes the distribution of the cells
// as a change of picture does.
Frame Scene(int shot, int pan) {
    Frame f = Texture(shot, pan, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int at = x + pan;
            const int lift = at < 110 ? 60 : at < 130 ? 60 - 5 * (at - 110) : -40;
            f[y * kW + x] = static_cast<uint8_t>(std::clamp(f[y * kW + x] + lift, 0, 255));
        }
    return f;
}

// A still shot that pans `step` pixels a frame for `frames` frames from
// frame 40 on (a jolt, a whip pan), then rests.
std::vector<Frame> Panning(int step, int frames) {
    std::vector<Frame> out;
    for (int k = 0; k < 60; ++k) out.push_back(Scene(1, step * std::clamp(k - 39, 0, frames)));
    return out;
}

// Two shots, the second from frame 40 + gap on, blended between; each
// moves `speed` pixels a frame.
std::vector<Frame> Dissolving(int gap, int speed) {
    std::vector<Frame> out;
    for (int k = 0; k < 60; ++k) {
        const double wb = std::clamp((k - 39) / static_cast<double>(gap), 0.0, 1.0);
        out.push_back(Mix(Scene(1, speed * k), Texture(4, -speed * k, 0), wb));
    }
    return out;
}

// Two shots panning 3 pixels a frame each way, blended over frames 40 to 47.
std::vector<Frame> Apart() {
    std::vector<Frame> out;
    for (int k = 0; k < 60; ++k) {
        const double wb = k < 40 ? 0 : k >= 48 ? 1 : (k - 39) / 9.0;
        out.push_back(Mix(Picture(1, k * 3.0), Picture(3, -k * 3.0, 0.5, 90), wb));
    }
    return out;
}

TEST(MotionCheck, MotionIsExplainedByMovesADissolveIsNot) {
    struct Case {
        const char *what;
        std::vector<Frame> frames;
        bool inside_shot;
    };
    const Case cases[] = {
        {"pan of 4 px a frame", Panning(4, 8), true},
        {"jolt of 6 px a frame", Panning(6, 5), true},
        {"whip pan of 10 px a frame", Panning(10, 5), true},
        {"dissolve over 8 frames", Dissolving(8, 0), false},
        {"dissolve over 4 frames", Dissolving(4, 0), false},
        {"dissolve between moving shots", Dissolving(8, 2), false},
        {"dissolve between shots panning apart", Apart(), false},
    };
    for (const Case &c : cases) {
        FrameHistory h;
        for (const Frame &f : c.frames) Add(&h, f);
        MotionCheck check;
        // The span from the last still (or unblended) frame to the first one after.
        const MotionFigures f = check.Measure(h, 39, 48);
        EXPECT_EQ(check.InsideShot(h, 39, 48), c.inside_shot) << c.what << ": " << f.across << " " << f.moved << " " << f.beside << " " << f.coarse;
        if (c.inside_shot) {
            EXPECT_LT(std::min(f.moved, f.coarse), 0.4) << c.what;
        }
        // Asked again (windows share their steps), it says the same.
        const MotionFigures again = check.Measure(h, 39, 48);
        EXPECT_EQ(again.across, f.across) << c.what;
        EXPECT_EQ(again.moved, f.moved) << c.what;
    }
}

TEST(MotionCheck, ClearedItForgetsTheStepsOfTheInputBefore) {
    // The steps are kept by frame number, which starts again at 0 with
    // each input: a check cleared for a new input measures it afresh.
    FrameHistory pan, dissolve;
    for (const Frame &f : Panning(6, 5)) Add(&pan, f);
    for (const Frame &f : Dissolving(8, 0)) Add(&dissolve, f);
    MotionCheck reused, fresh;
    ASSERT_TRUE(reused.InsideShot(pan, 39, 48));
    reused.Clear();
    const MotionFigures again = reused.Measure(dissolve, 39, 48), alone = fresh.Measure(dissolve, 39, 48);
    EXPECT_EQ(again.across, alone.across);
    EXPECT_EQ(again.moved, alone.moved);
    EXPECT_EQ(again.coarse, alone.coarse);
    EXPECT_FALSE(reused.InsideShot(dissolve, 39, 48));
}

TEST(DissolveScanner, ClearedItScansTheNextInputAsAFreshOneWould) {
    // What the scan keeps by frame number is kept no longer than a Clear:
    // frame numbers start again with each input.
    const auto scan = [](DissolveScanner *s, const std::vector<Frame> &frames) {
        FrameHistory h;
        std::vector<Event> made;
        for (std::size_t k = 0; k < frames.size(); ++k) {
            Add(&h, frames[k]);
            s->OnFrame(h, static_cast<int64_t>(k));
            for (const Event &e : s->Decide(h, false, kNever, kNever, DefaultOptions())) made.push_back(e);
        }
        for (const Event &e : s->Decide(h, true, kNever, kNever, DefaultOptions())) made.push_back(e);
        return made;
    };
    const std::vector<std::vector<Frame>> inputs = {Dissolving(8, 2), Apart(), Dissolving(4, 0), Panning(6, 10)};
    for (std::size_t i = 0; i < inputs.size(); ++i)
        for (std::size_t j = 0; j < inputs.size(); ++j) {
            if (i == j) continue;
            DissolveScanner reused, fresh;
            scan(&reused, inputs[i]);
            reused.Clear();
            const std::vector<Event> again = scan(&reused, inputs[j]), alone = scan(&fresh, inputs[j]);
            ASSERT_EQ(again.size(), alone.size()) << i << " then " << j;
            for (std::size_t e = 0; e < alone.size(); ++e) {
                EXPECT_EQ(again[e].kind, alone[e].kind) << i << " then " << j;
                EXPECT_EQ(again[e].first_frame, alone[e].first_frame) << i << " then " << j;
                EXPECT_EQ(again[e].last_frame, alone[e].last_frame) << i << " then " << j;
                EXPECT_EQ(again[e].confidence, alone[e].confidence) << i << " then " << j;
            }
        }
}

TEST(DissolveScanner, PanAcrossTheShotIsNoDissolve) {
    // A pan that changes the cells' distribution as a new picture would,
    // over several frames, passes every test of the scan but the moves.
    // (Moves of whole cells: a fine texture moved by half a cell is not
    // explained by any move.)
    for (const auto &[step, frames] :
         {std::pair{4, 10}, std::pair{4, 12}, std::pair{6, 6}, std::pair{6, 10}, std::pair{10, 5}, std::pair{12, 4}}) {
        const std::vector<Event> made = Scanned(Panning(step, frames));
        EXPECT_TRUE(made.empty()) << step << " px over " << frames << " frames: " << made.size() << " events, first at "
                                  << (made.empty() ? -1 : made[0].frame);
    }
    // The dissolve the same scene makes is still found.
    const std::vector<Event> made = Scanned(Dissolving(8, 0));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].kind, EventKind::kDissolve);
    EXPECT_GE(made[0].frame, 40);
    EXPECT_LE(made[0].frame, 48);
}

TEST(DissolveScanner, DissolveBetweenShotsThatMoveIsOneWindow) {
    // Two pictures, each panning on through the blend (speed_a, speed_b
    // pixels a frame), and pans of one picture with no blend.
    struct Case {
        int speed_a, speed_b, blended;
    };
    for (const Case c : {Case{2, 0, 14}, Case{0, 1, 14}, Case{2, 1, 8}, Case{2, 1, 14}, Case{2, 0, 0}, Case{3, 0, 0},
                         Case{4, 0, 0}}) {
        std::vector<Frame> frames;
        for (int k = 0; k < 140; ++k) {
            const double wb = c.blended == 0 ? 0 : k < 50 ? 0 : k >= 50 + c.blended ? 1 : (k - 49) / (c.blended + 1.0);
            frames.push_back(Mix(Picture(4, c.speed_a * k), Picture(7, -c.speed_b * k, 0.8, 20), wb));
        }
        const std::vector<Event> made = Scanned(frames);
        SCOPED_TRACE(testing::Message() << c.speed_a << " " << c.speed_b << " " << c.blended);
        if (c.blended == 0) {
            EXPECT_TRUE(made.empty());
            continue;
        }
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].kind, EventKind::kDissolve);
        EXPECT_GE(made[0].first_frame, 48);
        EXPECT_LE(made[0].first_frame, 55);
        EXPECT_GE(made[0].last_frame, 45 + c.blended);
        EXPECT_LE(made[0].last_frame, 52 + c.blended);
    }
}

TEST(DissolveScanner, DissolveBesideAShotOfAFewFramesIsOneWindow) {
    // A cut to a shot of `before` frames, which then dissolves over 8
    // frames into a shot of `after` frames, then another cut. A new shot
    // of fewer frames than the steady ones is measured over those it has.
    struct Case {
        int before, after;
    };
    for (const Case c : {Case{2, 40}, Case{3, 40}, Case{40, 2}, Case{2, 2}, Case{40, 3}}) {
        const int cut = 50 - c.before, end = 59 + c.after;  // blended 51..58
        std::vector<Frame> frames;
        for (int k = 0; k < 130; ++k) {
            const double wb = k <= 50 ? 0 : k >= 59 ? 1 : (k - 50) / 9.0;
            frames.push_back(k < cut ? Picture(1, k * 0.2)
                             : k >= end ? Picture(6, k * 0.2)
                                        : Mix(Picture(2, k * 0.2), Picture(3, -k * 0.2, 0.8, 20), wb));
        }
        const std::vector<Event> made = Scanned(frames);
        SCOPED_TRACE(testing::Message() << c.before << " " << c.after);
        const auto dissolve = std::find_if(made.begin(), made.end(), [](const Event &e) {
            return e.kind == EventKind::kDissolve && e.first_frame >= 49 && e.first_frame <= 53;
        });
        if (dissolve == made.end()) {
            ADD_FAILURE() << "no dissolve";
            continue;
        }
        EXPECT_GE(dissolve->last_frame, 56);
        EXPECT_LE(dissolve->last_frame, 60);
        EXPECT_EQ(std::count_if(made.begin(), made.end(),
                                [](const Event &e) { return e.last_frame >= 51 && e.first_frame <= 58; }),
                  1);
    }
}

Event MakeEvent(EventKind kind, int64_t first, int64_t frame, int64_t last, float confidence = 0.5f) {
    Event e;
    e.kind = kind;
    e.first_frame = first;
    e.frame = frame;
    e.last_frame = last;
    e.time_us = frame * 40000;
    e.confidence = confidence;
    e.has_report = true;
    return e;
}

std::vector<int64_t> Frames(const std::vector<EventQueue::Delivery> &out, bool dropped) {
    std::vector<int64_t> frames;
    for (const auto &d : out)
        if (d.dropped == dropped) frames.push_back(d.event.frame);
    return frames;
}

TEST(EventQueue, MergesOneTransitionIntoItsWidestEvent) {
    EventQueue q(DefaultOptions());
    // A cut inside a dissolve decided later: the dissolve absorbs it and
    // keeps the better confidence.
    EXPECT_EQ(q.Add(MakeEvent(EventKind::kCut, 50, 50, 50, 0.9f)).decision, Decision::kBoundary);
    const EventQueue::Added wider = q.Add(MakeEvent(EventKind::kDissolve, 46, 50, 54, 0.2f));
    EXPECT_EQ(wider.decision, Decision::kBoundary);
    EXPECT_EQ(wider.absorbed_frame, 50);
    EXPECT_EQ(wider.absorbed, Decision::kInDissolve);
    // A narrower event touching it is absorbed.
    EXPECT_EQ(q.Add(MakeEvent(EventKind::kCut, 55, 55, 55)).decision, Decision::kInDissolve);
    // A cut into a shot that then fades stays a cut beside the fade.
    EXPECT_EQ(q.Add(MakeEvent(EventKind::kCut, 80, 80, 80)).decision, Decision::kBoundary);
    EXPECT_EQ(q.Add(MakeEvent(EventKind::kFade, 81, 90, 95)).decision, Decision::kBoundary);
    // Flashes never merge with boundaries.
    EXPECT_EQ(q.Add(MakeEvent(EventKind::kFlash, 80, 81, 80)).decision, Decision::kBoundary);
    q.Raise(EventKind::kFade, 90, Report{88, 0.7f, 0, 7});
    const std::vector<EventQueue::Delivery> out = q.Deliver(kNever, 0);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].event.kind, EventKind::kDissolve);
    EXPECT_EQ(out[0].event.confidence, 0.9f);
    EXPECT_EQ(Frames(out, false), (std::vector<int64_t>{50, 80, 81, 90}));
    EXPECT_EQ(out[3].event.confidence, 0.7f);
    EXPECT_EQ(out[3].event.grid_frame, 7);
    // After delivery, an event touching the last boundary is a duplicate.
    EXPECT_EQ(q.Add(MakeEvent(EventKind::kCut, 96, 96, 96)).decision, Decision::kDuplicate);
}

TEST(EventQueue, DeliversInFrameOrderBeforeTheHorizonWithTheMinimumSceneLength) {
    Options o = DefaultOptions();
    o.min_scene_frames = 10;
    EventQueue q(o);
    for (const int64_t f : {5, 30, 12, 35, 38, 52, 60}) q.Add(MakeEvent(EventKind::kCut, f, f, f));
    q.Add(MakeEvent(EventKind::kFlash, 33, 34, 33));
    // A new frame size at 60 is a boundary whatever the minimum.
    Event size = MakeEvent(EventKind::kCut, 60, 60, 60);
    size.has_report = false;
    const std::vector<EventQueue::Delivery> early = q.Deliver(33, 60);
    EXPECT_EQ(Frames(early, false), (std::vector<int64_t>{12, 30}));
    EXPECT_EQ(Frames(early, true), (std::vector<int64_t>{5}));  // 5 frames into the input
    const std::vector<EventQueue::Delivery> rest = q.Deliver(kNever, 60);
    // 35 and 38 fall within 10 frames of 30, the last boundary delivered;
    // the flash is no boundary and does not count; 52 is 22 after 30.
    EXPECT_EQ(Frames(rest, false), (std::vector<int64_t>{34, 52}));
    EXPECT_EQ(Frames(rest, true), (std::vector<int64_t>{35, 38, 60}));
    EventQueue sized(o);
    sized.Add(MakeEvent(EventKind::kCut, 52, 52, 52));
    sized.Add(size);
    EXPECT_EQ(Frames(sized.Deliver(kNever, 60), false), (std::vector<int64_t>{52, 60}));
}

}  // namespace
}  // namespace scd::analysis
