// --start, --end and --duration: the boundaries inside the range, with the
// whole input's frame indices and times, whatever the input's kind.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli_support.h"
#include "input/time_range.h"

namespace cli_test {
namespace {

// Runs the tool on a whole input and again on a part of it, and expects the part to report the
// same boundaries, indices and times as the whole run. The tables of inputs and ranges are crossed
// with each other, so a seekable file, a stream and headerless frames meet the same ranges.
// Further tests cover the per-frame statistics, the frame count behind the progress line, streams
// with missing starts or gaps in their timestamps, and ranges that are empty or malformed. Clips
// are made through functions, when a test asks for their path.
struct Input {
    const char *name;
    std::string (*path)();
    const char *options;
};

// Keyframes every 12 frames so that seeking lands inside the input.
std::string ShortGopMp4() {
    return Clip("range_g12.mp4", "-i " + Quote(kSample) + " -c:v libx264 -g 12 -bf 2");
}
// A transport stream with the same short groups of pictures, so a range start such as frame 88
// falls inside a group and not on its keyframe.
std::string ShortGopTs() { return Clip("range_g12.ts", "-i " + Quote(kSample) + " -c:v mpeg2video -g 12"); }
std::string Sample() { return kSample; }

// Options are pasted straight before the next argument, so a non-empty string has to end in a
// space.
const Input kInputs[] = {
    {"mp4", ShortGopMp4, ""},
    {"mpegts", ShortGopTs, ""},
    {"sample", Sample, ""},
    {"y4m", SampleY4m, ""},
    {"raw", SampleGray, "--raw 320x180 --fps 25 "},
};

// Options for the tool and the frames they should select, worked out by hand for 300 frames at 25
// fps.
struct Range {
    const char *options;
    int64_t first, end;  // frames [first, end)
};

const Range kRanges[] = {
    {"--start 3.52 --end 9.6", 88, 240},
    {"--start 100f --duration 4", 100, 200},
    {"--start 00:00:08 ", 200, 300},
    {"--end 160f", 0, 160},
    {"--start 11.9", 298, 300},
};

// The parts of an event row that must not change with the range. The row's number is left out, as
// counting starts afresh in each run.
std::string Row(const CsvRow &row) {
    return row["record"] + " " + row["frame"] + " " + row["time"] + " " + row["first_frame"] + "-" +
           row["last_frame"];
}

TEST(Range, BoundariesAsInTheWholeInput) {
    for (const Input &input : kInputs) {
        const std::string path = input.path();
        const Result whole = Tool(std::string("-q -f csv ") + input.options + Quote(path));
        ASSERT_EQ(whole.status, 0) << whole.err;
        const auto all = ParseCsv(whole.out);
        for (const Range &range : kRanges) {
            SCOPED_TRACE(std::string(input.name) + " " + range.options);
            const Result r = Tool(std::string("-q -f csv ") + input.options + range.options + " " + Quote(path));
            ASSERT_EQ(r.status, 0) << r.err;
            const auto rows = ParseCsv(r.out);
            std::vector<std::string> expected, got;
            std::vector<std::string> starts;  // scene starts of the whole input inside the range
            for (const CsvRow &row : all) {
                // Scenes are compared by their starts only, because a range can cut short the
                // first and last scene. A start at range.first is skipped: there the range's own
                // first scene begins, whatever the whole run has.
                if (row["record"] == "scene") {
                    const int64_t first = std::stoll(row["first_frame"]);
                    if (first > range.first && first < range.end) starts.push_back(row["first_frame"] + " " + row["start"]);
                    continue;
                }
                const int64_t frame = std::stoll(row["frame"]);
                // The same open lower bound as for scenes: an event on the range's first frame has
                // no earlier frame in the range to differ from.
                if (frame > range.first && frame < range.end) expected.push_back(Row(row));
            }
            std::vector<std::string> got_starts;
            for (const CsvRow &row : rows) {
                if (row["record"] != "scene") {
                    got.push_back(Row(row));
                } else if (row["number"] != "1") {
                    got_starts.push_back(row["first_frame"] + " " + row["start"]);
                }
            }
            EXPECT_EQ(got, expected);
            EXPECT_EQ(got_starts, starts);
            ASSERT_FALSE(rows.empty());
            // Points into rows, which must stay unchanged while it is used.
            const CsvRow *first_scene = nullptr;
            for (const CsvRow &row : rows)
                if (row["record"] == "scene" && row["number"] == "1") first_scene = &row;
            ASSERT_NE(first_scene, nullptr);
            EXPECT_EQ((*first_scene)["first_frame"], std::to_string(range.first));
            char start[32];
            // One frame lasts 0.04 s at 25 fps, so a range from frame 88 starts at 3.520000.
            std::snprintf(start, sizeof start, "%.6f", range.first * 0.04);
            EXPECT_EQ((*first_scene)["start"], start);
            // The last frame is inclusive but the end time is not: for frames [88, 240) the last
            // row has frame 239 and ends at 9.600000, when frame 240 would start.
            EXPECT_EQ(rows.back()["last_frame"], std::to_string(range.end - 1));
            char end[32];
            std::snprintf(end, sizeof end, "%.6f", range.end * 0.04);
            EXPECT_EQ(rows.back()["end"], end);
        }
    }
}

TEST(Range, StatsRowsCarryWholeInputIndices) {
    // The report goes to /dev/null so that standard output holds the statistics alone. The end is
    // exclusive: a header and frames 100, 101 and 102 make four lines.
    const Result r = Tool("-q -o /dev/null --stats /dev/stdout --start 100f --end 103f " + Quote(ShortGopMp4()));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Split(r.out, '\n');
    ASSERT_EQ(lines.size(), 4u) << r.out;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Split(lines[1 + i], ',').at(1), std::to_string(100 + i)) << lines[1 + i];
}

TEST(Range, FramesInRangeForTheProgressLine) {
    struct Case {
        const char *start, *end, *duration;
        int64_t frames, expected;
    };
    // With the bounds in frames the count is clipped to the input: 250f and 100f would reach 350
    // but only 50 frames remain, and a start of 400f leaves 0. An unknown length, or a bound given
    // in seconds, yields -1, since a time alone does not tell the frame index.
    const Case cases[] = {
        {"100f", "", "", 300, 200},  {"100f", "250f", "", 300, 150}, {"", "50f", "", 300, 50},
        {"100f", "", "50f", 300, 50}, {"250f", "", "100f", 300, 50}, {"400f", "", "", 300, 0},
        {"100f", "", "", -1, -1},    {"4", "", "", 300, -1},        {"100f", "9", "", 300, -1},
    };
    for (const Case &c : cases) {
        std::string error;
        const auto range = scdetect::ParseTimeRange(c.start, c.end, c.duration, &error);
        ASSERT_TRUE(range) << error;
        EXPECT_EQ(scdetect::FramesInRange(*range, c.frames), c.expected) << c.start << " " << c.end << " " << c.duration;
    }
}

// A stream cut in the middle of a group of pictures: the decoder drops the
// frames before its first keyframe, so frame 0 is not at the stream's start.
TEST(Range, StreamThatStartsBeforeItsFirstKeyframe) {
    const std::string ts = ReadFile(ShortGopTs());
    // Transport stream packets are 188 bytes. Dividing first and multiplying last keeps the cut on
    // a packet boundary: 7000 packets lose their first 1000.
    const std::size_t cut = ts.size() / 188 / 7 * 188;
    const std::string clip = WriteFile("range_cut_in_gop.ts", ts.substr(cut));
    // Expectations inside are EXPECT, as ASSERT cannot be used in a lambda that returns a value.
    // Row 0 is the header, so frames begin at row 1.
    const auto rows_of = [&](const std::string &options) {
        const Result r = Tool("-q -o /dev/null --stats /dev/stdout " + options + Quote(clip));
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> rows = Split(r.out, '\n');
        for (std::string &row : rows) row = row.substr(row.find(',') + 1, 20);  // frame,time
        return rows;
    };
    const auto whole = rows_of("");
    ASSERT_GT(whole.size(), 150u);
    const double first_time = std::stod(Split(whole[1], ',')[1]);
    EXPECT_GT(first_time, 0.0);  // frames before the keyframe were dropped
    const auto range = rows_of("--start 4 ");
    ASSERT_GT(range.size(), 1u);
    // The range starts at the first frame 4 s or more after frame 0.
    std::size_t at = 1;
    while (at < whole.size() && std::stod(Split(whole[at], ',')[1]) < first_time + 4 - 1e-9) ++at;
    // The search allows 1e-9 s for rounding in the sum, so a frame at exactly 4 s counts as
    // inside.
    ASSERT_LT(at, whole.size());
    EXPECT_EQ(range[1], whole[at]);
    EXPECT_EQ(range.back(), whole.back());
    // Both sides count frame rows: the header is taken off the range, and the rows before its
    // start off the whole.
    EXPECT_EQ(range.size() - 1, whole.size() - at);
}

// Timestamps with a hole in them (a frame lost, files joined with a
// pause): a frame's index cannot follow from its time, yet a range must
// give every frame its whole-input index and time.
TEST(Range, TimestampGapsKeepWholeInputIndices) {
    const struct {
        // All three ranges of a case are run, so each case has to fill the array.
        const char *name, *args, *ranges[3];
    } cases[] = {
        {"range_gap25.mkv",
         "-f lavfi -i testsrc2=size=160x90:rate=25 -vf \"negate=enable='gte(n,100)',"
         "setpts='(N+2*gt(N,30))/25/TB'\" -frames:v 150 -c:v libx264 -g 25 -keyint_min 25 -sc_threshold 0 "
         "-fps_mode passthrough",
         {"--start 3", "--start 55f --end 140f", "--start 2.5 --duration 3"}},
        {"range_gap2997.mkv",
         "-f lavfi -i testsrc2=size=160x90:rate=30000/1001 -vf \"negate=enable='between(n,90,199)',"
         "setpts='(N+gt(N,120))*1001/30000/TB'\" -frames:v 300 -c:v libx264 -g 30 -keyint_min 30 "
         "-sc_threshold 0 -fps_mode passthrough",
         {"--start 5 --end 8", "--start 125f", "--start 4.2 --end 9"}},
    };
    const auto frames_of = [](const std::string &options) {
        const Result r = Tool("-q -o /dev/null --stats /dev/stdout " + options);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> rows = Split(r.out, '\n');
        for (std::string &row : rows) row = row.substr(row.find(',') + 1, 20);  // frame,time
        return rows;
    };
    // Labels each event with its frame numbers and no times; the "cut " prefix is what the
    // comparison below selects by.
    const auto cuts_of = [](const std::string &options) {
        const Result r = Tool("-q -f csv " + options);
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> cuts;
        for (const CsvRow &row : ParseCsv(r.out))
            cuts.push_back(row["record"] + " " + (row["record"] == "scene" ? row["first_frame"] + "-" + row["last_frame"]
                                                                           : row["frame"]));
        return cuts;
    };
    for (const auto &c : cases) {
        const std::string clip = Quote(Clip(c.name, c.args));
        const auto whole = frames_of(clip);
        const auto whole_cuts = cuts_of(clip);
        ASSERT_GT(whole.size(), 100u);
        for (const char *range : c.ranges) {
            SCOPED_TRACE(std::string(c.name) + " " + range);
            const auto part = frames_of(std::string(range) + " " + clip);
            // At least one row must remain once the first and last lines are set aside below.
            ASSERT_GT(part.size(), 2u);
            // The same frames with the same indices and times as in the whole run.
            const auto at = std::find(whole.begin(), whole.end(), part[1]);
            // The iterator is used for arithmetic next, so a missing first row has to stop the
            // test here.
            ASSERT_NE(at, whole.end()) << part[1];
            EXPECT_EQ(std::vector<std::string>(part.begin() + 1, part.end() - 1),
                      std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(part.size() - 2)));
            // Each cut inside the range where the whole run has it.
            for (const std::string &cut : cuts_of(std::string(range) + " " + clip))
                if (cut.rfind("cut ", 0) == 0) {
                    EXPECT_NE(std::find(whole_cuts.begin(), whole_cuts.end(), cut), whole_cuts.end()) << cut;
                }
        }
    }
}

