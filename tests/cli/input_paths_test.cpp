// Every way of naming an input reads the same frames: a pipe, a FIFO,
// /dev/stdin, process substitution and a URL give the report of the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli_support.h"

namespace cli_test {
namespace {

// The JSON report without the input's name, which differs by path.
std::string Unnamed(const std::string &json) {
    nlohmann::json report = nlohmann::json::parse(json, nullptr, false);
    if (report.is_discarded()) return "not JSON: " + json;
    for (auto &input : report) input.erase("input");
    return report.dump(1);
}

struct Path {
    const char *name;
    const char *command;  // INPUT stands for the file, OPTS for options
};

const Path kPaths[] = {
    {"pipe", "cat INPUT | \"$SCDETECT\" OPTS -"},
    {"redirect", "\"$SCDETECT\" OPTS - < INPUT"},
    {"dev_stdin_pipe", "cat INPUT | \"$SCDETECT\" OPTS /dev/stdin"},
    {"process_substitution", "bash -c '\"$0\" OPTS <(cat INPUT)' \"$SCDETECT\""},
    {"fifo",
     "d=$(mktemp -d) && mkfifo \"$d/f\" && { cat INPUT > \"$d/f\" & \"$SCDETECT\" OPTS \"$d/f\"; rc=$?; wait; "
     "rm -r \"$d\"; exit $rc; }"},
};

void ExpectEveryPathLikeTheFile(const std::string &file, const std::string &options) {
    const Result direct = Tool("-q -f json " + options + " " + Quote(file));
    ASSERT_EQ(direct.status, 0) << direct.err;
    ASSERT_NE(direct.out.find("\"cuts\""), std::string::npos);
    for (const Path &path : kPaths) {
        SCOPED_TRACE(path.name);
        // The file's name goes inside single quotes in the bash -c case.
        std::string command = ReplaceAll(path.command, "INPUT", file);
        command = ReplaceAll(command, "OPTS", "-q -f json " + options);
        const Result r = Shell(command);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Unnamed(r.out), Unnamed(direct.out));
    }
}

TEST(InputPaths, ContainerThroughEveryPath) { ExpectEveryPathLikeTheFile(kSample, ""); }

TEST(InputPaths, Y4mThroughEveryPath) { ExpectEveryPathLikeTheFile(SampleY4m(), ""); }

TEST(InputPaths, RawThroughEveryPath) { ExpectEveryPathLikeTheFile(SampleGray(), "--raw 320x180 --fps 25"); }

TEST(InputPaths, IndexAtTheEndNeedsAFile) {
    // The index after the frames: standard input that is a file is opened
    // again so that FFmpeg can seek; a pipe cannot be, and says so.
    const std::string clip = Clip("paths_index_at_end.mp4", "-i " + Quote(kSample) + " -c copy");
    const Result direct = Tool("-q -f json " + Quote(clip));
    ASSERT_EQ(direct.status, 0) << direct.err;
    const Result redirected = Tool("-q -f json - < " + Quote(clip));
    EXPECT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(Unnamed(redirected.out), Unnamed(direct.out));
    const Result piped = Shell("cat " + Quote(clip) + " | \"$SCDETECT\" -q -");
    EXPECT_EQ(piped.status, 1);
    EXPECT_NE(piped.err.find("scdetect: standard input: "), std::string::npos) << piped.err;
}

// A container on a live pipe is decoded as it arrives: the first cut comes
// out while the test still holds back the rest of the stream.
TEST(InputPaths, ContainerOnALivePipeIsReadAsItComes) {
    const std::string clip = Clip("paths_sample.mkv", "-i " + Quote(kSample) + " -c copy");
    const std::string bytes = ReadFile(clip);
    // Up to the packet at 8 s (frame 200): the cut at 75 is decided by
    // frame 143, with room for the decoder's delay.
    const Result packets =
        Shell("ffprobe -v error -select_streams v -show_entries packet=pts_time,pos -of csv=p=0 " + Quote(clip));
    ASSERT_EQ(packets.status, 0) << packets.err;
    std::size_t first_part = 0;
    for (const std::string &line : Split(packets.out, '\n')) {
        const auto fields = Split(line, ',');
        if (fields.size() >= 2 && std::stod(fields[0]) >= 8.0) {
            first_part = std::stoul(fields[1]);
            break;
        }
    }
    ASSERT_GT(first_part, 0u);
    const LiveResult r = FeedLive({"-f", "csv", "-"}, bytes, first_part, ",cut,1,75,");
    EXPECT_TRUE(r.early) << "the first cut came out only after the input ended";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(CutFrames(ParseCsv(r.out)), SampleTruth().cuts);
}

TEST(InputPaths, EmptyPipeIsAnError) {
    const Result r = Shell("printf '' | \"$SCDETECT\" -q -");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("empty input"), std::string::npos) << r.err;
}

