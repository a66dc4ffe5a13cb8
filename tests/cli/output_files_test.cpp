// Report and statistics files: never an input, replaced whole, and bad
// names refused before anything is read. Everything a run writes (images,
// pieces too) goes only where the tool names it, whole or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>

#include "cli_support.h"

extern char **environ;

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
    const std::string report = In("report.csv"), stats = In("stats.csv"), page = In("page.html");
    const std::string args =
        "-q -f csv -o " + Quote(report) + " --stats " + Quote(stats) + " --html " + Quote(page) + " ";
    const Result good = Tool(args + Quote(input_));
    ASSERT_EQ(good.status, 0) << good.err;
    const std::string good_report = ReadFile(report), good_stats = ReadFile(stats), good_page = ReadFile(page);
    EXPECT_EQ(ParseCsv(good_report).back()["frames"], "75");
    EXPECT_NE(good_page.find("</html>"), std::string::npos);

    const Result failed = Tool(args + Quote(input_) + " " + Quote(TruncatedSampleY4m()));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(ReadFile(report), good_report);
    EXPECT_EQ(ReadFile(stats), good_stats);
    EXPECT_EQ(ReadFile(page), good_page);
    EXPECT_EQ(Names(), (std::vector<std::string>{"input.y4m", "page.html", "report.csv", "stats.csv"}));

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

// Wrong usage is told before anything is read or made, whatever the order
// of the options: no directory of --split or --images, no --scenes file.
TEST_F(OutputFiles, UsageErrorsComeBeforeAnythingIsReadOrMade) {
    const std::string pieces = Quote(In("pieces")), images = Quote(In("images")), input = Quote(input_);
    const struct {
        std::string args, message;
    } cases[] = {
        {"--split " + pieces + " --images " + images + " --image-format bmp " + input, "--image-format: "},
        {"--images " + images + " --min-scene-len bad " + input, "--min-scene-len: "},
        {"--images " + images + " -f edl " + input + " " + input, "-f edl lists the scenes of one input"},
        {"--scenes " + Quote(In("missing.csv")) + " --min-scene-len bad " + input, "--min-scene-len: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = Tool("-q " + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(Names(), std::vector<std::string>{"input.y4m"});
    }
}

void WriteText(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

fs::perms Mode(const std::string &path) { return fs::status(path).permissions() & fs::perms::mask; }

bool HasTemporary(const fs::path &dir) {
    for (const auto &entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().rfind(".scdetect-", 0) == 0) return true;
    return false;
}

// Starts the tool with the signals it cleans up after at their default
// action, whatever the test runner ignores (a shell's background job
// ignores SIGINT).
pid_t SpawnWithDefaultSignals(const std::vector<std::string> &args) {
    std::vector<std::string> words{kTool};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigemptyset(&none);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, kTool.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    EXPECT_EQ(rc, 0);
    return rc == 0 ? pid : -1;
}

// Links, modes, aliases and signals: what a run writes goes only where the
// tool names it. A symbolic link planted where an image, a piece or the
// pieces' list goes is replaced, not written through; a replaced file
// keeps its mode (a hard link to it keeps the old contents: the new file
// is a new file); two spellings of one name are one name; and a run ended
// by a signal leaves no temporary file and the old outputs as they were.
TEST_F(OutputFiles, SafeFromLinksModesAliasesAndSignals) {
    const std::string small = In("small.mp4");
    fs::copy_file(CutsClip("names_cuts.mp4", "25", 60, {20, 40}), small);
    const std::string victim = In("victim"), outside = In("made-through-a-link");
    WriteText(victim, "keep\n");
    const struct {
        std::string option, dir, linked, dangling;
    } planted[] = {
        {"--thumbnails", "th", "small-0001-01.png", "small-0002-01.png"},
        {"--images", "im", "small-0001-01.jpg", "small-0003-03.jpg"},
        {"--split", "sp", "small-scene-0001.mp4", "small-pieces.csv"},
    };
    for (const auto &p : planted) {
        SCOPED_TRACE(p.option);
        fs::create_directories(In(p.dir));
        fs::create_symlink(victim, In(p.dir) + "/" + p.linked);
        fs::create_symlink(outside, In(p.dir) + "/" + p.dangling);
        const Result r = Tool("-q " + p.option + " " + Quote(In(p.dir)) + " " + Quote(small));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(victim), "keep\n");
        EXPECT_FALSE(fs::exists(outside));
        for (const std::string &name : {p.linked, p.dangling})
            EXPECT_EQ(fs::symlink_status(In(p.dir) + "/" + name).type(), fs::file_type::regular) << name;
    }

    // Modes kept: the report, the statistics and an image.
    const std::string report = In("report.csv"), stats = In("stats.csv"), image = In("th/small-0001-01.png");
    WriteText(report, "old report\n");
    WriteText(stats, "old stats\n");
    fs::permissions(report, fs::perms(0600));
    fs::permissions(stats, fs::perms(0640));
    fs::permissions(image, fs::perms(0604));
    fs::create_hard_link(report, In("report-link.csv"));
    const Result modes = Tool("-q -f csv -o " + Quote(report) + " --stats " + Quote(stats) + " --thumbnails " +
                              Quote(In("th")) + " " + Quote(small));
    ASSERT_EQ(modes.status, 0) << modes.err;
    EXPECT_EQ(ParseCsv(ReadFile(report)).size(), 5u);
    EXPECT_EQ(Mode(report), fs::perms(0600));
    EXPECT_EQ(Mode(stats), fs::perms(0640));
    EXPECT_EQ(Mode(image), fs::perms(0604));
    EXPECT_EQ(ReadFile(In("report-link.csv")), "old report\n");

    // One name spelt two ways, existing or not yet.
    for (const bool existing : {false, true}) {
        fs::remove(In("r.csv"));
        if (existing) WriteText(In("r.csv"), "old\n");
        for (const std::string &alias :
             {std::string("./r.csv"), std::string("nowhere/../r.csv"), In("r.csv"),
              "../" + dir_.filename().string() + "/r.csv"}) {
            SCOPED_TRACE(alias + (existing ? " (existing)" : ""));
            const Result r = Shell("cd " + Quote(dir_.string()) + " && \"$SCDETECT\" -q -o r.csv --stats " +
                                   Quote(alias) + " " + Quote(small));
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find("--output and --stats name the same file"), std::string::npos) << r.err;
            EXPECT_EQ(fs::exists(In("r.csv")), existing);
        }
    }

    // Signals in the middle of a run: the tool holds both temporary files
    // from before it opens its input, a FIFO that the test has written only
    // a frame's header into.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string fifo = In("live.y4m");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string head = ReadFile(input_).substr(0, 4096);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        const std::string old_report = ReadFile(report), old_stats = ReadFile(stats);
        const pid_t tool = SpawnWithDefaultSignals({"-q", "-o", report, "--stats", stats, fifo});
        ASSERT_GT(tool, 0);
        const int fd = open(fifo.c_str(), O_WRONLY);  // returns once the tool has opened it
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
        kill(tool, signal_number);
        close(fd);
        int status = 0;
        ASSERT_EQ(waitpid(tool, &status, 0), tool);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
        EXPECT_FALSE(HasTemporary(dir_));
        EXPECT_EQ(ReadFile(report), old_report);
        EXPECT_EQ(ReadFile(stats), old_stats);
    }
}

