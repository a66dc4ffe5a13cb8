// The scene analysis on generated frames with known transitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "scd.h"
#include "analysis_types.h"
#include "scene_analysis.h"
#include "test_frames.h"

namespace scd::analysis {
namespace {

using namespace test_frames;

// A textured picture that differs from shot to shot, `t` moving it slowly,
// its stored samples scaled by `gain` and lifted by `offset`.
Frame Picture(int shot, double t, double gain = 1, double offset = 0) {
    return test_frames::Lit(test_frames::Picture(shot, t), gain, offset);
}

// Shot 1 for frames [0, at), then `transition` frames, then shot 2 to `total`.
std::vector<Frame> TwoShots(int total, int at, const std::function<std::vector<Frame>(double)> &transition = {}) {
    // The picture time is half the frame number on both sides of the join, so the motion runs on
    // without a jump. `total` includes the transition frames: with at = 40 and a six-frame
    // transition, shot 2 starts at frame 46.
    std::vector<Frame> frames;
    for (int k = 0; k < at; ++k) frames.push_back(Picture(1, k * 0.5));
    if (transition) {
        for (Frame &f : transition(at * 0.5)) frames.push_back(std::move(f));
    }
    while (static_cast<int>(frames.size()) < total) frames.push_back(Picture(2, frames.size() * 0.5));
    return frames;
}

TEST(SceneAnalysis, HardCutKeepsTheDetectorsFrameAndConfidence) {
    const std::vector<Frame> frames = TwoShots(80, 40);
    // What the detector alone reports on the same frames.
    Scd *scd = ScdCreate();
    ScdResult expected{};
    int reports = 0;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        ScdResult r{};
        if (ScdDetect(scd, frames[k].data(), kW, static_cast<int64_t>(k) * 40000, kW, kH, &r)) {
            expected = r;
            ++reports;
        }
    }
    ScdDestroy(scd);
    ASSERT_EQ(reports, 1);

    const Outcome run = Analyse(frames);
    ASSERT_EQ(run.events.size(), 1u);
    const Event &e = run.events[0];
    EXPECT_EQ(e.kind, EventKind::kCut);
    EXPECT_EQ(e.frame, 40);
    EXPECT_EQ(e.time_us, 40 * 40000);
    EXPECT_EQ(e.first_frame, 40);
    EXPECT_EQ(e.last_frame, 40);
    EXPECT_TRUE(e.has_report);
    // Exact float equality: the analysis has to pass the detector's probability on unchanged, not
    // compute it again.
    EXPECT_EQ(e.confidence, expected.Probability);
    EXPECT_EQ(e.grid_frame, expected.FrameNumber);
    EXPECT_EQ(e.duration, 0);
}

TEST(SceneAnalysis, CutThroughOneBlendedFrameStaysACut) {
    const Frame a = Picture(1, 20), b = Picture(2, 20);
    // The lambda ignores its time because `a` and `b` are already made for 40 * 0.5 = 20. Frame 40
    // is the half-and-half blend and frame 41 the first pure one, which gives a boundary at 41, a
    // span from 40 and duration 1.
    const Outcome run = Analyse(TwoShots(80, 40, [&](double) { return std::vector<Frame>{Mix(a, b, 0.5)}; }));
    const std::vector<Event> cuts = Boundaries(run);
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_EQ(cuts[0].kind, EventKind::kCut);
    EXPECT_EQ(cuts[0].frame, 41);
    EXPECT_EQ(cuts[0].duration, 1);
    EXPECT_EQ(cuts[0].first_frame, 40);
}

TEST(SceneAnalysis, FlashFramesAreNotBoundaries) {
    for (const uint8_t level : {uint8_t{255}, uint8_t{0}}) {
        std::vector<Frame> frames;
        for (int k = 0; k < 80; ++k) frames.push_back(k == 40 ? Flat(level) : Picture(1, k * 0.5));
        const Outcome run = Analyse(frames);
        EXPECT_TRUE(Boundaries(run).empty()) << "flash level " << int{level};
    }
}

TEST(SceneAnalysis, FadeThroughBlackIsOneFade) {
    // Fade-out over 6 frames, 4 black frames, fade-in over 6 frames.
    const auto fade = [](double t) {
        std::vector<Frame> f;
        // Frames 40 to 45 have gains 6/7 down to 1/7. Frames 46 to 49 are black, and 50 to 55 are
        // the fade-in.
        for (int i = 1; i <= 6; ++i) f.push_back(Picture(1, t + i * 0.5, 1 - i / 7.0));
        for (int i = 0; i < 4; ++i) f.push_back(Flat(16));
        // The offset makes each sample a blend of the black level and the picture: at i = 1 a
        // sample p becomes 16 * 6/7 + p/7, so the fade-in rises from 16 rather than from 0.
        for (int i = 1; i <= 6; ++i) f.push_back(Picture(2, t + i * 0.5, i / 7.0, 16 * (1 - i / 7.0)));
        return f;
    };
    const Outcome run = Analyse(TwoShots(120, 40, fade));
    const std::vector<Event> b = Boundaries(run);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].kind, EventKind::kFade);
    EXPECT_EQ(b[0].frame, 50);  // first frame after the black ones
    EXPECT_LE(b[0].first_frame, 41);
    EXPECT_GE(b[0].last_frame, 55);
    EXPECT_EQ(b[0].time_us, 50 * 40000);
}

