// The options of the scene analysis as the tool takes them: the minimum
// confidence, the minimum scene length, the raw reports and the per-frame
// statistics file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using namespace cli_test;

std::vector<CsvRow> CsvOf(const std::string &args) {
    const Result r = Tool("-f csv " + args + " " + Quote(kSample));
    EXPECT_EQ(r.status, 0) << r.err;
    return ParseCsv(r.out);
}

// The sample's cuts: 75 (0.862), 151 (0.659, through a blended frame) and
// 225 (0.930); its flash at 110.
TEST(AnalysisOptions, MinimumConfidenceAndSceneLength) {
    const struct {
        std::string args;
        std::vector<int64_t> cuts;
    } cases[] = {
        {"", {75, 151, 225}},
        {"--min-confidence 0.7", {75, 225}},
        {"--min-confidence 0.95", {}},
        {"--min-scene-len 75", {75, 151}},    // 225 would end a scene of 74 frames
        {"--min-scene-len 76", {151}},        // 75 would end the first scene at 75 frames
        {"--min-scene-len 3s", {75, 151}},    // 3 s is 75 frames at 25 fps
        {"--min-scene-len 0", {75, 151, 225}},
    };
    for (const auto &c : cases) EXPECT_EQ(CutFrames(CsvOf(c.args)), c.cuts) << c.args;
}

TEST(AnalysisOptions, RawReportsAreTheLibrarysAndKeepFlashesIsTheirOldName) {
    const auto raw = CsvOf("--raw-reports");
    EXPECT_EQ(CutFrames(raw), (std::vector<int64_t>{75, 111, 151, 225}));  // the flash is a cut
    EXPECT_EQ(Reports(raw), Reports(CsvOf("--keep-flashes")));
    // Options of the analysis change nothing then.
    EXPECT_EQ(Reports(raw), Reports(CsvOf("--raw-reports --min-confidence 0.95 --min-scene-len 200")));
}

TEST(AnalysisOptions, BadValuesAreUsageErrors) {
    for (const std::string args : {"--min-scene-len abc", "--min-scene-len 1.5", "--min-scene-len -3",
                                   "--min-scene-len s", "--min-confidence x", "--min-confidence nan"}) {
        const Result r = Tool(args + " " + Quote(kSample));
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("scdetect: "), std::string::npos) << args;
        EXPECT_EQ(r.out, "") << args;
    }
}

// The table the Python and Java tests read too: the library's check decides,
// and the tool gives its message after the option's name.
TEST(AnalysisOptions, CheckedAsTheLibraryChecksThem) {
    std::ifstream table(OPTION_CHECKS);
    ASSERT_TRUE(table) << OPTION_CHECKS;
    int rows = 0;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string field, value, verdict;
        if (!(fields >> field >> value) || field[0] == '#') continue;
        std::getline(fields >> std::ws, verdict);
        std::string args;
        if (field == "min_confidence") {
            args = "--min-confidence=" + value;
        } else if (value[0] == '-') {
            continue;  // no spelling for a negative length
        } else if (field == "min_scene_frames") {
            args = "--min-scene-len=" + value;
        } else if (field == "min_scene_us") {
            args = "--min-scene-len=" + std::to_string(std::stoll(value) / 1e6) + "s";
        } else {
            ADD_FAILURE() << "unknown field " << field;
            continue;
        }
        ++rows;
        const Result r = Tool("-q -f csv " + args + " " + Quote(kSample));
        if (verdict == "ok") {
            EXPECT_EQ(r.status, 0) << args << ": " << r.err;
        } else {
            EXPECT_EQ(r.status, 2) << args;
            const std::string flag = args.substr(0, args.find('='));
            EXPECT_NE(r.err.find("scdetect: " + flag + ": " + verdict + " "), std::string::npos) << r.err;
            EXPECT_EQ(r.out, "") << args;
        }
    }
    EXPECT_GE(rows, 6);
}

TEST(AnalysisOptions, StatsHaveOneRowPerFrameAndSayWhatWasDecided) {
    const fs::path stats = WorkPath("stats" + std::to_string(getpid()) + ".csv");
    const Result r = Tool("-q --stats " + Quote(stats.string()) + " " + Quote(kSample));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = ReadFile(stats);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "input,frame,time,mean,contrast,change,uniform,report,report_confidence,report_duration,"
              "similarity,decision,event,distribution_change");
    // (No field of these rows holds a comma or a quote.)
    std::vector<CsvRow> rows;
    const std::vector<std::string> lines = Split(text, '\n');
    const std::vector<std::string> header = Split(lines.at(0), ',');
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        const std::vector<std::string> cells = Split(lines[i], ',');
        ASSERT_EQ(cells.size(), header.size()) << lines[i];
        CsvRow row;
        for (std::size_t c = 0; c < cells.size(); ++c) row.field[header[c]] = cells[c];
        rows.push_back(row);
    }
    ASSERT_EQ(rows.size(), 300u);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        ASSERT_EQ(rows[k]["frame"], std::to_string(k));
        EXPECT_EQ(rows[k]["input"], kSample);
    }
    EXPECT_EQ(rows[75]["report"], "1");
    EXPECT_EQ(rows[75]["decision"], "boundary");
    EXPECT_EQ(rows[75]["event"], "cut");
    EXPECT_EQ(rows[111]["decision"], "flash");
    EXPECT_EQ(rows[111]["event"], "flash");
    EXPECT_EQ(rows[151]["report_duration"], "1");
    EXPECT_EQ(rows[100]["report"], "0");
    EXPECT_EQ(rows[100]["decision"], "");
    EXPECT_EQ(rows[3]["time"], "0.120000");
    fs::remove(stats);
}

}  // namespace
