// Frame indices and times at rates other than the grid's 25 fps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using namespace cli_test;

// Away from 25 fps the grid numbers drift from the frame indices; the tool
// reports indices (and their times) by counting calls back.
TEST(FrameRates, ReportInputIndicesAtAnyRate) {
    struct Case {
        std::string name, rate;
        int frames;
        std::vector<int> cuts;
        std::vector<int64_t> expected;  // the last cut is too close to the end to be decided
        std::vector<std::string> times;
    } cases[] = {
        {"rate30.mp4", "30", 180, {40, 100, 176}, {40, 100}, {"1.333333", "3.333333"}},
        {"rate24.y4m", "24", 150, {30, 90, 146}, {30, 90}, {"1.250000", "3.750000"}},
        {"rate2997.y4m", "30000/1001", 150, {60, 120}, {60, 120}, {"2.002000", "4.004000"}},
    };
    for (const Case &c : cases) {
        const Result r = Tool("-f csv " + Quote(CutsClip(c.name, c.rate, c.frames, c.cuts)));
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        const auto rows = ParseCsv(r.out);
        EXPECT_EQ(CutFrames(rows), c.expected) << c.name;
        std::vector<std::string> times;
        bool grid_differs = false;
        for (const CsvRow &row : rows)
            if (row["record"] == "cut") {
                times.push_back(row["time"]);
                grid_differs |= row["grid_frame"] != row["frame"];
            }
        EXPECT_EQ(times, c.times) << c.name;
        EXPECT_TRUE(grid_differs) << c.name << ": the clip does not tell indices from grid numbers";
        EXPECT_EQ(rows.back()["last_frame"], std::to_string(c.frames - 1)) << c.name;
    }
}

// Files joined end to end average to an odd rate in MP4 (its frames' mean
// duration) while Matroska gives the base rate: one video has one rate, so
// its EDL counts drop-frame in both and --split-exact encodes at 30000/1001.
TEST(FrameRates, OneRateForOneVideoInAnyContainer) {
    std::string list;
    for (const char *part : {"join_a.mp4", "join_b.mp4"})
        list += "file " + Quote(Clip(part, "-f lavfi -i testsrc2=size=160x90:rate=30000/1001 -vf "
                                           "\"negate=enable='gte(n,40)'\" -frames:v 70 -c:v libx264 -bf 2")) + "\n";
    const std::string concat = WriteFile("join_list.txt", list);
    for (const char *joined : {"joined.mp4", "joined.mkv"}) {
        SCOPED_TRACE(joined);
        const std::string clip = Clip(joined, "-f concat -safe 0 -i " + Quote(concat) + " -c copy");
        const Result edl = Tool("-q -f edl " + Quote(clip));
        ASSERT_EQ(edl.status, 0) << edl.err;
        EXPECT_NE(edl.out.find("FCM: DROP FRAME\n"), std::string::npos) << edl.out;
        const Result csv = Tool("-q -f csv " + Quote(clip));
        ASSERT_EQ(csv.status, 0) << csv.err;
        for (const CsvRow &row : ParseCsv(csv.out))
            if (row["record"] == "scene") {
                EXPECT_NE(row["start_smpte"].find(';'), std::string::npos) << row["start_smpte"];
            }
        const fs::path dir = WorkPath("join_split_" + std::to_string(getpid()));
        fs::remove_all(dir);
        ASSERT_EQ(Tool("-q -o /dev/null --split-exact --split " + Quote(dir.string()) + " " + Quote(clip)).status, 0);
        int pieces = 0;
        for (const auto &entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() == ".csv") continue;
            // (Matroska's millisecond times leave no exact average to compare.)
            const Result rate = Shell("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate "
                                      "-of csv=p=0 " + Quote(entry.path().string()));
            EXPECT_EQ(rate.out, "30000/1001\n") << entry.path();
            ++pieces;
        }
        EXPECT_GE(pieces, 3);
        fs::remove_all(dir);
    }
}

// --fps 29.97 is the NTSC rate, counted in drop-frame timecode.
TEST(FrameRates, NtscDecimalsForRawFrames) {
    const Result r = Tool("-q -f csv --raw 320x180 --fps 29.97 " + Quote(SampleGray()));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = ParseCsv(r.out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back()["end"], "10.010000");  // 300 frames at 30000/1001
    EXPECT_EQ(rows.back()["end_smpte"], "00:00:10;00");
}

}  // namespace
