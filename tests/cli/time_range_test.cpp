/*
 * Checks the path from the text of the time options to the choice of frames. Single values are
 * parsed into a frame index or a time in microseconds, three of them are combined into a range,
 * and a tracker then places successive frames before, inside or after that range. The tracker
 * keeps state from frame to frame, so the helper makes a new one for each range and feeds it
 * frames in rising order. Bad values and bad combinations must give an empty result and a message
 * naming the cause.
 */
#include "input/time_range.h"

#include <gtest/gtest.h>

#include <vector>

namespace scdetect {
namespace {

TEST(ParseTimePoint, AcceptedForms) {
    // A trailing f makes the value a frame index; without it the value is seconds, kept as
    // microseconds. So "02:03.25" is 2 * 60 + 3.25 = 123.25 s, or 123250000. The largest time
    // here, 10^12 s, becomes 10^18 and still fits in int64_t.
    const struct {
        const char *text;
        bool is_frame;
        int64_t value;  // frame or microseconds
    } cases[] = {
        {"0", false, 0},
        {"12", false, 12000000},
        {"12.5", false, 12500000},
        {".5", false, 500000},
        {"12.", false, 12000000},
        {"0.033366667", false, 33367},  // exact seconds of frame 1 at 30000/1001
        {"0.0000005", false, 1},        // halves round up
        {"0.0000004", false, 0},
        {"00:01:02.500", false, 62500000},
        {"01:00:00", false, 3600000000},
        {"1:00:00.000001", false, 3600000001},
        {"100:00:00", false, 360000000000},
        {"02:03.25", false, 123250000},
        {"123f", true, 123},
        {"0f", true, 0},
        {"999999999999999999f", true, 999999999999999999},
        {"1000000000000", false, 1000000000000000000},
    };
    for (const auto &c : cases) {
        std::string error;
        const auto point = ParseTimePoint(c.text, &error);
        ASSERT_TRUE(point) << c.text << ": " << error;
        EXPECT_EQ(point->is_frame, c.is_frame) << c.text;
        EXPECT_EQ(point->is_frame ? point->frame : point->time_us, c.value) << c.text;
    }
}

TEST(ParseTimePoint, RefusedForms) {
    // Some of these sit just past an accepted form: ten decimals where nine are taken, 60 in a
    // minutes or seconds field, one digit after a colon. "277777778:00:00" is well formed but
    // comes to 1000000000800 s, 800 s more than the largest time accepted above.
    for (const char *text : {"", "-1", "+1", "1e3", " 1", "1 ", "f", "12.5f", "-3f", "1.0000000001",
                             "00:60:00", "00:00:60", "0:1:00", "00:01:2", "00:01:", ":01:00", "1:2:3:4",
                             "00:01:02.5.1", "00::02", "12s", "1000000000001", "1000000000000f0",
                             "9999999999999999999f", "277777778:00:00", "nan"}) {
        std::string error;
        EXPECT_FALSE(ParseTimePoint(text, &error)) << text;
        EXPECT_NE(error.find("invalid time"), std::string::npos) << text << ": " << error;
    }
}

TEST(ParseTimeRange, ChecksTheOptionsTogether) {
    std::string error;
    // An empty string means that the option was not given. The result is then a valid range
    // without bounds, which differs from the empty result of a failed parse.
    const auto none = ParseTimeRange("", "", "", &error);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->start || none->end || none->duration);

    // The two ends may use different units. They cannot be put in order without a frame rate, so
    // such a pair is accepted here and settled only when frames are placed.
    const auto range = ParseTimeRange("10f", "2.5", "", &error);
    ASSERT_TRUE(range) << error;
    EXPECT_EQ(range->start->frame, 10);
    EXPECT_EQ(range->end->time_us, 2500000);

