// Inputs at the edges: too large, not a file, times that overflow, restart
// or start late.
#include <gtest/gtest.h>
#include <unistd.h>

#include "cli_support.h"

namespace cli_test {
namespace {

TEST(InputFaults, TooLargeFrameSaysSo) {
    const std::string big = Clip("faults_8200.mkv", "-f lavfi -i color=gray:s=8200x8200 -frames:v 1 -c:v png");
    const Result r = Tool("-q " + Quote(big));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("frame size 8200x8200 is too large"), std::string::npos) << r.err;
}

TEST(InputFaults, DirectoryIsNotAnInput) {
    const fs::path dir = WorkPath("faults_dir");
    fs::create_directories(dir);
    for (const std::string options : {"", "--raw 16x16 --fps 25 "}) {
        const Result r = Tool("-q " + options + Quote(dir.string()));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(dir.string() + ": is a directory"), std::string::npos) << r.err;
    }
}

TEST(InputFaults, LastFrameAtTheLargestTimeEndsThere) {
    // At one frame per 10^9 seconds, frame 9223 is the last whose time fits
    // in 64-bit microseconds; its end does not.
    const std::string raw = WriteFile("faults_9224.gray", std::string(9224 * 16, '\x40'));
    const Result r = Tool("-q -f csv --raw 4x4 --fps 1/1000000000 " + Quote(raw));
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rows = ParseCsv(r.out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["frames"], "9224");
    EXPECT_EQ(rows[0]["end"], "9223372036854.775807");
}

std::string TwoTransportStreams() {
    const std::string a = Clip("faults_a.ts", "-f lavfi -i testsrc2=s=160x90:r=25 -frames:v 50 -c:v mpeg2video");
    const std::string b = Clip("faults_b.ts", "-f lavfi -i mandelbrot=s=200x120:r=25 -frames:v 50 -c:v mpeg2video");
    return WriteFile("faults_ab.ts", ReadFile(a) + ReadFile(b));
}

TEST(InputFaults, TimesCountFromTheStreamStartUnlessAsked) {
    const std::string clip = Clip("faults_a.ts", "-f lavfi -i testsrc2=s=160x90:r=25 -frames:v 50 -c:v mpeg2video");
    const auto relative = ParseCsv(Tool("-q -f csv " + Quote(clip)).out);
    ASSERT_EQ(relative.size(), 1u);
    EXPECT_EQ(relative[0]["start"], "0.000000");
    EXPECT_EQ(relative[0]["end"], "2.000000");
    const auto container = ParseCsv(Tool("-q -f csv --container-times " + Quote(clip)).out);
    ASSERT_EQ(container.size(), 1u);
    // MPEG-TS muxers start at 1.4 s, plus the decoder's delay.
    EXPECT_GT(std::stod(container[0]["start"]), 1.3);
    EXPECT_NEAR(std::stod(container[0]["end"]) - std::stod(container[0]["start"]), 2.0, 1e-6);
}

TEST(InputFaults, JoinedStreamsGetABoundaryAndTimesGoOn) {
    const Result r = Tool("-q -f csv " + Quote(TwoTransportStreams()));
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rows = ParseCsv(r.out);
    const auto cuts = CutFrames(rows);
    ASSERT_EQ(cuts.size(), 1u);
    // The first file's last frame may be lost where they join.
    EXPECT_GE(cuts[0], 49);
    EXPECT_LE(cuts[0], 50);
    double last = -1;
    for (const CsvRow &row : rows) {
        for (const char *key : {"time", "start", "end"}) {
            if (row[key].empty()) continue;
            EXPECT_GE(std::stod(row[key]), last) << key << " of " << row["record"] << " " << row["number"];
            if (std::string(key) != "time") last = std::stod(row[key]);
        }
    }
    EXPECT_EQ(rows.back()["end"], "3.960000");
}

}  // namespace
}  // namespace cli_test