TEST(SceneAnalysis, FadeThroughNoisyBlackIsOneFade) {
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 5);
    const auto fade = [&](double t) {
        std::vector<Frame> f;
        for (int i = 1; i <= 8; ++i) f.push_back(Picture(1, t + i * 0.5, 1 - i / 9.0));
        for (int i = 0; i < 6; ++i) {
            Frame black = Flat(16);
            // The clamp at 0 comes before the cast, because a negative value would wrap to a
            // bright sample: -3 would become 253. The top has no clamp, as 255 lies more than 47
            // standard deviations above 16.
            for (uint8_t &v : black) v = static_cast<uint8_t>(std::lround(std::fmax(0, 16 + noise(rng))));
            f.push_back(std::move(black));
        }
        return f;
    };
    const std::vector<Event> b = Boundaries(Analyse(TwoShots(120, 40, fade)));
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].kind, EventKind::kFade);
    // Eight fading frames and six black ones from 40 on end at 53. Shot 2 then starts at full
    // strength, yet the result has to be one fade, not a fade and a cut.
    EXPECT_EQ(b[0].frame, 54);
}

TEST(SceneAnalysis, CutsToAFlatShotAndBackAreBothKept) {
    // A hard cut to 30 frames of a flat grey picture, and a hard cut out.
    std::vector<Frame> frames;
    // The grey run covers frames 40 to 69. Neither end has a ramp, so the run must come out as a
    // shot between two cuts, not as a flash or as the flat middle of a fade.
    for (int k = 0; k < 120; ++k) frames.push_back(k < 40 ? Picture(1, k * 0.5) : k < 70 ? Flat(128) : Picture(2, k * 0.5));
    const std::vector<Event> b = Boundaries(Analyse(frames));
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].kind, EventKind::kCut);
    EXPECT_EQ(b[0].frame, 40);
    EXPECT_EQ(b[1].kind, EventKind::kCut);
    EXPECT_EQ(b[1].frame, 70);
}

TEST(SceneAnalysis, SlowFadeNobodyReportedIsStillFound) {
    const auto fade = [](double t) {
        std::vector<Frame> f;
        // Time stands still at `t`, so only the gain changes, by 1/41 a frame from 40/41 to 1/41.
        // The ramp covers frames 40 to 79 and the black 80 to 82, and the boundary is the picture
        // at 83.
        for (int i = 1; i <= 40; ++i) f.push_back(Picture(1, t, 1 - i / 41.0, 0));
        for (int i = 0; i < 3; ++i) f.push_back(Flat(0));
        f.push_back(Picture(2, t));
        return f;
    };
    const Outcome run = Analyse(TwoShots(140, 40, fade));
    const std::vector<Event> b = Boundaries(run);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].kind, EventKind::kFade);
    EXPECT_EQ(b[0].frame, 83);
}

