// The analysis' C interface: the same events and rows as the C++ API on the
// same frames, its one options check, and its status codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "scd_analysis.h"
#include "scene_analysis.h"

namespace {

// Generates one deterministic clip and drives the C interface with it, frame by frame. The first
// test pushes the clip through a C handle and a C++ Analyzer in step, gathers what each call
// yields, and compares the two collected lists field by field. The others cover the options check,
// refused frames, reset and version numbers. A handle goes through create, push, finish or reset,
// then destroy, and its events and rows are read after those calls.
constexpr int kW = 96, kH = 64;

using Frame = std::vector<uint8_t>;

// Three moving textured shots cut at 40 and 80, a bright frame at 60, and a
// new frame size from 100.
Frame MakeFrame(int k, int *height) {
    *height = k < 100 ? kH : kH / 2;
    // Each shot has its own spatial frequencies and phase, so the texture changes at 40 and 80,
    // while x + k slides it one pixel a frame within a shot.
    const int shot = k < 40 ? 0 : k < 80 ? 1 : 2;
    Frame f(static_cast<std::size_t>(kW) * *height);
    for (int y = 0; y < *height; ++y)
        for (int x = 0; x < kW; ++x) {
            // Stays within 68 to 188. The 90 added at frame 60 can lift it to 278, which is why it
            // is clamped before the cast to 8 bits.
            double v = 128 + 60 * std::sin((x + k) * (0.07 + 0.05 * shot) + shot) * std::cos(y * (0.09 + 0.03 * shot));
            if (k == 60) v += 90;
            f[static_cast<std::size_t>(y) * kW + x] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v))));
        }
    return f;
}

// Leaves 30 frames, 100 to 129, at the halved height.
constexpr int kFrames = 130;

TEST(AnalysisCInterface, SameEventsAndRowsAsTheCppApi) {
    scd::analysis::Analyzer cpp;
    std::vector<scd::analysis::Event> cpp_events;
    std::vector<scd::analysis::FrameStats> cpp_rows;
    ScdAnalysisOptions options;
    ScdAnalysisDefaultOptions(&options);
    // Rows have to be asked for: with the default options the C side returns none, as the
    // bad-frames test expects.
    options.stats = 1;
    ScdAnalysis *c = nullptr;
    ASSERT_EQ(ScdAnalysisCreate(&options, &c), SCD_ANALYSIS_OK);
    std::vector<ScdAnalysisEvent> c_events;
    std::vector<ScdAnalysisFrameStats> c_rows;
    // Appends copies of what the last call produced. Run after every push and after finish, it
    // matches the C++ lists only if each view holds that call's items alone; a cumulative view
    // would give duplicates.
    const auto collect = [&] {
        const ScdAnalysisEvent *e;
        const size_t n = ScdAnalysisEvents(c, &e);
        c_events.insert(c_events.end(), e, e + n);
        const ScdAnalysisFrameStats *r;
        const size_t m = ScdAnalysisStats(c, &r);
        c_rows.insert(c_rows.end(), r, r + m);
    };
    for (int k = 0; k < kFrames; ++k) {
        int h;
        const Frame f = MakeFrame(k, &h);
        // Both sides get the same pixels, row stride, size and time; 40000 microseconds a frame is
        // 25 frames a second.
        cpp.Push(f.data(), kW, k * 40000, kW, h, &cpp_events, &cpp_rows);
        ASSERT_EQ(ScdAnalysisPush(c, f.data(), kW, k * 40000, kW, h), SCD_ANALYSIS_OK);
        collect();
        // The count runs on through the size change at frame 100.
        EXPECT_EQ(ScdAnalysisFrames(c), k + 1);
    }
    cpp.Finish(&cpp_events, &cpp_rows);
    ASSERT_EQ(ScdAnalysisFinish(c), SCD_ANALYSIS_OK);
    collect();
    EXPECT_EQ(ScdAnalysisFrames(c), 0);  // finish starts a new input

    // Keeps the comparison below from passing on two empty or nearly empty lists.
    ASSERT_GE(cpp_events.size(), 4u);  // two cuts, the flash, the new size
    ASSERT_EQ(c_events.size(), cpp_events.size());
    for (std::size_t i = 0; i < c_events.size(); ++i) {
        const auto &a = c_events[i];
        const auto &b = cpp_events[i];
        EXPECT_STREQ(ScdAnalysisKindName(a.kind), scd::analysis::KindName(b.kind)) << i;
        EXPECT_EQ(a.frame, b.frame) << i;
        EXPECT_EQ(a.time_us, b.time_us) << i;
        EXPECT_EQ(a.first_frame, b.first_frame) << i;
        EXPECT_EQ(a.last_frame, b.last_frame) << i;
        // Compared without tolerance: the C struct must carry the very value the C++ event has.
        EXPECT_EQ(a.confidence, b.confidence) << i;
        EXPECT_EQ(a.has_report != 0, b.has_report) << i;
        // Without a report the C event must hold 0 here and in grid_frame, whatever the C++ fields
        // contain.
        EXPECT_EQ(a.duration, b.has_report ? b.duration : 0) << i;
        EXPECT_EQ(a.grid_frame, b.has_report ? b.grid_frame : 0) << i;
    }
    // One row a frame, 130 in all, counting those that only arrive with finish.
    ASSERT_EQ(c_rows.size(), static_cast<std::size_t>(kFrames));
    ASSERT_EQ(c_rows.size(), cpp_rows.size());
    for (std::size_t i = 0; i < c_rows.size(); ++i) {
        EXPECT_EQ(c_rows[i].frame, cpp_rows[i].frame);
        EXPECT_EQ(c_rows[i].mean, cpp_rows[i].mean);
        EXPECT_EQ(c_rows[i].change, cpp_rows[i].change);
        EXPECT_EQ(c_rows[i].distribution_change, cpp_rows[i].distribution_change);
        EXPECT_EQ(c_rows[i].report != 0, cpp_rows[i].report);
        EXPECT_STREQ(c_rows[i].decision, cpp_rows[i].decision);
        EXPECT_STREQ(c_rows[i].event, cpp_rows[i].event);
    }
    ScdAnalysisDestroy(c);
}

