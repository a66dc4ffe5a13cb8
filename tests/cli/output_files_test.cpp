// Report and statistics files: never an input, replaced whole, and bad
// names refused before anything is read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "cli_support.h"

namespace cli_test {
namespace {

class OutputFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = WorkPath("outputs" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        input_ = (dir_ / "input.y4m").string();
        fs::copy_file(SampleY4m(), input_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string In(const std::string &name) const { return (dir_ / name).string(); }
    // The names in the directory: a temporary file left behind shows here.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir_;
    std::string input_;
};

TEST_F(OutputFiles, AnInputIsNeverOverwritten) {
    fs::create_symlink(input_, In("symlink.csv"));
    fs::create_hard_link(input_, In("hardlink.csv"));
    const std::string before = ReadFile(input_);
    for (const std::string option : {"-o", "--stats"})
        for (const std::string &name : {input_, In("symlink.csv"), In("hardlink.csv"), In("./input.y4m")}) {
            SCOPED_TRACE(option + " " + name);
            const Result r = Tool("-q " + option + " " + Quote(name) + " " + Quote(input_));
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find("is an input"), std::string::npos) << r.err;
            EXPECT_EQ(ReadFile(input_), before);
        }
    const Result both = Tool("-q -o " + Quote(In("a.csv")) + " --stats " + Quote(In("a.csv")) + " " + Quote(input_));
    EXPECT_EQ(both.status, 2);
    EXPECT_FALSE(fs::exists(In("a.csv")));
}

TEST_F(OutputFiles, EmptyNamesAreUsageErrors) {
    for (const std::string option : {"-o", "--output", "--stats", "--thumbnails"}) {
        SCOPED_TRACE(option);
        const Result r = Tool("-q " + option + " '' " + Quote(input_));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("empty name"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(OutputFiles, AFailedRunLeavesTheGoodReportInPlace) {
    const std::string report = In("report.csv"), stats = In("stats.csv");
    const std::string args = "-q -f csv -o " + Quote(report) + " --stats " + Quote(stats) + " ";
    const Result good = Tool(args + Quote(input_));
    ASSERT_EQ(good.status, 0) << good.err;
    const std::string good_report = ReadFile(report), good_stats = ReadFile(stats);
    EXPECT_EQ(ParseCsv(good_report).back()["frames"], "75");

    const Result failed = Tool(args + Quote(input_) + " " + Quote(TruncatedSampleY4m()));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(ReadFile(report), good_report);
    EXPECT_EQ(ReadFile(stats), good_stats);
    EXPECT_EQ(Names(), (std::vector<std::string>{"input.y4m", "report.csv", "stats.csv"}));

    // With nothing there to keep, the failed run's report is written.
    fs::remove(report);
    const Result fresh = Tool("-q -f csv -o " + Quote(report) + " " + Quote(TruncatedSampleY4m()));
    EXPECT_EQ(fresh.status, 1);
    EXPECT_FALSE(ParseCsv(ReadFile(report)).empty());
}

TEST_F(OutputFiles, ReportIsReplacedWholeWithTheUsualMode) {
    const std::string report = In("report.txt");
    fs::copy_file(input_, report);  // longer than the report: nothing of it may stay
    const Result r = Tool("-q -o " + Quote(report) + " " + Quote(input_));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(report), Tool("-q " + Quote(input_)).out);
    const auto perms = fs::status(report).permissions();
    EXPECT_NE(perms & fs::perms::others_read, fs::perms::none);
    EXPECT_EQ(Names(), (std::vector<std::string>{"input.y4m", "report.txt"}));
}

TEST_F(OutputFiles, DevicesAndLinksAreWrittenThrough) {
    const std::string table = Tool("-q " + Quote(input_)).out;
    const Result out = Tool("-q -o /dev/stdout " + Quote(input_));
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out, table);
    // The link stays and the file it names gets the report.
    fs::create_directories(dir_ / "real");
    const std::string target = (dir_ / "real" / "report.txt").string();
    fs::copy_file(input_, target);
    fs::create_symlink(target, In("link.txt"));
    const Result linked = Tool("-q -o " + Quote(In("link.txt")) + " " + Quote(input_));
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(In("link.txt")));
    EXPECT_EQ(ReadFile(target), table);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);
}

TEST_F(OutputFiles, UnwritableThumbnailDirectoryBeforeAnyInputIsRead) {
    // Nobody, not even root, creates files in /proc/self.
    const Result r = Tool("--thumbnails /proc/self " + Quote(input_));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("scdetect: /proc/self: "), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST(Help, ShowsExamplesAndExitStatus) {
    const Result r = Tool("--help");
    EXPECT_EQ(r.status, 0);
    for (const char *part : {"Examples:", "scdetect -f json -o cuts.json movie.mkv", "Exit status: 0", "2 wrong usage"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace cli_test