TEST(SceneAnalysis, DissolveIsOneEventInsideItsSpan) {
    for (const int length : {3, 6, 12}) {
        // For length 3 the blend weights are 1/4, 1/2 and 3/4 at frames 40 to 42, and frame 43 is
        // the first pure one. The bounds below accept 40 to 43; the kind of the event is left
        // open.
        const auto dissolve = [length](double t) {
            std::vector<Frame> f;
            for (int i = 1; i <= length; ++i)
                f.push_back(Mix(Picture(1, t + i * 0.5), Picture(2, t + i * 0.5), i / (length + 1.0)));
            return f;
        };
        const Outcome run = Analyse(TwoShots(120, 40, dissolve));
        const std::vector<Event> b = Boundaries(run);
        ASSERT_EQ(b.size(), 1u) << "dissolve of " << length;
        EXPECT_GE(b[0].frame, 40) << length;
        EXPECT_LE(b[0].frame, 40 + length) << length;
    }
}

// The picture of shot 1 turned half a turn: the same cell means in
// another place, so the same brightness, contrast and distribution.
Frame Turned(const Frame &f) { return Frame(f.rbegin(), f.rend()); }

TEST(SceneAnalysis, LongDissolveBetweenPicturesOfOneBrightnessIsOneEvent) {
    for (const int length : {16, 24, 40, 60}) {
        const int at = 70, total = at + length + 70;
        std::vector<Frame> frames;
        for (int k = 0; k < total; ++k) {
            // Weight of the second picture. For length 16 it is 1/17 at frame 70, 16/17 at 85 and
            // 1 from 86 on.
            const double wb = k < at ? 0 : k >= at + length ? 1 : (k - at + 1) / (length + 1.0);
            frames.push_back(Mix(Picture(1, k * 0.1), Turned(Picture(1, 40 - k * 0.1)), wb));
        }
        const std::vector<Event> b = Boundaries(Analyse(frames));
        ASSERT_EQ(b.size(), 1u) << "dissolve of " << length;
        EXPECT_EQ(b[0].kind, EventKind::kDissolve) << length;
        EXPECT_GE(b[0].frame, at) << length;
        EXPECT_LE(b[0].frame, at + length) << length;
        // Its span covers the blended frames, give or take the faintest.
        EXPECT_LE(b[0].first_frame, at + length / 8 + 1) << length;
        // For length 16 the span may start at 67 to 73 and end at 82 to 89, around the blended
        // frames 70 to 85. The slack inside the span grows with the length, as a longer dissolve
        // has more faint frames.
        EXPECT_GE(b[0].first_frame, at - 3) << length;
        EXPECT_GE(b[0].last_frame, at + length - 1 - length / 8 - 1) << length;
        EXPECT_LE(b[0].last_frame, at + length + 3) << length;
    }
}

// Shots panning fast (`speed` pixels a frame): a blend fit on the grid
// cannot tell a dissolve between them from their motion.
std::vector<Frame> PanningShots(int total, int at, int length, double speed) {
    std::vector<Frame> frames;
    for (int k = 0; k < total; ++k) {
        const Frame a = Picture(1, k * speed), b = Picture(4, -k * speed, 0.5, 90);
        // The blend covers frames `at` to at + length - 1: for at = 60 and length 4 the weights
        // are 0.2, 0.4, 0.6 and 0.8, then 1 from frame 64. With `at` not below `total` the weight
        // stays 0 and only the first shot is seen.
        const double wb = k < at ? 0 : k >= at + length ? 1 : (k - at + 1) / (length + 1.0);
        frames.push_back(Mix(a, b, wb));
    }
    return frames;
}

std::vector<int64_t> ReportedFrames(const std::vector<Frame> &frames) {
    Options raw;
    raw.raw_reports = true;
    std::vector<int64_t> out;
    for (const Event &e : Analyse(frames, raw).events) out.push_back(e.frame);
    return out;
}

TEST(SceneAnalysis, DissolveBetweenPanningShotsIsFoundWithoutAReport) {
    for (const int length : {4, 8, 12}) {
        const std::vector<Frame> frames = PanningShots(140, 60, length, 6);
        // Checks the premise: a report between 58 and 62 + length would give the analysis a hint,
        // and the test would no longer show that it finds the dissolve by itself. Reports further
        // away are allowed.
        for (int64_t f : ReportedFrames(frames))
            EXPECT_TRUE(f < 58 || f > 60 + length + 2) << "the detector reported frame " << f << " of a dissolve of " << length;
        const std::vector<Event> b = Boundaries(Analyse(frames));
        ASSERT_EQ(b.size(), 1u) << "dissolve of " << length;
        EXPECT_EQ(b[0].kind, EventKind::kDissolve);
        EXPECT_GE(b[0].frame, 60) << length;
        EXPECT_LE(b[0].frame, 60 + length) << length;
        EXPECT_FALSE(b[0].has_report);
    }
    // The same shots panning without a transition between them.
    EXPECT_TRUE(Boundaries(Analyse(PanningShots(140, 200, 0, 6))).empty());
}