TEST(AnalysisCInterface, TheCheckNamesTheFirstBadFieldAndItsBounds) {
    const struct {
        void (*set)(ScdAnalysisOptions *);
        int32_t field;
        const char *message;
    } cases[] = {
        {[](ScdAnalysisOptions *o) { o->min_confidence = std::numeric_limits<float>::quiet_NaN(); },
         SCD_ANALYSIS_MIN_CONFIDENCE, "min_confidence must be a finite number (got nan)"},
        {[](ScdAnalysisOptions *o) { o->min_confidence = -std::numeric_limits<float>::quiet_NaN(); },
         SCD_ANALYSIS_MIN_CONFIDENCE, "min_confidence must be a finite number (got nan)"},
        {[](ScdAnalysisOptions *o) { o->min_confidence = -std::numeric_limits<float>::infinity(); },
         SCD_ANALYSIS_MIN_CONFIDENCE, "min_confidence must be a finite number (got -inf)"},
        {[](ScdAnalysisOptions *o) { o->min_scene_frames = -1; }, SCD_ANALYSIS_MIN_SCENE_FRAMES,
         "min_scene_frames must be 0 or more (got -1)"},
        {[](ScdAnalysisOptions *o) { o->min_scene_us = std::numeric_limits<int64_t>::min(); }, SCD_ANALYSIS_MIN_SCENE_US,
         "min_scene_us must be 0 or more (got -9223372036854775808)"},
        {[](ScdAnalysisOptions *o) { o->flash_check = 2; }, SCD_ANALYSIS_FLASH_CHECK, "flash_check must be 0 or 1 (got 2)"},
        {[](ScdAnalysisOptions *o) { o->raw_reports = -1; }, SCD_ANALYSIS_RAW_REPORTS,
         "raw_reports must be 0 or 1 (got -1)"},
        {[](ScdAnalysisOptions *o) { o->stats = 7; }, SCD_ANALYSIS_STATS, "stats must be 0 or 1 (got 7)"},
        // Two bad fields: the first in the struct's order is named.
        {[](ScdAnalysisOptions *o) {
             // Written in the opposite order to the one expected in the message, so the order of
             // assignment can't decide the result.
             o->min_scene_us = -5;
             o->min_scene_frames = -6;
         },
         SCD_ANALYSIS_MIN_SCENE_FRAMES, "min_scene_frames must be 0 or more (got -6)"},
    };
    for (const auto &c : cases) {
        // Fresh defaults for every case, so only the fields the case sets can be bad.
        ScdAnalysisOptions o;
        ScdAnalysisDefaultOptions(&o);
        c.set(&o);
        char message[160];
        EXPECT_EQ(ScdAnalysisCheckOptions(&o, message, sizeof message), c.field) << c.message;
        EXPECT_STREQ(message, c.message);
        // rfind from position 0 can match only at the start, so this tests that the message begins
        // with the option's name.
        EXPECT_EQ(std::string(c.message).rfind(std::string(ScdAnalysisOptionName(c.field)) + " must be ", 0), 0u);
        // Cut to the room given, and not written at all without room.
        char small[8];
        // Filled so that leftover bytes would show. Eight bytes hold seven characters and the
        // terminator: "stats must be..." becomes "stats m".
        std::memset(small, 'x', sizeof small);
        EXPECT_EQ(ScdAnalysisCheckOptions(&o, small, sizeof small), c.field);
        EXPECT_EQ(std::string(small), std::string(c.message).substr(0, 7));
        char none = 'x';
        EXPECT_EQ(ScdAnalysisCheckOptions(&o, &none, 0), c.field);
        EXPECT_EQ(none, 'x');
        // A non-null start value, never dereferenced, so the null check below proves that a failed
        // create overwrites the handle.
        ScdAnalysis *a = reinterpret_cast<ScdAnalysis *>(&o);
        EXPECT_EQ(ScdAnalysisCreate(&o, &a), SCD_ANALYSIS_BAD_OPTIONS);
        EXPECT_EQ(a, nullptr);
    }
    ScdAnalysisOptions o;
    ScdAnalysisDefaultOptions(&o);
    // Starts non-empty to show that a successful check clears the message; -1 stands for no bad
    // field.
    char message[16] = "x";
    EXPECT_EQ(ScdAnalysisCheckOptions(&o, message, sizeof message), -1);
    EXPECT_STREQ(message, "");
    // Numbers outside the known options and kinds give an empty string, not null.
    EXPECT_STREQ(ScdAnalysisOptionName(6), "");
    EXPECT_STREQ(ScdAnalysisKindName(4), "");
}