    // An end equal to the start is refused too, as the end is exclusive and the range would hold
    // nothing. A missing start counts as 0, which is why an end of "0" alone fails.
    const struct {
        const char *start, *end, *duration, *message;
    } errors[] = {
        {"", "1", "1", "--end and --duration exclude each other"},
        {"", "", "0", "--duration must be more than 0"},
        {"", "", "0f", "--duration must be more than 0"},
        {"5", "5", "", "--end must come after --start"},
        {"5f", "4f", "", "--end must come after --start"},
        {"", "0", "", "--end must come after --start"},
        {"x", "", "", "--start: invalid time 'x'"},
        {"", "1:2", "", "--end: invalid time '1:2'"},
        {"", "", "-1", "--duration: invalid time '-1'"},
    };
    for (const auto &e : errors) {
        EXPECT_FALSE(ParseTimeRange(e.start, e.end, e.duration, &error)) << e.message;
        // rfind with position 0 matches only at the start of the string, so the message must begin
        // with this text but may go on after it.
        EXPECT_EQ(error.rfind(e.message, 0), 0u) << error;
    }
}

// Frames at 25 fps whose times start at `origin_us`, placed by a tracker
// for `start`, `end`, `duration`; returns the frames inside, and checks
// that the places run before*, inside*, after*.
std::vector<int64_t> Inside(const char *start, const char *end, const char *duration,
                            int64_t origin_us = 0, int64_t frames = 100) {
    std::string error;
    const auto range = ParseTimeRange(start, end, duration, &error);
    EXPECT_TRUE(range) << error;
    RangeTracker tracker(*range);
    std::vector<int64_t> inside;
    RangeTracker::Place last = RangeTracker::Place::kBefore;
    for (int64_t frame = 0; frame < frames; ++frame) {
        // At 25 fps a frame lasts 40000 microseconds, so frame 10 comes at origin_us + 400000.
        const RangeTracker::Place place = tracker.Next(frame, origin_us + frame * 40000);
        // Comparing places as integers relies on the enumerators being declared in the order
        // before, inside, after. Changing that order would break this check.
        EXPECT_GE(static_cast<int>(place), static_cast<int>(last)) << "frame " << frame;
        last = place;
        if (place == RangeTracker::Place::kInside) inside.push_back(frame);
    }
    return inside;
}

// Both ends are included, and a last below first gives an empty list: Frames(0, -1) is how the
// tests write "no frame inside".
std::vector<int64_t> Frames(int64_t first, int64_t last) {
    std::vector<int64_t> frames;
    for (int64_t f = first; f <= last; ++f) frames.push_back(f);
    return frames;
}

TEST(RangeTracker, PlacesFramesByTimeOrIndex) {
    EXPECT_EQ(Inside("", "", ""), Frames(0, 99));
    EXPECT_EQ(Inside("10f", "20f", ""), Frames(10, 19));
    EXPECT_EQ(Inside("0.4", "0.8", ""), Frames(10, 19));
    // A time between two frames starts at the next one; the end is exclusive.
    EXPECT_EQ(Inside("0.41", "0.79", ""), Frames(11, 19));
    // The end of 810000 us falls between frame 20 at 800000 and frame 21 at 840000, so frame 20 is
    // still inside.
    EXPECT_EQ(Inside("0.41", "0.81", ""), Frames(11, 20));
    // Times count from the first frame, wherever its timestamps begin.
    EXPECT_EQ(Inside("0.4", "0.8", "", 1400000), Frames(10, 19));
    EXPECT_EQ(Inside("0.4", "", "", -80000), Frames(10, 99));
    // A duration counts from the first frame inside, in either unit.
    EXPECT_EQ(Inside("10f", "", "5f"), Frames(10, 14));
    // The first frame at or after 0.41 s is 11, at 440000 us. Adding 200000 gives an exclusive end
    // of 640000, the time of frame 16, so 15 is the last one inside.
    EXPECT_EQ(Inside("0.41", "", "0.2"), Frames(11, 15));
    EXPECT_EQ(Inside("10f", "", "00:00:00.200"), Frames(10, 14));
    EXPECT_EQ(Inside("", "", "1f"), Frames(0, 0));
    // Mixed units that leave nothing inside, and a range past the input.
    EXPECT_EQ(Inside("2", "10f", ""), Frames(0, -1));
    EXPECT_EQ(Inside("200f", "", ""), Frames(0, -1));
    EXPECT_EQ(Inside("90f", "00:01:00", ""), Frames(90, 99));
}

}  // namespace
}  // namespace scdetect