TEST(SceneAnalysis, CutIntoAShotThatFadesOutStaysACut) {
    // A cut at 40 into a shot that at once fades to black, 10 % a frame for
    // 30 frames, 6 black frames, then a cut through one blended frame (76)
    // into a new shot (77).
    std::vector<Frame> frames;
    for (int k = 0; k < 40; ++k) frames.push_back(Picture(1, k * 0.5));
    for (int i = 0; i < 30; ++i) frames.push_back(Picture(2, 20, std::pow(0.9, i), 0));
    for (int i = 0; i < 6; ++i) frames.push_back(Flat(0));
    frames.push_back(Mix(Flat(0), Picture(3, 0), 0.5));
    while (frames.size() < 130) frames.push_back(Picture(3, 0));
    std::vector<int64_t> at;
    for (const Event &e : Boundaries(Analyse(frames))) at.push_back(e.frame);
    // Comparing the whole list also fails on an extra boundary, such as one at the start of the
    // black run. The second entry is 77, not 76, because the blended frame counts as lying between
    // the shots.
    EXPECT_EQ(at, (std::vector<int64_t>{40, 77}));
}

TEST(SceneAnalysis, ShotsThatOnlyChangeLightOrNoiseHaveNoBoundary) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 6);
    std::vector<Frame> frames;
    const Frame still = Picture(3, 0);
    for (int k = 0; k < 200; ++k) {
        // Sensor noise on a still picture, a sudden exposure step at 60 and a
        // slow swing of brightness and contrast after it.
        const double gain = k < 60 ? 1.0 : 0.7 + 0.2 * std::sin(k * 0.05);
        // At frame 60 the gain drops from 1 to about 0.73 while the offset rises from 0 to 30. One
        // swing takes about 126 frames, so the 140 frames left take the gain to both ends, 0.5 and
        // 0.9.
        const double offset = k < 60 ? 0 : 30;
        Frame f(still.size());
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, still[i] * gain + offset + noise(rng)))));
        frames.push_back(std::move(f));
    }
    Options raw;
    raw.raw_reports = true;
    EXPECT_FALSE(Analyse(frames, raw).events.empty()) << "the clip should make the detector report";
    EXPECT_TRUE(Boundaries(Analyse(frames)).empty());
}

TEST(SceneAnalysis, RawReportsAreExactlyTheDetectorsReports) {
    // Uniform planes 100 then 200 from frame 30: the detector's worked example.
    std::vector<Frame> frames;
    for (int k = 0; k < 60; ++k) frames.push_back(Flat(k < 30 ? 100 : 200));
    Options raw;
    raw.raw_reports = true;
    const Outcome run = Analyse(frames, raw);
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].kind, EventKind::kCut);
    EXPECT_EQ(run.events[0].frame, 30);
    EXPECT_EQ(run.events[0].grid_frame, 30);
    // The value is (0.1 + ln 100) / 4.6, from a score of 100. It exceeds 1 because Probability is
    // not clamped.
    EXPECT_FLOAT_EQ(run.events[0].confidence, 1.0228630f);
}

TEST(SceneAnalysis, MinimumConfidenceAndSceneLength) {
    // Cuts at 40 and 50.
    std::vector<Frame> frames;
    for (int k = 0; k < 100; ++k) frames.push_back(Picture(k < 40 ? 1 : k < 50 ? 2 : 3, k * 0.5));
    Options options = DefaultOptions();
    const std::vector<Event> all = Boundaries(Analyse(frames, options));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].frame, 40);
    EXPECT_EQ(all[1].frame, 50);

    // The shot from 40 to 49 has 10 frames, one fewer than the limit. The boundary that closes it
    // goes and the one that opens it stays.
    options.min_scene_frames = 11;
    std::vector<Event> kept = Boundaries(Analyse(frames, options));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].frame, 40);

    options = DefaultOptions();
    // The first shot lasts 40 frames and now falls short, so the cut at 40 goes. The cut at 50
    // stays because length is measured from the last boundary kept, here the start of the input:
    // 50 frames, not 10.
    options.min_scene_us = 41 * 40000;
    kept = Boundaries(Analyse(frames, options));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].frame, 50);

    options = DefaultOptions();
    options.min_confidence = std::max(all[0].confidence, all[1].confidence) + 0.01f;
    EXPECT_TRUE(Boundaries(Analyse(frames, options)).empty());
}

