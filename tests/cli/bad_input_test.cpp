// Bad input and wrong usage: one line on standard error that says what is
// wrong, and the exit status (2 wrong usage, 1 an input failed).
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "cli_support.h"

namespace {

using namespace cli_test;
using nlohmann::json;

// The inputs the rows run on, each made when a row needs it.
std::string Garbage() { return WriteFile("bad_garbage.mp4", std::string(5000, '\x5a')); }
// Only a header and a frame marker, with no samples behind them, so the size message has to come
// from the header's W and H, not from a short frame.
std::string HugeY4m() { return WriteFile("bad_huge.y4m", "YUV4MPEG2 W100000 H100000 F25:1\nFRAME\n"); }
std::string DeepY4m() { return WriteFile("bad_deep.y4m", "YUV4MPEG2 W16 H16 F25:1 C420p10\nFRAME\n"); }
std::string NoRateY4m() { return WriteFile("bad_norate.y4m", "YUV4MPEG2 W16 H16\n"); }
std::string Empty() { return WriteFile("bad_empty.mp4", ""); }
// Two whole frames of 320 * 180 = 57600 bytes and 7 bytes of a third, which is frame 2 counted
// from 0. The sizes must stay in step with the TruncatedRawFrame row.
std::string ShortRaw() { return WriteFile("bad_short.gray", std::string(320 * 180 * 2 + 7, '\x40')); }
std::string Missing() { return WorkPath("no_such_file.mp4").string(); }
// The sample has to be longer than 80000 bytes: substr would otherwise return all of it and the
// row would run on an intact file.
std::string TruncatedMp4() { return WriteFile("bad_truncated.mp4", ReadFile(kSample).substr(0, 80000)); }

struct BadInputCase {
    const char *name;
    // Arguments after the tool's name, "{}" for the input's path (quoted).
    std::string args;
    // A function, not a finished path: the table is filled during static initialisation, when
    // kSample, defined in another source file, may not be constructed yet.
    std::string (*input)();  // null when the row needs none
    int status;
    // How standard error starts; "{}" for the input's path.
    std::string message;
};

// GoogleTest prints a failing row through this.
std::ostream &operator<<(std::ostream &out, const BadInputCase &c) { return out << c.name << ": " << c.args; }

// The arguments are shell text, so "- < {}" really redirects standard input. Messages are compared
// as prefixes, which lets the TruncatedMp4 row leave the wording after the path open.
const BadInputCase kBadInputCases[] = {
    // Wrong usage.
    {"NoInput", "", nullptr, 2, "scdetect: INPUT is required"},
    {"UnknownOption", "--bogus x", nullptr, 2, "scdetect: The following argument was not expected: --bogus"},
    {"UnknownFormat", "-f xml x", nullptr, 2, "scdetect: --format: xml not in {table,csv,json,edl,scenes-csv,chapters,mkv-chapters,qpfile,otio,xmeml}"},
    {"NoJobs", "-j 0 x", nullptr, 2, "scdetect: --jobs: Value 0 not in range 1 to 256"},
    {"RawSizeWithoutHeight", "--raw 320x x", nullptr, 2, "scdetect: --raw: invalid frame size '320x'"},
    {"RawSizeTooLarge", "--raw 100000x100000 --fps 25 x", nullptr, 2,
     "scdetect: --raw: frame size 100000x100000 is too large"},
    {"RawWithoutRate", "--raw 320x180 x", nullptr, 2, "scdetect: --raw needs --fps"},
    {"ZeroRate", "--raw 320x180 --fps 0 x", nullptr, 2, "scdetect: --fps: invalid frame rate '0'"},
    {"RateWithoutRaw", "--fps 25 x", nullptr, 2, "scdetect: --fps applies only to --raw input"},
    {"StandardInputTwice", "- -", nullptr, 2, "scdetect: standard input (-) can be read only once"},
    {"SplitNamesClash", "--split t a/x.mp4 b/x.mkv", nullptr, 2, "scdetect: two inputs are named 'x'"},
    // Unreadable or malformed input.
    {"MissingFile", "{}", Missing, 1, "scdetect: {}: No such file or directory"},
    {"Garbage", "{}", Garbage, 1, "scdetect: {}: Invalid data found when processing input"},
    {"EmptyFile", "{}", Empty, 1, "scdetect: {}: empty input"},
    {"Y4mFrameTooLarge", "{}", HugeY4m, 1, "scdetect: {}: frame size 100000x100000 is too large"},
    {"Y4mTenBitSamples", "{}", DeepY4m, 1, "scdetect: {}: unsupported sample format '420p10'"},
    {"Y4mWithoutRate", "{}", NoRateY4m, 1, "scdetect: {}: YUV4MPEG2 header has no frame rate (F)"},
    {"GarbageOnStandardInput", "- < {}", Garbage, 1, "scdetect: standard input: Invalid data found when processing input"},
    {"EmptyStandardInput", "- < {}", Empty, 1, "scdetect: standard input: empty input"},
    {"TruncatedY4m", "{}", TruncatedSampleY4m, 1,
     "scdetect: {}: truncated frame at frame 299 (85400 of 86400 bytes)"},
    {"TruncatedMp4", "{}", TruncatedMp4, 1, "scdetect: {}: "},
    {"TruncatedRawFrame", "--raw 320x180 --fps 25 {}", ShortRaw, 1,
     "scdetect: {}: truncated frame at frame 2 (7 of 57600 bytes)"},
};

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, ClearMessageAndExitStatus) {
    const BadInputCase &c = GetParam();
    const std::string input = c.input ? c.input() : "";
    // The command gets the path quoted for the shell; the expected message gets it bare, as the
    // tool prints it.
    const Result r = Tool(ReplaceAll(c.args, "{}", Quote(input)));
    const std::string message = ReplaceAll(c.message, "{}", input);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err.substr(0, message.size()), message);
    // Exactly one line, which also catches extra output after the prefix compared above.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, BadInput, ::testing::ValuesIn(kBadInputCases),
                         [](const ::testing::TestParamInfo<BadInputCase> &info) { return info.param.name; });

// A plain TEST can share the name BadInput with the fixture because the rows are registered under
// Rows/BadInput.
TEST(BadInput, FramesBeforeATruncatedFrameAreStillReported) {
    const std::string cut = TruncatedSampleY4m();
    const Result r = Tool("-f csv " + Quote(cut));
    EXPECT_EQ(r.status, 1);
    const auto rows = ParseCsv(r.out);
    EXPECT_EQ(CutFrames(rows), SampleTruth().cuts);
    // Frame 299 is the cut one, so 298 is the last whole frame and the count below, from 0 to 298,
    // is 299.
    EXPECT_EQ(rows.back()["last_frame"], "298");
    // The run fails here too, yet its output must still be a complete JSON document, or parse
    // throws.
    const json doc = json::parse(Tool("-f json " + Quote(cut)).out);
    EXPECT_EQ(doc[0]["frames"], 299);
    EXPECT_NE(doc[0]["error"].get<std::string>().find("truncated frame"), std::string::npos);
}

}  // namespace
