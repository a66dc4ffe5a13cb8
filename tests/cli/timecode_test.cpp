/*
 * Checks how a frame number and a rational frame rate become text, either an SMPTE timecode or
 * seconds with decimals. Tables of known values fix single results, and a walk over long runs of
 * frames checks the drop-frame rule by turning each label back into a count. The seconds are also
 * parsed again by the time option parser and must give the same microsecond time that the tool
 * computes for the frame. Both conversions return an empty result for input they cannot handle, so
 * the tests check for a value before comparing it.
 */
#include "report/timecode.h"

#include "input/time_range.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace scdetect {
namespace {

constexpr Rational kNtsc{30000, 1001}, kNtsc60{60000, 1001};

struct TimecodeCase {
    int64_t frame;
    Rational rate;
    const char *expected;
};

TEST(Timecode, KnownValues) {
    // In ten minutes at 30000/1001 there are 10 * 1800 labels, less 2 in each of nine minutes:
    // 17982 frames. Six such blocks make the 107892 of one hour. Frame 1800 would be label
    // 00:01:00;00, but ;00 and ;01 are skipped, so it becomes ;02. A semicolon before the frames
    // marks drop-frame, a colon a plain count.
    const TimecodeCase cases[] = {
        // Drop-frame: two labels (four at 59.94) skipped each minute but every tenth.
        {0, kNtsc, "00:00:00;00"},
        {1799, kNtsc, "00:00:59;29"},
        {1800, kNtsc, "00:01:00;02"},
        {3597, kNtsc, "00:01:59;29"},
        {3598, kNtsc, "00:02:00;02"},
        {17981, kNtsc, "00:09:59;29"},
        {17982, kNtsc, "00:10:00;00"},
        {19781, kNtsc, "00:10:59;29"},
        {19782, kNtsc, "00:11:00;02"},
        {107892, kNtsc, "01:00:00;00"},
        {2589408, kNtsc, "24:00:00;00"},
        {3599, kNtsc60, "00:00:59;59"},
        {3600, kNtsc60, "00:01:00;04"},
        {35964, kNtsc60, "00:10:00;00"},
        // Whole frames at the nominal rate.
        {24, {25, 1}, "00:00:00:24"},
        {25, {25, 1}, "00:00:01:00"},
        {90000, {25, 1}, "01:00:00:00"},
        {23, {24, 1}, "00:00:00:23"},
        {86400, {24, 1}, "01:00:00:00"},
        {49, {50, 1}, "00:00:00:49"},
        {180000, {50, 1}, "01:00:00:00"},
        {24, {24000, 1001}, "00:00:01:00"},
        {1800, {2997, 100}, "00:01:00:00"},
        {29, {30, 1}, "00:00:00:29"},
        // Low rates keep two frame digits.
        {3, {10, 1}, "00:00:00:03"},
        {61, {1, 1}, "00:01:01:00"},
        {2, {5, 2}, "00:00:00:02"},
        // Hours run on past 24.
        {2000000000, {25, 1}, "22222:13:20:00"},
        {2000000000, kNtsc, "18537:03:20;02"},
    };
    for (const TimecodeCase &c : cases) {
        const auto tc = SmpteTimecode(c.frame, c.rate);
        ASSERT_TRUE(tc) << c.frame << " at " << c.rate.num << "/" << c.rate.den;
        EXPECT_EQ(*tc, c.expected) << c.frame << " at " << c.rate.num << "/" << c.rate.den;
    }
}

TEST(Timecode, RefusesWhatItCannotLabel) {
    EXPECT_FALSE(SmpteTimecode(-1, {25, 1}));
    // The limit itself is accepted in the next line, so these two calls fix kMaxTimecodeFrame as
    // the last frame that gets a label.
    EXPECT_FALSE(SmpteTimecode(kMaxTimecodeFrame + 1, {25, 1}));
    EXPECT_TRUE(SmpteTimecode(kMaxTimecodeFrame, kNtsc60));
    EXPECT_FALSE(SmpteTimecode(0, {0, 1}));
    EXPECT_FALSE(SmpteTimecode(0, {1, 0}));
    EXPECT_FALSE(SmpteTimecode(0, {1, 2}));              // below 1 fps
    EXPECT_FALSE(SmpteTimecode(0, {int64_t{1} << 40, 1}));  // beyond libavutil's int
}

TEST(Timecode, DropFrameOnlyAtTheNtscRates) {
    EXPECT_TRUE(IsDropFrameRate(kNtsc));
    EXPECT_TRUE(IsDropFrameRate(kNtsc60));
    // 29.97 written as 2997/100 is close to 30000/1001 but not equal to it. It counts without
    // drops, as in the table above, where frame 1800 is 00:01:00:00.
    EXPECT_FALSE(IsDropFrameRate({2997, 100}));
    EXPECT_FALSE(IsDropFrameRate({24000, 1001}));
    EXPECT_FALSE(IsDropFrameRate({30, 1}));
}

// Label count of "HH:MM:SS;FF" at `fps` labels a second.
int64_t Labels(const std::string &tc, int64_t fps) {
    long long h, m, s, f;
    char sep;
    // %c takes either separator, so the helper reads both kinds of timecode; the caller checks for
    // the semicolon itself.
    EXPECT_EQ(std::sscanf(tc.c_str(), "%lld:%lld:%lld%c%lld", &h, &m, &s, &sep, &f), 5) << tc;
    return ((h * 60 + m) * 60 + s) * fps + f;
}

// Walking frame by frame, the label advances by one except where a minute
// not divisible by ten begins, where the dropped labels are skipped: over
// the first two hours and far out near the largest frame.
TEST(Timecode, DropFrameSkipsExactlyTheDroppedLabels) {
    for (const auto &[rate, fps, dropped] : {std::tuple{kNtsc, 30, 2}, std::tuple{kNtsc60, 60, 4}}) {
        // A block of 17982 frames is ten minutes at 30000/1001 and five at 60000/1001. The second
        // walk thus covers the last 80 or 40 minutes up to the limit, enough to pass tenth minutes
        // as well as ordinary ones.
        for (const int64_t from : {int64_t{0}, kMaxTimecodeFrame - 4 * 17982 * 2}) {
            int64_t previous = Labels(*SmpteTimecode(from, rate), fps);
            const int64_t to = from == 0 ? 2 * 3600 * fps : kMaxTimecodeFrame;
            for (int64_t frame = from + 1; frame <= to; ++frame) {
                const std::string tc = *SmpteTimecode(frame, rate);
                const int64_t label = Labels(tc, fps);
                const int64_t minute = label / (60 * fps);
                // After a drop, the first label of a minute is number 2, or 4 at the higher rate.
                // At frame 1800 the label is 1802 and the one before was 1799, a step of 3, which
                // is dropped + 1. In every tenth minute the same position is reached by a plain
                // step of one, hence the test on the minute.
                const bool drops = label % (60 * fps) == dropped && minute % 10 != 0;
                ASSERT_EQ(label - previous, drops ? dropped + 1 : 1) << "frame " << frame << " " << tc;
                ASSERT_EQ(tc[tc.size() - 3], ';');
                previous = label;
            }
        }
    }
}

TEST(FrameSeconds, ExactOrNineDecimals) {
    // At least three decimals are written, and more only as needed, up to nine: 3 * 1001 / 24000
    // is exactly 0.125125, while 1/3 is rounded. In the last row the product of frame and
    // denominator is far beyond 64 bits, yet each digit must be right.
    const struct {
        int64_t frame;
        Rational rate;
        const char *expected;
    } cases[] = {
        {0, {25, 1}, "0.000"},
        {1, {25, 1}, "0.040"},
        {90000, {25, 1}, "3600.000"},
        {1, kNtsc, "0.033366667"},      // 0.0333666...
        {2, kNtsc, "0.066733333"},
        {30000, kNtsc, "1001.000"},
        {3, {24000, 1001}, "0.125125"},
        {1, {3, 1}, "0.333333333"},
        {2, {3, 1}, "0.666666667"},
        {1, {1, 1000000000}, "1000000000.000"},
        {1, {1000000000, 1}, "0.000000001"},
        {1, {2000000000, 1}, "0.000000001"},  // half a nanosecond rounds up
        {int64_t{1} << 62, {1, 1}, "4611686018427387904.000"},
        {INT64_MAX, {1, 1000000000}, "9223372036854775807000000000.000"},
    };
    for (const auto &c : cases) {
        const auto text = FrameSeconds(c.frame, c.rate);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.expected) << c.frame << " at " << c.rate.num << "/" << c.rate.den;
    }
    EXPECT_FALSE(FrameSeconds(-1, {25, 1}));
    EXPECT_FALSE(FrameSeconds(0, {0, 1}));
    EXPECT_FALSE(FrameSeconds(0, {25, 0}));
}

// The exact seconds that exports write read back, as a --start value, as
// the microsecond time the tool gives the frame.
TEST(FrameSeconds, ReadBackAsTheFrameTime) {
    for (const Rational rate : {kNtsc, kNtsc60, Rational{24000, 1001}, Rational{25, 1}, Rational{2997, 100},
                                Rational{120, 1}, Rational{7, 3}}) {
        // Goes through each frame up to 1000 and then in steps of 997, which reaches large frame
        // numbers without testing all 200000.
        for (int64_t frame = 0; frame < 200000; frame += frame < 1000 ? 1 : 997) {
            std::string error;
            const auto point = ParseTimePoint(*FrameSeconds(frame, rate), &error);
            ASSERT_TRUE(point) << error;
            // The time is rounded twice on this path, to nine decimals in the text and then to
            // microseconds by the parser. The test shows that this gives the same number as the
            // direct computation.
            ASSERT_EQ(point->time_us, *FrameTimeUs(frame, rate)) << frame << " at " << rate.num << "/" << rate.den;
        }
    }
}

}  // namespace
}  // namespace scdetect