// The detector restarts its warm-up when the geometry changes instead of comparing the frames, so
// the analysis has to add this boundary itself, without a report.
TEST(SceneAnalysis, NewFrameSizeIsABoundary) {
    Analyzer analyzer;
    std::vector<Event> events;
    const Frame big = Picture(1, 0);
    const Frame small(80 * 45, 90);
    for (int k = 0; k < 40; ++k) analyzer.Push(big.data(), kW, k * 40000, kW, kH, &events);
    for (int k = 40; k < 60; ++k) analyzer.Push(small.data(), 80, k * 40000, 80, 45, &events);
    analyzer.Finish(&events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::kCut);
    EXPECT_EQ(events[0].frame, 40);
    EXPECT_FALSE(events[0].has_report);
}

TEST(SceneAnalysis, StatsHaveOneRowPerFrameAndTellWhatWasDecided) {
    const Outcome run = Analyse(TwoShots(80, 40));
    ASSERT_EQ(run.stats.size(), 80u);
    for (std::size_t k = 0; k < run.stats.size(); ++k) EXPECT_EQ(run.stats[k].frame, static_cast<int64_t>(k));
    // The detector reports this cut at call 47 (47 - 7 + 0 = 40), but the row that carries the
    // report is that of the cut's first frame.
    EXPECT_TRUE(run.stats[40].report);
    EXPECT_STREQ(run.stats[40].decision, "boundary");
    EXPECT_STREQ(run.stats[40].event, "cut");
    EXPECT_GT(run.stats[40].change, run.stats[39].change);
}

TEST(SceneAnalysis, FinishStartsANewInput) {
    const std::vector<Frame> frames = TwoShots(80, 40);
    Analyzer analyzer;
    // The second round reuses the analyzer with times from 0 again. If Finish left the frame count
    // running, its cut would come out at 120 instead of 40.
    for (int round = 0; round < 2; ++round) {
        std::vector<Event> events;
        for (std::size_t k = 0; k < frames.size(); ++k)
            analyzer.Push(frames[k].data(), kW, static_cast<int64_t>(k) * 40000, kW, kH, &events);
        analyzer.Finish(&events);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].frame, 40);
        EXPECT_EQ(analyzer.frames(), 0);
    }
}

// A new frame size decides what the old size still held back (here a
// dissolve) before it starts a shot of its own.
TEST(SceneAnalysis, NewFrameSizeAfterADissolve) {
    std::vector<Frame> frames = TwoShots(90, 40, [](double t) {
        std::vector<Frame> f;
        for (int i = 1; i <= 6; ++i) f.push_back(Mix(Picture(1, t), Picture(2, t), i / 7.0));
        return f;
    });
    // Frames 90 to 119 are full pictures of shot 3 but are pushed as kH / 2 rows, so only their
    // top half is read. Picture and size change together and must give one boundary, not two.
    for (int k = 0; k < 30; ++k) frames.push_back(Picture(3, k));  // then a size change
    Analyzer analyzer;
    std::vector<Event> events;
    for (std::size_t k = 0; k < frames.size(); ++k)
        analyzer.Push(frames[k].data(), kW, static_cast<int64_t>(k) * 40000, kW, k < 90 ? kH : kH / 2, &events);
    analyzer.Finish(&events);
    ASSERT_EQ(events.size(), 2u);  // the dissolve, the new size
    EXPECT_EQ(events[0].kind, EventKind::kDissolve);
    EXPECT_LT(events[0].frame, 90);
    EXPECT_EQ(events[1].kind, EventKind::kCut);
    EXPECT_EQ(events[1].frame, 90);
}