// Writes that fail, as on a full disk: files under a file size limit
// (which needs no privilege; SIGXFSZ ignored, so that writes fail with
// EFBIG), standard streams on /dev/full. Each gives the system's reason
// and leaves nothing half written; the report and statistics of one run
// are replaced together or not at all.
TEST_F(OutputFiles, FailedWritesGiveTheReasonAndLeaveNothingHalfWritten) {
    const std::string report = In("report.txt"), stats = In("stats.csv");
    WriteText(report, "old report\n");
    WriteText(stats, "old stats\n");
    const auto limited = [&](const std::string &args, bool ignore_xfsz = true) {
        // 8 KiB: the table fits, the statistics, an image and a piece do not.
        return Shell(std::string("( ") + (ignore_xfsz ? "trap '' XFSZ; " : "") + "ulimit -f 8; exec \"$SCDETECT\" -q " +
                     args + " " + Quote(input_) + " )");
    };
    const struct {
        std::string args, message;
        std::string dir;  // where images or pieces go, empty at the end
    } cases[] = {
        {"-o " + Quote(report) + " --stats " + Quote(stats), stats + ": write error: File too large", ""},
        {"--thumbnails " + Quote(In("th")), "th/input-0001-01.png: File too large", "th"},
        {"--split " + Quote(In("sp")), "sp/input-scene-0001.mkv: File too large", "sp"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = limited(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (!c.dir.empty()) {
            EXPECT_TRUE(fs::is_empty(In(c.dir)));
        }
        EXPECT_EQ(ReadFile(report), "old report\n");
        EXPECT_EQ(ReadFile(stats), "old stats\n");
        EXPECT_FALSE(HasTemporary(dir_));
    }
    // Where the limit's signal is not ignored it ends the run, which first
    // removes its temporary files: the report's and the statistics', and
    // those of the images and pieces that the tool's FFmpeg part writes.
    for (const std::string &args : {"-o " + Quote(report) + " --stats " + Quote(stats),
                                    "--thumbnails " + Quote(In("th")), "--split " + Quote(In("sp"))}) {
        SCOPED_TRACE(args);
        const Result killed = limited(args, false);
        EXPECT_EQ(killed.status, 128 + SIGXFSZ) << killed.err;
        EXPECT_FALSE(HasTemporary(dir_));
        EXPECT_EQ(ReadFile(stats), "old stats\n");
    }

    for (const std::string &args : {std::string("-o /dev/full"), std::string("> /dev/full")}) {
        const Result full = Tool("-q " + args + " " + Quote(input_));
        EXPECT_EQ(full.status, 1) << args;
        EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << args << ": " << full.err;
    }
}

TEST(Help, ShowsExamplesAndExitStatus) {
    const Result r = Tool("--help");
    EXPECT_EQ(r.status, 0);
    for (const char *part : {"Examples:", "scdetect -f json -o cuts.json movie.mkv", "Exit status: 0", "2 wrong usage"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace cli_test
