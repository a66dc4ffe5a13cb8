// The tool on the sample clip: its true cuts, the README's table, the
// library's own reports, and the same reports whichever way it comes in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "input/byte_source.h"
#include "cli_support.h"
#include "scd.h"
#include "input/y4m.h"

namespace {

using namespace cli_test;

// What the library itself reports on a YUV4MPEG2 file: the first frame of
// the new shot found by counting calls back.
std::vector<std::string> LibraryReports(const std::string &y4m) {
    std::FILE *file = std::fopen(y4m.c_str(), "rb");
    EXPECT_TRUE(file);
    // A helper that returns a value cannot use ASSERT, so it records the failure and leaves with
    // an empty list.
    if (!file) return {};
    scdetect::FileByteSource bytes(file);
    scdetect::Y4mReader reader(bytes);
    std::string error;
    EXPECT_TRUE(reader.ReadHeader(&error)) << error;
    const auto &h = reader.header();
    // The size comes from the header, so the buffer can only be made after ReadHeader.
    std::vector<uint8_t> luma(h.luma_bytes);
    const uint8_t *frame = nullptr;
    Scd *scd = ScdCreate();
    std::vector<std::string> out;
    for (int64_t k = 0;
         reader.ReadFrameInPlace(luma.data(), false, &frame, &error) == scdetect::Y4mReader::Status::kFrame; ++k) {
        ScdResult r;
        // The frame's time in microseconds, rounded to nearest by adding half the divisor in
        // integers. At 30000/1001 frame 1 is at 33366.67 and becomes 33367; plain division would
        // give 33366.
        const int64_t pts = (k * 1000000 * h.rate.den * 2 + h.rate.num) / (2 * h.rate.num);
        if (ScdDetect(scd, frame, h.size.width, pts, h.size.width, h.size.height, &r)) {
            char conf[32];
            std::snprintf(conf, sizeof conf, "%.9g", static_cast<double>(r.Probability));
            // The library reports a cut some calls late: 7 frames back from the current one, or 6
            // when Duration is not zero. A report at k = 107 means frame 100, or 101 with a
            // duration. The text has to match what Reports() builds from the tool's CSV, as the
            // two are compared as strings.
            out.push_back("cut " + std::to_string(k - (r.Duration ? 6 : 7)) + " " + std::to_string(r.Duration) +
                          " " + std::to_string(r.FrameNumber) + " " + conf);
        }
    }
    ScdDestroy(scd);
    std::fclose(file);
    return out;
}

TEST(Sample, ReportsItsTrueCutsAndNotItsFlash) {
    const Truth truth = SampleTruth();
    const Result r = Tool("-f csv " + Quote(kSample));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto rows = ParseCsv(r.out);
    EXPECT_EQ(CutFrames(rows), truth.cuts);
    std::vector<int64_t> flashes, firsts;
    for (const CsvRow &row : rows) {
        // A flash row names the frame after the flash, while the truth lists the flash itself,
        // hence the 1 taken off.
        if (row["record"] == "flash") flashes.push_back(std::stoll(row["frame"]) - 1);
        if (row["record"] == "cut") {
            // The count serves as a yes or no: a cut listed as blended should have duration 1, a
            // hard one 0.
            const bool blended = std::count(truth.blended.begin(), truth.blended.end(), std::stoll(row["frame"]));
            EXPECT_EQ(row["duration"], blended ? "1" : "0") << row["frame"];
            EXPECT_EQ(row["grid_frame"], row["frame"]);  // 25 fps: the grid is the index
        }
        if (row["record"] == "scene") firsts.push_back(std::stoll(row["first_frame"]));
    }
    EXPECT_EQ(flashes, truth.flashes);
    // Scenes tile the input: one starts at frame 0 and one at each cut.
    std::vector<int64_t> expected_firsts{0};
    expected_firsts.insert(expected_firsts.end(), truth.cuts.begin(), truth.cuts.end());
    EXPECT_EQ(firsts, expected_firsts);
    EXPECT_EQ(rows.back()["last_frame"], "299");
    // 300 frames of 0.04 s; the end is where frame 300 would start.
    EXPECT_EQ(rows.back()["end"], "12.000000");
}

TEST(Sample, TableMatchesTheReadme) {
    // Run from the directory above the samples, because the table shows the input path as it was
    // typed.
    const Result r = Shell("cd " + Quote(SAMPLE_DIR "/..") + " && \"$SCDETECT\" examples/sample.mp4");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ReadFile(kSampleOutput));
    // The fences are part of the search, so the README has to show the output whole, as a block of
    // its own.
    EXPECT_NE(ReadFile(SAMPLE_DIR "/../README.md").find("```\n" + r.out + "```\n"), std::string::npos)
        << "README.md does not show the sample's output";
}

TEST(Sample, KeepFlashesGivesTheLibrarysOwnReports) {
    const Result r = Tool("--keep-flashes -f csv " + Quote(kSample));
    ASSERT_EQ(r.status, 0) << r.err;
    // The library is fed the Y4M form of the clip and the tool the MP4, so equal lists also show
    // that decoding gives the same luma.
    const std::vector<std::string> library = LibraryReports(SampleY4m());
    EXPECT_EQ(Reports(ParseCsv(r.out)), library);
    // Among them the flash, reported as a cut into the frame after it.
    const Truth truth = SampleTruth();
    // With flashes kept, each flash adds one report to those of the true cuts.
    EXPECT_EQ(library.size(), truth.cuts.size() + truth.flashes.size());
}

TEST(Sample, SameReportsFromFileY4mPipeAndRawFrames) {
    const std::string mp4 = Quote(kSample);
    const Result file = Tool("--keep-flashes -f csv " + mp4);
    const Result y4m_file = Tool("--keep-flashes -f csv " + Quote(SampleY4m()));
    const Result pipe = Shell("ffmpeg -nostdin -loglevel error -i " + mp4 +
                              " -f yuv4mpegpipe - | \"$SCDETECT\" --keep-flashes -f csv -");
    // Raw frames have no header, so size and rate are given as options, and only the luma plane is
    // piped in.
    const Result raw = Shell("ffmpeg -nostdin -loglevel error -i " + mp4 +
                             " -vf extractplanes=y -f rawvideo - | \"$SCDETECT\" --keep-flashes -f csv --raw 320x180 "
                             "--fps 25 -");
    for (const Result *r : {&file, &y4m_file, &pipe, &raw}) ASSERT_EQ(r->status, 0) << r->err;
    const auto expected = Reports(ParseCsv(file.out));
    // Four empty lists would be equal too, so the reference must hold something.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(Reports(ParseCsv(y4m_file.out)), expected);
    EXPECT_EQ(Reports(ParseCsv(pipe.out)), expected);
    EXPECT_EQ(Reports(ParseCsv(raw.out)), expected);
}

// Frames whose luma is not 8-bit planar are converted to 8-bit gray first.
TEST(Sample, OtherPixelFormatsGiveTheSameCuts) {
    // FFV1 is lossless, so the conversion between pixel formats is what can alter the picture.
    // Only cut frames are compared, not confidences, which may shift with rounding.
    for (const char *format : {"yuv420p10le", "rgb24", "gray", "nv12"}) {
        const std::string clip = Clip(std::string("sample_") + format + ".mkv",
                                      "-i " + Quote(kSample) + " -pix_fmt " + format + " -c:v ffv1");
        const Result r = Tool("-f csv " + Quote(clip));
        ASSERT_EQ(r.status, 0) << format << ": " << r.err;
        EXPECT_EQ(CutFrames(ParseCsv(r.out)), SampleTruth().cuts) << format;
    }
}

}  // namespace