TEST(Scenes, FromEventsNeverEndBeforeTheyStart) {
    std::vector<Event> events(2);
    events[0].frame = 10;
    events[0].time_us = 400000;
    events[1].frame = 20;
    events[1].time_us = 100000;  // times restarted
    Event flash;
    flash.kind = EventKind::kFlash;
    flash.frame = 15;
    events.insert(events.begin() + 1, flash);
    // Taken as they stand, the times would make the middle scene run from 400000 to 100000. The
    // flash at 15 opens no scene, so the frame ranges are 0 to 9, 10 to 19 and 20 to 29.
    const std::vector<Scene> scenes = ScenesFromEvents(events, 30, 0, 500000);
    ASSERT_EQ(scenes.size(), 3u);
    EXPECT_EQ(scenes[0].last_frame, 9);
    EXPECT_EQ(scenes[1].first_frame, 10);
    EXPECT_EQ(scenes[1].last_frame, 19);
    for (const Scene &s : scenes) EXPECT_GE(s.end_us, s.start_us);
    EXPECT_EQ(scenes[2].frames(), 10);
}

// Each scene carries the boundary that opens it, with that boundary's
// frames (the exports draw dissolves and fades from them); a flash inside
// a scene does not replace it.
TEST(Scenes, FromEventsCarryTheOpeningTransition) {
    std::vector<Event> events(3);
    events[0].kind = EventKind::kDissolve;
    events[0].frame = 10;
    events[0].first_frame = 7;
    events[0].last_frame = 13;
    events[1].kind = EventKind::kFlash;
    events[1].frame = 15;
    events[1].first_frame = events[1].last_frame = 14;
    events[2].kind = EventKind::kFade;
    events[2].frame = 20;
    events[2].first_frame = 16;
    events[2].last_frame = 21;
    const std::vector<Scene> scenes = ScenesFromEvents(events, 30, 0, 500000);
    ASSERT_EQ(scenes.size(), 3u);
    EXPECT_EQ(scenes[0].transition, "");
    EXPECT_EQ(scenes[1].transition, "dissolve");
    EXPECT_EQ(scenes[1].transition_first, 7);
    EXPECT_EQ(scenes[1].transition_last, 13);
    EXPECT_EQ(scenes[2].transition, "fade");
    EXPECT_EQ(scenes[2].transition_first, 16);
    EXPECT_EQ(scenes[2].transition_last, 21);
}

}  // namespace
}  // namespace scd::analysis

namespace scd::analysis {
namespace {

// Shot 1 to frame 40, a first transition into shot 2, `gap` frames of shot 2,
// a second transition into shot 3; the frames where the new shots start.
struct TwoTransitions {
    std::vector<Frame> frames;
    int64_t first = 0, second = 0;
};

// `kind`: 0 a hard cut, 1 a cut through one blended frame, n >= 2 a
// dissolve of n frames (its middle frame is the boundary).
TwoTransitions ShortShot(int into, int gap, int out_of) {
    TwoTransitions t;
    std::vector<Frame> &f = t.frames;
    const auto join = [&](int shot_from, int shot_to, int kind) {
        // Taken before the loop, while f.size() is still the join's first frame. A single blended
        // frame needs its own case, since 1 / 2 is 0 and the boundary is the frame after it. For
        // six blended frames from 40 the boundary is 43, where the weight is 4/7.
        int64_t boundary = static_cast<int64_t>(f.size()) + (kind == 1 ? 1 : kind / 2);
        for (int i = 1; i <= kind; ++i) {
            const double at = f.size() * 0.5;
            f.push_back(Mix(Picture(shot_from, at), Picture(shot_to, at), i / (kind + 1.0)));
        }
        return boundary;
    };
    // ShortShot(6, 3, 0) gives shot 1 at 0 to 39, the dissolve at 40 to 45, shot 2 at 46 to 48 and
    // shot 3 from 49, with first = 43 and second = 49.
    for (int k = 0; k < 40; ++k) f.push_back(Picture(1, k * 0.5));
    t.first = join(1, 2, into);
    for (int i = 0; i < gap; ++i) f.push_back(Picture(2, f.size() * 0.5));
    t.second = join(2, 3, out_of);
    while (f.size() < 130) f.push_back(Picture(3, f.size() * 0.5));
    return t;
}

TEST(SceneAnalysis, ShortShotBetweenTwoTransitionsKeepsBothBoundaries) {
    for (const int gap : {2, 3, 4, 6, 10}) {
        for (const auto &[into, out_of] : std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {6, 0},
                                                                           {0, 6}, {10, 0}, {4, 4}}) {
            const TwoTransitions t = ShortShot(into, gap, out_of);
            const std::vector<Event> b = Boundaries(Analyse(t.frames));
            std::string got;
            for (const Event &e : b) got += " " + std::string(KindName(e.kind)) + "@" + std::to_string(e.frame);
            EXPECT_EQ(b.size(), 2u) << "into " << into << ", " << gap << " frames, out of " << out_of << " (at "
                                    << t.first << ", " << t.second << "):" << got;
            // EXPECT_EQ does not stop the test, so this keeps b[0] and b[1] in range while the
            // remaining combinations still run.
            if (b.size() != 2u) continue;
            // A dissolve's boundary may lie anywhere inside it.
            EXPECT_NEAR(b[0].frame, t.first, into / 2) << into << " " << gap << " " << out_of;
            // Integer halves leave no tolerance for kinds 0 and 1, so cuts must be exact; a
            // dissolve of six may be 3 frames off.
            EXPECT_NEAR(b[1].frame, t.second, out_of / 2) << into << " " << gap << " " << out_of;
        }
    }
}

TEST(SceneAnalysis, CutOutOfABlackLeaderIsABoundary) {
    for (const int leader : {2, 5, 12}) {
        std::vector<Frame> frames;
        // The picture follows the black at full strength, with no ramp, so the event is a cut and
        // not a fade, and its frame equals the length of the leader.
        for (int k = 0; k < 100; ++k) frames.push_back(k < leader ? Flat(16) : Picture(1, k * 0.5));
        const std::vector<Event> b = Boundaries(Analyse(frames));
        ASSERT_EQ(b.size(), 1u) << leader;
        EXPECT_EQ(b[0].kind, EventKind::kCut);
        EXPECT_EQ(b[0].frame, leader);
    }
}

}  // namespace
}  // namespace scd::analysis

