// Regular files are mapped (and read in place or by offset): the same
// output as through a pipe, and a clean stop when the file changes under
// the reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "run/analyze.h"
#include "cli_support.h"
#include "input/frame_source.h"
#include "report/report.h"

namespace {

using namespace cli_test;

// Regular files are mapped, standard input is read as a stream: the output
// is the same byte for byte but for the input's name, whichever way the
// file is read.
TEST(MappedInput, SameOutputAsThroughAPipe) {
    const std::string y4m = SampleY4m();
    const std::string cut = TruncatedSampleY4m();
    const std::string gray = SampleGray();
    struct Case {
        std::string options, file;
        int status;
    } cases[] = {
        {"", y4m, 0},
        {"-f csv --keep-flashes", y4m, 0},
        {"-f json", y4m, 0},
        {"-f csv --raw 320x180 --fps 25", gray, 0},
        {"-f csv", cut, 1},
    };
    for (const Case &c : cases) {
        const Result piped = Shell("cat " + Quote(c.file) + " | \"$SCDETECT\" " + c.options + " -");
        EXPECT_EQ(piped.status, c.status) << c.options << " " << c.file << ": " << piped.err;
        EXPECT_NE(piped.out.find("cut"), std::string::npos) << c.options << " " << c.file;
        // As the reader chooses, and each way of reading a file forced.
        for (const char *reading : {"", "in-place", "by-offset", "unmapped", "cold"}) {
            const std::string env = *reading ? std::string("SCDETECT_TEST_READING=") + reading + " " : "";
            const Result mapped = Shell(env + "\"$SCDETECT\" " + c.options + " " + Quote(c.file));
            const std::string where = c.options + " " + c.file + " " + reading;
            EXPECT_EQ(mapped.status, c.status) << where << ": " << mapped.err;
            EXPECT_EQ(ReplaceAll(mapped.out, c.file, "-"), piped.out) << where;
            EXPECT_EQ(ReplaceAll(mapped.err, c.file, "standard input"), piped.err) << where;
        }
    }

    // Pictures come from a second reading of the input, which a pipe does
    // not allow: refused before anything is read.
    const fs::path dir = WorkPath("mapped_thumbs" + std::to_string(getpid()));
    fs::remove_all(dir);
    ASSERT_EQ(Tool("--thumbnails " + Quote(dir.string()) + " " + Quote(y4m)).status, 0);
    for (const char *n : {"0001", "0002", "0003", "0004"})
        EXPECT_FALSE(ReadFile(dir / (std::string("sample-") + n + "-01.png")).empty()) << n;
    const Result piped = Shell("cat " + Quote(y4m) + " | \"$SCDETECT\" --thumbnails " + Quote(dir.string()) + " -");
    EXPECT_EQ(piped.status, 2);
    EXPECT_NE(piped.err.find("standard input cannot be read a second time"), std::string::npos) << piped.err;
    EXPECT_EQ(piped.out, "");
    fs::remove_all(dir);
}

// A mapped file that shrinks while it is read: the tool stops with a
// message naming it, having reported what it read before. The per-frame
// statistics go into a pipe of one page that the test reads row by row:
// once it has the row of frame 80 the tool has read at least frame 118
// (rows come out when the analysis is done with a frame, about 38 frames
// later, sometimes in bursts), and it can only get so far before the pipe
// holds it. The file is truncated to far fewer frames then, so the next
// frame the tool reads lies beyond the new end. How far the tool got
// depends on when the truncation lands, so the report is checked against
// that: the cuts the detector had reported by its last frame and no
// others, however many of them the analysis had already let out.
TEST(MappedInput, FileThatShrinksWhileBeingReadEndsWithAMessage) {
    struct Case {
        std::string name, source;
        std::vector<std::string> options;
    } cases[] = {
        {"shrinking.y4m", SampleY4m(), {}},
        {"shrinking.gray", SampleGray(), {"--raw", "320x180", "--fps", "25"}},
    };
    std::signal(SIGPIPE, SIG_IGN);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = WorkPath(std::to_string(getpid()) + c.name);
        fs::copy_file(c.source, input, fs::copy_options::overwrite_existing);
        int stats[2];
        ASSERT_EQ(pipe2(stats, O_CLOEXEC), 0);
        const int capacity = fcntl(stats[0], F_SETPIPE_SZ, 4096);
        ASSERT_GT(capacity, 0);

        const fs::path out = WorkPath("shrink" + std::to_string(getpid()) + ".csv");
        const fs::path err = WorkPath("shrink" + std::to_string(getpid()) + ".err");
        const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_TRUE(in_fd >= 0 && out_fd >= 0 && err_fd >= 0);
        // The child reaches the pipe's write end as its descriptor 3.
        std::vector<std::string> args{"-f", "csv", "--stats", "/dev/fd/3"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(input.string());
        const pid_t tool = SpawnTool(args, in_fd, out_fd, err_fd, stats[1]);
        for (int fd : {in_fd, out_fd, err_fd, stats[1]}) close(fd);
        ASSERT_GT(tool, 0);

        // Rows up to frame 80. (The limit only keeps a tool that never
        // writes them from hanging the suite.)
        std::string rows;
        char buffer[4096];
        while (rows.find("\n" + input.string() + ",80,") == std::string::npos && WaitUntilReadable(stats[0])) {
            const ssize_t n = read(stats[0], buffer, 64);
            if (n <= 0) break;
            rows.append(buffer, static_cast<std::size_t>(n));
        }
        EXPECT_NE(rows.find("\n" + input.string() + ",80,"), std::string::npos) << "no statistics row for frame 80";
        ASSERT_EQ(truncate(input.c_str(), 1 << 20), 0);
        for (ssize_t n; (n = read(stats[0], buffer, sizeof buffer)) > 0;) rows.append(buffer, static_cast<std::size_t>(n));
        close(stats[0]);
        const int status = WaitForExit(tool);

        EXPECT_EQ(status, 1);
        EXPECT_EQ(ReadFile(err), "scdetect: " + input.string() + ": file shrank while being read\n");
        const auto report = ParseCsv(ReadFile(out));
        ASSERT_FALSE(report.empty());
        EXPECT_EQ(report.back()["record"], "scene");
        const int64_t last = std::stoll(report.back()["last_frame"]);
        EXPECT_GE(last, 118);
        EXPECT_LT(last, 299);  // the sample has 300 frames: it did not get to the end
        // Nothing can name a cut before 3 frames after it are read (the
        // shortest window of the scan for unreported transitions; the
        // detector takes 6 or 7); the analysis lets it out about 38 frames
        // after it.
        std::vector<int64_t> cuts = CutFrames(report);
        for (const int64_t cut : SampleTruth().cuts) {
            const bool listed = std::find(cuts.begin(), cuts.end(), cut) != cuts.end();
            if (cut + 40 <= last) {
                EXPECT_TRUE(listed) << "cut " << cut << " missing, last frame " << last;
            }
            if (cut + 3 > last) {
                EXPECT_FALSE(listed) << "cut " << cut << " listed, last frame " << last;
            }
        }
        ASSERT_FALSE(cuts.empty());
        EXPECT_TRUE(std::includes(SampleTruth().cuts.begin(), SampleTruth().cuts.end(), cuts.begin(), cuts.end()));
        EXPECT_EQ(report.back()["first_frame"], std::to_string(cuts.back()));
        char end[32];
        std::snprintf(end, sizeof end, "%lld.%06lld", static_cast<long long>((last + 1) * 40000 / 1000000),
                      static_cast<long long>((last + 1) * 40000 % 1000000));
        EXPECT_EQ(report.back()["end"], end);
        for (const fs::path &p : {input, out, err}) fs::remove(p);
    }
}

// Reads an input and stops being intact once it has handed out frame
// `changed_at`, as a mapped file that shrinks while the detector reads that
// frame does.
class ChangesUnderTheReader final : public scdetect::FrameSource {
public:
    ChangesUnderTheReader(std::unique_ptr<scdetect::FrameSource> inner, int64_t changed_at)
        : inner_(std::move(inner)), changed_at_(changed_at) {}
    Status Next(int slot, scdetect::FrameView *view, std::string *error) override {
        ++handed_out_;
        return inner_->Next(slot, view, error);
    }
    scdetect::FrameSize size() const override { return inner_->size(); }
    int64_t EndTimeUs() const override { return inner_->EndTimeUs(); }
    bool Intact(std::string *error) const override {
        if (handed_out_ <= changed_at_) return true;
        *error = "changed";
        return false;
    }
    bool Picture(int slot, scdetect::Image *image, std::string *error) override {
        return inner_->Picture(slot, image, error);
    }

private:
    std::unique_ptr<scdetect::FrameSource> inner_;
    int64_t changed_at_;
    int64_t handed_out_ = 0;
};

struct CutRecorder final : scdetect::ReportWriter {
    std::vector<int64_t> cuts;
    void InputStart(const scdetect::TextSink &, std::size_t, const std::string &, int32_t, int32_t) override {}
    void OnCut(const scdetect::TextSink &, const scdetect::Cut &cut) override { cuts.push_back(cut.frame); }
    void OnFlash(const scdetect::TextSink &, const scdetect::Cut &) override {}
    void InputEnd(const scdetect::TextSink &, const scdetect::InputEnd &) override {}
};

// Nothing decided from a frame read after the input changed is reported:
// the analysis gives out the sample's first cut (frame 75) when frame 143
// is read.
TEST(MappedInput, NothingDecidedFromAChangedFrameIsReported) {
    struct Case {
        int64_t changed_at;
        std::vector<int64_t> cuts;
        int64_t last_frame, end_us;
    } cases[] = {
        {143, {}, 142, 5720000},
        {144, {75}, 143, 5760000},
    };
    for (const Case &c : cases) {
        scdetect::InputSettings settings;
        settings.path = SampleY4m();
        std::string error;
        auto inner = scdetect::OpenFrameSource(settings, &error);
        ASSERT_TRUE(inner) << error;
        ChangesUnderTheReader source(std::move(inner), c.changed_at);
        CutRecorder writer;
        const scdetect::InputEnd end = scdetect::Analyze(source, {}, writer, [](std::string_view) {});
        EXPECT_EQ(end.error, "changed") << c.changed_at;
        EXPECT_EQ(writer.cuts, c.cuts) << c.changed_at;
        EXPECT_EQ(end.frames, c.last_frame + 1) << c.changed_at;
        ASSERT_FALSE(end.scenes.empty());
        EXPECT_EQ(end.scenes.size(), c.cuts.size() + 1) << c.changed_at;
        EXPECT_EQ(end.scenes.back().last_frame, c.last_frame) << c.changed_at;
        EXPECT_EQ(end.scenes.back().end_us, c.end_us) << c.changed_at;
    }
}

}  // namespace