TEST(AnalysisCInterface, BadFramesAndResetLeaveNoEvents) {
    ScdAnalysis *a = nullptr;
    ASSERT_EQ(ScdAnalysisCreate(nullptr, &a), SCD_ANALYSIS_OK);  // the defaults
    int h;
    // Runs past the cut at 40 and stops just short of the bright frame at 60.
    for (int k = 0; k < 60; ++k) {
        const Frame f = MakeFrame(k, &h);
        ASSERT_EQ(ScdAnalysisPush(a, f.data(), kW, k * 40000, kW, h), SCD_ANALYSIS_OK);
    }
    // A valid full-height frame, so each refusal below comes from the one bad dimension: a width
    // of 97 against a stride of 96, then a negative width, then a negative height.
    const Frame f = MakeFrame(0, &h);
    EXPECT_EQ(ScdAnalysisPush(a, f.data(), kW, 0, kW + 1, h), SCD_ANALYSIS_BAD_FRAME);
    EXPECT_EQ(ScdAnalysisPush(a, f.data(), kW, 0, -1, h), SCD_ANALYSIS_BAD_FRAME);
    EXPECT_EQ(ScdAnalysisPush(a, f.data(), kW, 0, kW, -1), SCD_ANALYSIS_BAD_FRAME);
    EXPECT_EQ(ScdAnalysisFrames(a), 60);  // a refused frame is not counted
    const ScdAnalysisEvent *events;
    EXPECT_EQ(ScdAnalysisEvents(a, &events), 0u);
    ScdAnalysisReset(a);
    EXPECT_EQ(ScdAnalysisFrames(a), 0);
    // Finishing right after a reset is allowed and has nothing to report.
    ASSERT_EQ(ScdAnalysisFinish(a), SCD_ANALYSIS_OK);
    EXPECT_EQ(ScdAnalysisEvents(a, &events), 0u);  // the cut at 40 went with the reset
    const ScdAnalysisFrameStats *rows;
    EXPECT_EQ(ScdAnalysisStats(a, &rows), 0u);  // not asked for
    ScdAnalysisDestroy(a);
    ScdAnalysisDestroy(nullptr);
}

TEST(AnalysisCInterface, VersionsAreTheHeaders) {
    // Two decimal digits each for minor and patch: 1.2.3 would be 10203.
    EXPECT_EQ(ScdAnalysisVersion(),
              SCD_ANALYSIS_VERSION_MAJOR * 10000 + SCD_ANALYSIS_VERSION_MINOR * 100 + SCD_ANALYSIS_VERSION_PATCH);
    EXPECT_EQ(ScdAnalysisDetectorVersion(), ScdAnalysisVersion());
}

}  // namespace