namespace scd::analysis {
namespace {

TEST(SceneAnalysis, FlashesOfOneToThreeFramesAtAnyStrengthAreFlashes) {
    // Each flash: how far each of its frames goes towards the flash level.
    const std::vector<std::vector<double>> flashes = {
        {1}, {0.6}, {1, 1}, {1, 0.5}, {0.7, 0.35}, {1, 1, 1}, {1, 0.6, 0.3}, {0.5, 0.5, 0.5},
    };
    for (const uint8_t level : {uint8_t{255}, uint8_t{0}}) {
        for (const std::vector<double> &flash : flashes) {
            std::vector<Frame> frames;
            for (int k = 0; k < 100; ++k) {
                const Frame f = Picture(1, k * 0.5);
                const int i = k - 40;
                // The picture keeps moving under the flash. For {1, 0.5} frame 40 is wholly at the
                // flash level, frame 41 is halfway there and frame 42 is plain again.
                frames.push_back(i >= 0 && i < static_cast<int>(flash.size()) ? Mix(f, Flat(level), flash[i]) : f);
            }
            const Outcome run = Analyse(frames);
            std::string what = "level " + std::to_string(level) + ", strengths";
            for (double s : flash) what += " " + std::to_string(s).substr(0, 4);
            std::string got;
            for (const Event &e : run.events) got += " " + std::string(KindName(e.kind)) + "@" + std::to_string(e.frame);
            EXPECT_TRUE(Boundaries(run).empty()) << what << ":" << got;
            // An empty list of boundaries would also come from an analysis that missed the flash,
            // so a flash event is required as well. The longest flash ends at 42; the event's
            // frame may lie up to two frames later.
            const bool told = std::any_of(run.events.begin(), run.events.end(), [](const Event &e) {
                return e.kind == EventKind::kFlash && e.first_frame >= 40 && e.frame <= 44;
            });
            EXPECT_TRUE(told) << what << ":" << got;
        }
    }
}

}  // namespace
}  // namespace scd::analysis

