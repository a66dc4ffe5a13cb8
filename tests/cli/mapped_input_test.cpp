// Regular files are mapped and read in place: the same output as through a
// pipe, and a clean stop when the file changes under the reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "analyze.h"
#include "cli_support.h"
#include "frame_source.h"
#include "report.h"

namespace {

using namespace cli_test;

// Regular files are mapped and read in place, standard input is read into
// the ring: the output is the same byte for byte but for the input's name.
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
        const Result mapped = Tool(c.options + " " + Quote(c.file));
        const Result piped = Shell("cat " + Quote(c.file) + " | \"$SCDETECT\" " + c.options + " -");
        EXPECT_EQ(mapped.status, c.status) << c.options << " " << c.file << ": " << mapped.err;
        EXPECT_EQ(piped.status, c.status) << c.options << " " << c.file << ": " << piped.err;
        EXPECT_NE(piped.out.find("cut"), std::string::npos) << c.options << " " << c.file;
        EXPECT_EQ(ReplaceAll(mapped.out, c.file, "-"), piped.out) << c.options << " " << c.file;
        EXPECT_EQ(ReplaceAll(mapped.err, c.file, "standard input"), piped.err) << c.options << " " << c.file;
    }

    // Thumbnails, in colour, from frames held in the mapping and in the ring.
    const fs::path dir = WorkPath("mapped_thumbs" + std::to_string(getpid()));
    fs::remove_all(dir);
    ASSERT_EQ(Tool("--thumbnails " + Quote(dir.string()) + " " + Quote(y4m)).status, 0);
    ASSERT_EQ(Shell("cat " + Quote(y4m) + " | \"$SCDETECT\" --thumbnails " + Quote(dir.string()) + " -").status, 0);
    for (const char *n : {"0001", "0002", "0003", "0004"}) {
        const std::string from_file = ReadFile(dir / (std::string("sample-scene-") + n + ".png"));
        EXPECT_FALSE(from_file.empty()) << n;
        EXPECT_EQ(from_file, ReadFile(dir / (std::string("stdin-scene-") + n + ".png"))) << n;
    }
    fs::remove_all(dir);
}

// A mapped file that shrinks while it is read: the tool stops with a
// message naming it, having reported what it read before. To make the
// shrink land at a known frame, the thumbnail of scene 2 (frame 75, written
// once the analysis gives out that cut, at frame 112) goes into a FIFO with a one-page
// buffer. Once its first byte has been read, the tool cannot finish writing
// the thumbnail (larger than the page and that byte) until the test reads
// on: the tool is held in that write, the file is truncated, then the tool
// goes on to frame 113.
TEST(MappedInput, FileThatShrinksWhileBeingReadEndsWithAMessage) {
    struct Case {
        std::string name, source;
        std::vector<std::string> options;
    } cases[] = {
        {"shrinking.y4m", SampleY4m(), {}},
        {"shrinking.gray", SampleGray(), {"--raw", "320x180", "--fps", "25"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path input = WorkPath(std::to_string(getpid()) + c.name);
        fs::copy_file(c.source, input, fs::copy_options::overwrite_existing);
        const fs::path dir = WorkPath("shrink_thumbs" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path fifo = dir / (input.stem().string() + "-scene-0002.png");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Opened without waiting for the writer; reads block from then on.
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        const int capacity = fcntl(reader, F_SETPIPE_SZ, 4096);
        ASSERT_GT(capacity, 0);
        ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);

        const fs::path out = WorkPath("shrink" + std::to_string(getpid()) + ".csv");
        const fs::path err = WorkPath("shrink" + std::to_string(getpid()) + ".err");
        const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_TRUE(in_fd >= 0 && out_fd >= 0 && err_fd >= 0);
        std::vector<std::string> args{"-f", "csv", "--thumbnails", dir.string()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(input.string());
        const pid_t tool = SpawnTool(args, in_fd, out_fd, err_fd);
        for (int fd : {in_fd, out_fd, err_fd}) close(fd);
        ASSERT_GT(tool, 0);

        // The first byte of the thumbnail: the tool has decided the cut and
        // is writing the picture. (The limit only keeps a tool that never
        // writes it from hanging the suite.)
        const bool writing = WaitUntilReadable(reader);
        EXPECT_TRUE(writing) << "the tool never wrote the thumbnail";
        char buffer[4096];
        std::size_t png_bytes = 0;
        if (writing) {
            const ssize_t first = read(reader, buffer, 1);
            EXPECT_EQ(first, 1);
            png_bytes += first > 0 ? static_cast<std::size_t>(first) : 0;
        }
        ASSERT_EQ(truncate(input.c_str(), 1 << 20), 0);
        for (ssize_t n; writing && (n = read(reader, buffer, sizeof buffer)) > 0;)
            png_bytes += static_cast<std::size_t>(n);
        close(reader);
        if (!writing) kill(tool, SIGKILL);
        const int status = WaitForExit(tool);
        EXPECT_GT(png_bytes, static_cast<std::size_t>(capacity) + 1) << "the thumbnail fitted in the pipe";

        EXPECT_EQ(status, 1);
        EXPECT_EQ(ReadFile(err), "scdetect: " + input.string() + ": file shrank while being read\n");
        const auto rows = ParseCsv(ReadFile(out));
        EXPECT_EQ(CutFrames(rows), std::vector<int64_t>{75});
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back()["record"], "scene");
        EXPECT_EQ(rows.back()["first_frame"], "75");
        EXPECT_EQ(rows.back()["last_frame"], "112");
        EXPECT_EQ(rows.back()["end"], "4.520000");
        for (const fs::path &p : {input, out, err}) fs::remove(p);
        fs::remove_all(dir);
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
// the analysis gives out the sample's first cut (frame 75) when frame 112
// is read.
TEST(MappedInput, NothingDecidedFromAChangedFrameIsReported) {
    struct Case {
        int64_t changed_at;
        std::vector<int64_t> cuts;
        int64_t last_frame, end_us;
    } cases[] = {
        {112, {}, 111, 4480000},
        {113, {75}, 112, 4520000},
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
