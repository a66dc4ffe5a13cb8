/*
 * Drives the detector one frame at a time and checks when it reports, what it writes and what it
 * leaves alone. Worked examples are read from a text table into Example records, which become the
 * parameters of the DetectExample tests; RunExample turns a record into flat frames and collects
 * the reports. The other tests build their streams in code to reach cases such as empty planes,
 * row padding, large frames and number wrap-around. In those streams a cut is reported seven calls
 * after the first frame of the new shot, so a stream must run on past its cut.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scd.h"
#include "scd_internal.h"
#include "test_support.h"

namespace {

struct Expected {
    // Counted from 0, like k in the loops that feed frames.
    int call;
    int32_t frame_number;
    double score;     // the winning score, worked out by hand
    double rounded;   // its confidence to 7 decimals
    int32_t duration;
};

struct Segment {
    int first;  // first frame with this value
    int value;
};

// One worked example of tests/data/detection_examples.txt.
struct Example {
    std::string name;
    int calls = 0;
    int32_t stride = 0, width = 0, height = 0;
    int64_t interval_us = 0;
    std::vector<Segment> values;
    std::vector<Expected> reports;

    // The last listed segment that has started wins, so segments belong in rising order of first.
    // With 100@0,200@30, frame 29 gets 100 and frame 30 gets 200. The list must not be empty,
    // which ParseExample ensures.
    int Value(int k) const {
        int v = values.front().value;
        for (const Segment &s : values)
            if (s.first <= k) v = s.value;
        return v;
    }
};

// Splits `text` at `separator`.
std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    // No piece follows a final separator: "a:b:" gives two parts, not three.
    for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
    return parts;
}

// Parses one line of the table; returns false when it is malformed.
bool ParseExample(const std::string &line, Example *ex) {
    std::istringstream in(line);
    std::string values, reports, extra;
    // Eight columns separated by white space, so neither list may contain a space; a ninth column
    // makes the line malformed.
    if (!(in >> ex->name >> ex->calls >> ex->stride >> ex->width >> ex->height >>
          ex->interval_us >> values >> reports) ||
        in >> extra)
        return false;
    for (const std::string &entry : Split(values, ',')) {
        Segment seg{};
        char at = 0;
        std::istringstream e(entry);
        // An entry is value@first, such as 200@30, with nothing after it.
        if (!(e >> seg.value >> at >> seg.first) || at != '@' || e >> extra) return false;
        ex->values.push_back(seg);
    }
    // Frame 0 must have a value of its own, since Value falls back on the first segment.
    if (ex->values.empty() || ex->values.front().first != 0) return false;
    // A lone dash marks a stream that must give no report.
    if (reports == "-") return true;
    for (const std::string &entry : Split(reports, ',')) {
        const std::vector<std::string> f = Split(entry, ':');
        if (f.size() != 5) return false;
        // The order is call, frame number, score, confidence, duration. The conversions throw on
        // text that is not a number, and LoadTable turns that into an error message.
        ex->reports.push_back({std::stoi(f[0]), std::stoi(f[1]), std::stod(f[2]), std::stod(f[3]),
                               std::stoi(f[4])});
    }
    return true;
}

// The table, and what was wrong with it (empty when it loaded).
struct Table {
    std::vector<Example> examples;
    std::string error;
};

const Table &LoadTable() {
    // Built on first use and kept until the program ends, so the returned reference stays valid
    // and the file is read once. The parameters are needed before any test runs, so a problem is
    // stored here for a test to report later.
    static const Table table = [] {
        Table t;
        std::ifstream in(SCD_DETECTION_EXAMPLES);
        if (!in) t.error = "cannot read " SCD_DETECTION_EXAMPLES;
        int number = 0;
        // The first error ends the loop; examples parsed before it stay in the table.
        for (std::string line; t.error.empty() && std::getline(in, line);) {
            // Blank and comment lines count too, so the number in an error message is the line's
            // place in the file.
            ++number;
            // The blank test comes first, so line[0] exists when it is read. A # counts as a
            // comment only in the first column.
            if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
            Example ex;
            try {
                if (!ParseExample(line, &ex)) t.error = "malformed";
            } catch (const std::exception &e) {
                t.error = e.what();
            }
            if (!t.error.empty())
                t.error = SCD_DETECTION_EXAMPLES ":" + std::to_string(number) + ": " + t.error;
            else
                t.examples.push_back(ex);
        }
        return t;
    }();
    return table;
}

TEST(DetectExampleTable, Loads) {
    const Table &table = LoadTable();
    // Shows the file and line of a bad table, which the parameterized tests cannot, as they see
    // only the parsed examples.
    EXPECT_EQ(table.error, "");
    EXPECT_GE(table.examples.size(), 10u);
}

// Feeds the example's frames, each exactly stride * height bytes, and
// collects every report.
std::vector<Report> RunExample(Scd *scd, const Example &ex, bool with_out) {
    std::vector<Report> reports;
    std::vector<uint8_t> frame(static_cast<std::size_t>(ex.stride) * ex.height);
    for (int k = 0; k < ex.calls; ++k) {
        std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(ex.Value(k)));
        ScdResult out{};
        const int r = ScdDetect(scd, frame.data(), ex.stride, ex.interval_us * k, ex.width,
                                ex.height, with_out ? &out : nullptr);
        EXPECT_TRUE(r == 0 || r == 1) << "call " << k;
        if (r) reports.push_back({k, out});
    }
    return reports;
}

class DetectExample : public ::testing::TestWithParam<Example> {};

TEST_P(DetectExample, ReportsExactlyAtTheNamedCalls) {
    const Example &ex = GetParam();
    ScdPtr scd = MakeScd();
    const auto reports = RunExample(scd.get(), ex, true);
    ASSERT_EQ(reports.size(), ex.reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Expected &want = ex.reports[i];
        EXPECT_EQ(reports[i].call, want.call);
        EXPECT_EQ(reports[i].result.FrameNumber, want.frame_number);
        EXPECT_EQ(reports[i].result.Duration, want.duration);
        // This must match the helper exactly; the next check compares with the table's own
        // decimal, which does not depend on the helper.
        EXPECT_EQ(reports[i].result.Probability, Confidence(want.score));
        EXPECT_EQ(std::round(double{reports[i].result.Probability} * 1e7), std::round(want.rounded * 1e7));
    }
}

TEST_P(DetectExample, NullOutNeverReportsAndLeavesStateIdentical) {
    const Example &ex = GetParam();
    ScdPtr with_out = MakeScd();
    ScdPtr without = MakeScd();
    RunExample(with_out.get(), ex, true);
    EXPECT_TRUE(RunExample(without.get(), ex, false).empty());
    // The null-out detector went through exactly the same states.
    EXPECT_EQ(std::memcmp(with_out.get(), without.get(), offsetof(Scd, PrevFrame)), 0);
}

// Google Test finds this through the argument's namespace and prints the name in place of a byte
// dump.
void PrintTo(const Example &ex, std::ostream *os) { *os << ex.name; }

// Names from the table become part of the test names, so they must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, DetectExample, ::testing::ValuesIn(LoadTable().examples),
                         [](const auto &info) { return info.param.name; });

TEST(Detect, OutIsUntouchedWhenNothingIsReported) {
    ScdPtr scd = MakeScd();
    std::vector<uint8_t> frame(8);
    for (int k = 0; k < 80; ++k) {
        std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(k < 30 ? 100 : 200));
        // Sentinels, renewed for each call, so a write to any field shows up on the very call that
        // made it.
        ScdResult out{-123, -4.5f, 99};
        if (ScdDetect(scd.get(), frame.data(), 4, 40000LL * k, 4, 2, &out) == 0) {
            ASSERT_EQ(out.FrameNumber, -123) << k;
            ASSERT_EQ(out.Probability, -4.5f) << k;
            ASSERT_EQ(out.Duration, 99) << k;
        }
    }
}

TEST(Detect, ThirtyFpsReportsOnTheGrid) {
    ScdPtr scd = MakeScd();
    const auto reports =
        RunUniform(scd.get(), 80, [](int k) { return k < 30 ? 100 : 200; }, 4, 2, 33333);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].call, 37);
    // Call 37 comes at 1233321 us, or 30.83 periods of 40000 us, which rounds to 31. The reported
    // number is seven less, so it is a grid number and not the call index 30.
    EXPECT_EQ(reports[0].result.FrameNumber, 24);
    EXPECT_EQ(reports[0].result.Duration, 0);
}

TEST(Detect, EmptyPlanesNeverReport) {
    // Every difference is 0 / 0: NaN flows through thresholds and scores and
    // no comparison lets it report. A zero-byte copy still counts as kept.
    struct Case {
        int32_t stride, width, height;
    };
    for (const Case &c : {Case{4, 0, 2}, Case{0, 0, 2}, Case{4, 4, 0}, Case{0, 0, 0}}) {
        ScdPtr scd = MakeScd();
        // Eight bytes cover the largest stride * height in the list, 4 * 2.
        std::vector<uint8_t> frame(8, 0);
        for (int k = 0; k < 100; ++k) {
            std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(k < 30 ? 100 : 200));
            ScdResult out{};
            ASSERT_EQ(ScdDetect(scd.get(), frame.data(), c.stride, 40000LL * k, c.width, c.height,
                                &out),
                      0)
                << c.stride << "x" << c.width << "x" << c.height << " call " << k;
        }
    }
}

TEST(Detect, OnlyTheFirstWidthSamplesOfEachRowCount) {
    // The bytes between width and stride change wildly and must not matter.
    const int32_t width = 5, height = 3, stride = 16;
    ScdPtr scd = MakeScd();
    std::vector<uint8_t> frame(static_cast<std::size_t>(stride) * height);
    std::vector<Report> reports;
    for (int k = 0; k < 60; ++k) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < stride; ++x)
                frame[y * stride + x] =
                    x < width ? (k < 30 ? 100 : 200) : static_cast<uint8_t>(k * 97 + x * 31);
        ScdResult out{};
        if (ScdDetect(scd.get(), frame.data(), stride, 40000LL * k, width, height, &out))
            reports.push_back({k, out});
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].call, 37);
    EXPECT_EQ(reports[0].result.FrameNumber, 30);
    // All 15 counted samples change by 100 at the cut. The padding moves by 97 modulo 256 on every
    // frame and would disturb this score if it were counted.
    EXPECT_EQ(reports[0].result.Probability, Confidence(100));
}

TEST(Detect, EightKCutNeedsTheWideSum) {
    // 7680 x 4320 samples differing by 100 sum to 3.3e9, past 32 bits.
    const int32_t width = 7680, height = 4320;
    ScdPtr scd = MakeScd();
    const auto reports =
        RunUniform(scd.get(), 17, [](int k) { return k < 8 ? 100 : 200; }, width, height);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].call, 15);
    EXPECT_EQ(reports[0].result.FrameNumber, 8);
    // The sum is 7680 * 4320 * 100 = 3317760000, above INT32_MAX (2147483647); divided by the
    // sample count it must come back as 100.
    EXPECT_EQ(reports[0].result.Probability, Confidence(100));
    EXPECT_EQ(reports[0].result.Duration, 0);
}

TEST(Detect, FrameNumberWrapsNearTheThirtyTwoBitLimit) {
    // Stream starting at grid frame 2^31 - 35: the reporting call's number
    // wraps to INT32_MIN + 2, and the reported number wraps back.
    const int64_t first = (int64_t{1} << 31) - 35;
    ScdPtr scd = MakeScd();
    const auto reports = RunUniform(scd.get(), 40, [](int k) { return k < 30 ? 100 : 200; }, 4, 2,
                                    40000, first * 40000);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].call, 37);
    // The reporting call has grid number 2^31 - 35 + 37 = 2^31 + 2. Seven less is 2^31 - 5, which
    // fits in 32 bits again and equals INT32_MAX - 4.
    EXPECT_EQ(reports[0].result.FrameNumber, INT32_MAX - 4);
}

}  // namespace