// Nothing to analyse is said, and fails the run, as a missing input would.
TEST(Range, PastTheEndIsAnError) {
    for (const Input &input : kInputs) {
        // 20 s lies well past the 12 s input; 300f is the nearest failing start, as the last frame
        // is 299.
        for (const char *start : {"--start 20 ", "--start 300f "}) {
            SCOPED_TRACE(std::string(input.name) + " " + start);
            const Result r = Tool(std::string("-q -f json ") + start + input.options + Quote(input.path()));
            EXPECT_EQ(r.status, 1) << r.err;
            // The report is still written, with no frames in it, although the run fails.
            EXPECT_NE(r.out.find("\"frames\":0"), std::string::npos) << r.out;
            EXPECT_NE(r.err.find(": --start is at or past the end of the input (300 frames, ending at 00:00:12.000)"),
                      std::string::npos)
                << r.err;
        }
    }
}

TEST(Range, BadRangeIsAUsageError) {
    // An end before the start, an end together with a duration, a negative start and an empty one.
    // They give status 2, unlike the status 1 of a range that only turns out empty once the input
    // is read.
    for (const std::string options : {"--start 5 --end 2", "--end 5 --duration 2", "--start -1", "--start ''"}) {
        SCOPED_TRACE(options);
        const Result r = Tool("-q " + options + " " + Quote(kSample));
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

}  // namespace
}  // namespace cli_test