TEST(InputPaths, GarbagePipeFailsWithAMessage) {
    const Result r = Shell("head -c 100000 /dev/zero | \"$SCDETECT\" -q -");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("scdetect: standard input: "), std::string::npos) << r.err;
}

// A small HTTP server with byte ranges (containers seek): it binds a free
// port and prints it, then its process id, on its first line.
const char kServer[] = R"(import http.server, os, sys
data = open(sys.argv[1], 'rb').read()
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path != '/clip':
            self.send_error(404)
            return
        start, end = 0, len(data)
        ask = self.headers.get('Range', '')
        if ask.startswith('bytes='):
            first, _, last = ask[6:].partition('-')
            start = int(first or 0)
            end = min(int(last) + 1, len(data)) if last else len(data)
            self.send_response(206)
            self.send_header('Content-Range', 'bytes %d-%d/%d' % (start, end - 1, len(data)))
        else:
            self.send_response(200)
        self.send_header('Content-Length', str(end - start))
        self.send_header('Accept-Ranges', 'bytes')
        self.end_headers()
        try:
            self.wfile.write(data[start:end])
        except (BrokenPipeError, ConnectionResetError):
            pass
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print(server.server_address[1], os.getpid(), flush=True)
server.serve_forever()
)";

class HttpServer {
public:
    explicit HttpServer(const std::string &file) {
        const std::string script = WriteFile("http_server.py", kServer);
        pipe_ = popen(("exec python3 " + Quote(script) + " " + Quote(file)).c_str(), "r");
        if (pipe_ && std::fscanf(pipe_, "%d %d", &port_, &pid_) != 2) port_ = 0;
    }
    ~HttpServer() {
        if (pid_ > 0) kill(pid_, SIGTERM);
        if (pipe_) pclose(pipe_);
    }
    int port() const { return port_; }

private:
    FILE *pipe_ = nullptr;
    int port_ = 0;
    int pid_ = 0;
};

TEST(InputPaths, HttpUrl) {
    HttpServer server(kSample);
    ASSERT_GT(server.port(), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
    const Result direct = Tool("-q -f json " + Quote(kSample));
    const Result r = Tool("-q -f json " + url + "/clip");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Unnamed(r.out), Unnamed(direct.out));
    // Not a missing file: the server's answer is the message.
    const Result missing = Tool("-q " + url + "/none");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err.find("No such file"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("404"), std::string::npos) << missing.err;
}

TEST(InputPaths, ImageSequence) {
    const std::string clip = CutsClip("paths_cuts.mkv", "25", 60, {20, 40});
    const fs::path dir = WorkPath("sequence" + std::to_string(getpid()));
    fs::create_directories(dir);
    const Result made = Shell("ffmpeg -hide_banner -loglevel error -nostdin -y -i " + Quote(clip) + " " +
                              Quote((dir / "frame_%05d.png").string()));
    ASSERT_EQ(made.status, 0) << made.err;
    const Result r = Tool("-q -f csv " + Quote((dir / "frame_%05d.png").string()));
    fs::remove_all(dir);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rows = ParseCsv(r.out);
    EXPECT_EQ(CutFrames(rows), (std::vector<int64_t>{20, 40}));
    EXPECT_EQ(rows.back()["frames"], "20");
}

// FFmpeg's libraries come with the tool's module, loaded only for what needs
// them: the dynamic loader's trace of each run names the files it loads.
TEST(InputPaths, FfmpegIsLoadedOnlyForInputsThatNeedIt) {
    struct Case {
        std::string args;
        bool loads;
    } cases[] = {
        {"--version", false},
        {"--help", false},
        {"-q " + Quote(SampleY4m()), false},
        {"-q --raw 320x180 --fps 25 " + Quote(SampleGray()), false},
        {"-q " + Quote(kSample), true},
        {"-q --thumbnails " + Quote(WorkPath("lazy_thumbs" + std::to_string(getpid())).string()) + " " +
             Quote(SampleY4m()),
         true},
    };
    for (const Case &c : cases) {
        const Result run = Shell("LD_DEBUG=files \"$SCDETECT\" " + c.args + " 2>&1 >/dev/null");
        EXPECT_EQ(run.status, 0) << c.args << ": " << run.out;
        EXPECT_EQ(run.out.find("file=libavcodec.so") != std::string::npos, c.loads) << c.args;
        EXPECT_EQ(run.out.find("scdetect-ffmpeg.so") != std::string::npos, c.loads) << c.args;
    }
    fs::remove_all(WorkPath("lazy_thumbs" + std::to_string(getpid())));
}

}  // namespace
}  // namespace cli_test