namespace scd::analysis {
namespace {

// How many frames after an event's frame it came out, and after a stats
// row's frame that row, at worst.
struct Delays {
    int64_t events = 0, rows = 0;
};
Delays MaxDelays(const std::vector<Frame> &frames) {
    Analyzer analyzer;
    Delays d;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        // Both lists are new for each push, so what they hold came out at frame k, and k minus its
        // own frame is the wait: a cut at 40 delivered by push 47 counts 7. Finish is not called,
        // so what is still held at the end is not measured.
        std::vector<Event> events;
        std::vector<FrameStats> stats;
        analyzer.Push(frames[k].data(), kW, static_cast<int64_t>(k) * 40000, kW, kH, &events, &stats);
        for (const Event &e : events) d.events = std::max<int64_t>(d.events, static_cast<int64_t>(k) - e.frame);
        for (const FrameStats &s : stats) d.rows = std::max<int64_t>(d.rows, static_cast<int64_t>(k) - s.frame);
    }
    return d;
}

TEST(SceneAnalysis, LongFlatRunsAreShotsOfTheirOwnAndHoldNothingBack) {
    // A slow fade out into 400 black frames and a fade in; a cut to 400 grey
    // frames and a cut out.
    std::vector<Frame> faded, cut;
    for (int k = 0; k < 40; ++k) faded.push_back(Picture(1, k * 0.5));
    // The ramp covers frames 40 to 69, the black 70 to 469 and the fade-in 470 to 479, so the
    // second boundary is expected on the first frame that is no longer black.
    for (int i = 1; i <= 30; ++i) faded.push_back(Picture(1, 20, 1 - i / 31.0));
    for (int i = 0; i < 400; ++i) faded.push_back(Flat(0));
    for (int i = 1; i <= 10; ++i) faded.push_back(Picture(2, 0, i / 11.0));
    for (int k = 0; k < 60; ++k) faded.push_back(Picture(2, k * 0.5));
    for (int k = 0; k < 40; ++k) cut.push_back(Picture(1, k * 0.5));
    for (int i = 0; i < 400; ++i) cut.push_back(Flat(128));
    for (int k = 0; k < 60; ++k) cut.push_back(Picture(2, k * 0.5));
    std::vector<int64_t> at;
    std::vector<EventKind> kinds;
    for (const Event &e : Boundaries(Analyse(faded))) {
        at.push_back(e.frame);
        kinds.push_back(e.kind);
    }
    // The long black run gives a boundary at each end, where the short runs in the fade tests
    // above give one for the whole fade.
    ASSERT_EQ(at.size(), 2u);
    EXPECT_NEAR(at[0], 70, 3);  // the faintest frames of the fade are uniform
    EXPECT_EQ(at[1], 470);
    EXPECT_EQ(kinds, (std::vector<EventKind>{EventKind::kFade, EventKind::kFade}));
    at.clear();
    for (const Event &e : Boundaries(Analyse(cut))) at.push_back(e.frame);
    EXPECT_EQ(at, (std::vector<int64_t>{40, 440}));
    for (const auto *frames : {&faded, &cut}) {
        const Delays d = MaxDelays(*frames);
        EXPECT_LE(d.events, kMaxDeliveryDelay);
        EXPECT_LE(d.rows, kMaxDeliveryDelay);
    }
}

TEST(SceneAnalysis, DeliveryDelayStaysWithinItsBound) {
    // The longest waits: reports around a fade with the longest ramps and a
    // long black run, a report the fade holds back, dissolves the scan
    // follows in a chain, cuts beside them.
    std::vector<Frame> f;
    const auto shot = [&](int s, int n) {
        for (int k = 0; k < n; ++k) f.push_back(Picture(s, k * 0.5));
    };
    shot(1, 40);
    for (int i = 1; i <= 64; ++i) f.push_back(Picture(1, 20, 1 - i / 65.0));
    for (int i = 0; i < 99; ++i) f.push_back(Flat(0));
    for (int i = 1; i <= 64; ++i) f.push_back(Picture(2, 0, i / 65.0));
    shot(2, 10);
    for (int s = 3; s < 9; ++s) {
        const int n = static_cast<int>(f.size());
        // Both pictures stand still at the time of the dissolve's first frame. The weight i / 31.0
        // stays below 1 only while kMaxDissolveFrames is at most 30, so the divisor has to follow
        // that constant.
        for (int i = 1; i <= kMaxDissolveFrames; ++i) f.push_back(Mix(Picture(s - 1, n * 0.5), Picture(s, n * 0.5), i / 31.0));
        shot(s, 3);
    }
    // Shot 9 follows the last three frames of shot 8 with a hard cut. Its 60 frames give waiting
    // events time to come out, since MaxDelays does not call Finish.
    shot(9, 60);
    const Delays d = MaxDelays(f);
    EXPECT_LE(d.events, kMaxDeliveryDelay);
    EXPECT_LE(d.rows, kMaxDeliveryDelay);
}

}  // namespace
}  // namespace scd::analysis
