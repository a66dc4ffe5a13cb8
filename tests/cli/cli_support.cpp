/*
 * Runs the tool under test and turns what it leaves behind into values the tests can compare. Most
 * runs go through a bash command whose output lands in files of the work directory; live runs
 * spawn the tool directly on pipes, so that input can be held back while output is read. Test
 * clips are made with ffmpeg on first use and then found again by name. Failures inside the
 * helpers are mostly recorded with EXPECT, which does not stop the test, so a helper still returns
 * a value after one.
 */
#include "cli_support.h"

#include <fcntl.h>

#include <csignal>

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

// POSIX leaves this declaration to the program; SpawnTool passes it on so the tool gets the tests'
// environment.
extern char **environ;

namespace cli_test {

const std::string kTool = SCDETECT_PATH;
const std::string kSample = SAMPLE_DIR "/sample.mp4";
const std::string kSampleCuts = SAMPLE_DIR "/sample_cuts.csv";
const std::string kSampleOutput = SAMPLE_DIR "/sample_output.txt";

fs::path WorkPath(const std::string &name) { return fs::path(WORK_DIR) / name; }

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The bytes go to a temporary name in the same directory and are renamed into place, so a
// concurrent test sees a whole file or none. The name must have no directory part, since the
// process id is put in front of it.
std::string WriteFile(const std::string &name, const std::string &bytes) {
    const fs::path path = WorkPath(name);
    const fs::path tmp = WorkPath(std::to_string(getpid()) + "_" + name);
    {
        std::ofstream out(tmp, std::ios::binary);
        out << bytes;
        EXPECT_TRUE(out.flush()) << tmp;
    }
    fs::rename(tmp, path);
    return path.string();
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
std::string ReplaceAll(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    // getline gives no part after a final separator. For a CSV line that part is an empty last
    // field, so "a,b," must give three; for lines of text, a final newline adds nothing.
    if (!text.empty() && text.back() == separator && separator == ',') parts.push_back("");
    return parts;
}

Result Shell(const std::string &command) {
    static int counter = 0;
    const fs::path base = WorkPath("run" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    // The braces make the redirections cover the whole command, while one inside it, such as "<
    // file", still wins over /dev/null.
    const std::string line = "SCDETECT=" + Quote(kTool) + "; { " + command + "; } </dev/null >" +
                             Quote(base.string() + ".out") + " 2>" + Quote(base.string() + ".err");
    // Quoted once more because std::system hands the text to sh, which then starts bash.
    const int rc = std::system(("bash -c " + Quote(line)).c_str());
    Result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = ReadFile(base.string() + ".out");
    r.err = ReadFile(base.string() + ".err");
    fs::remove(base.string() + ".out");
    fs::remove(base.string() + ".err");
    return r;
}

// The arguments are shell text: the caller quotes paths and may add redirections.
Result Tool(const std::string &args) { return Shell("\"$SCDETECT\" " + args); }

void ExpectUsageError(const std::string &args, const std::string &message) {
    const Result r = Tool(args);
    EXPECT_EQ(r.status, 2) << args;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.err.rfind(message, 0), 0u) << r.err;
}

// Starts the tool without a shell, so arguments arrive as they are. A negative `extra` leaves
// descriptor 3 unset; the caller has to collect the process with WaitForExit.
pid_t SpawnTool(const std::vector<std::string> &args, int in, int out, int err, int extra) {
    std::vector<std::string> words{kTool};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // The pointers refer into `words`, which must not change from here until the spawn.
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    if (extra >= 0) posix_spawn_file_actions_adddup2(&actions, extra, 3);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0) << "cannot start " << kTool;
    return rc == 0 ? pid : -1;
}

namespace {

// A write to a pipe may take only part of the data, hence the loop.
bool WriteAll(int fd, const char *data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Sends the first `first_part` bytes, waits for the marker in the output, and only then sends the
// rest; `early` tells whether the marker came before that. `first_part` must not exceed the
// input's size.
LiveResult FeedLive(const std::vector<std::string> &args, const std::string &input, std::size_t first_part,
                    const std::string &marker) {
    // A tool that dies early must fail the test, not end it.
    std::signal(SIGPIPE, SIG_IGN);
    LiveResult r;
    int to_tool[2], from_tool[2];
    // Without O_CLOEXEC the tool would inherit the write end of its own input and never see that
    // input end.
    if (pipe2(to_tool, O_CLOEXEC) != 0 || pipe2(from_tool, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2";
        return r;
    }
    const fs::path err = WorkPath("live" + std::to_string(getpid()) + ".err");
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t tool = SpawnTool(args, to_tool[0], from_tool[1], err_fd);
    // The tool has its own copies. An output end kept open here would stop the last read loop from
    // ever reaching the end.
    for (int fd : {to_tool[0], from_tool[1], err_fd}) close(fd);
    EXPECT_TRUE(WriteAll(to_tool[1], input.data(), first_part));
    char buffer[4096];
    // (The limit only keeps a tool that holds the marker back from hanging
    // the suite.)
    while (r.out.find(marker) == std::string::npos && WaitUntilReadable(from_tool[0])) {
        const ssize_t n = read(from_tool[0], buffer, sizeof buffer);
        if (n <= 0) break;
        r.out.append(buffer, static_cast<std::size_t>(n));
    }
    r.early = r.out.find(marker) != std::string::npos;
    EXPECT_TRUE(WriteAll(to_tool[1], input.data() + first_part, input.size() - first_part));
    close(to_tool[1]);
    for (ssize_t n; (n = read(from_tool[0], buffer, sizeof buffer)) > 0;) r.out.append(buffer, static_cast<std::size_t>(n));
    close(from_tool[0]);
    // Waited for only after its output is drained, so the tool cannot be stuck on a full pipe.
    r.status = tool > 0 ? WaitForExit(tool) : -1;
    r.err = ReadFile(err);
    fs::remove(err);
    return r;
}

int WaitForExit(pid_t pid) {
    int status = 0;
    pid_t got;
    // A signal may interrupt the wait without the process having ended.
    while ((got = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    EXPECT_EQ(got, pid);
    return got == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitUntilReadable(int fd, int limit_seconds) {
    pollfd p{fd, POLLIN, 0};
    int rc;
    while ((rc = poll(&p, 1, limit_seconds * 1000)) < 0 && errno == EINTR) {
    }
    // A closed pipe counts as readable too, so the next read sees the end; a timeout gives false.
    return rc == 1;
}

std::string Clip(const std::string &name, const std::string &ffmpeg_args) {
    const fs::path path = WorkPath(name);
    // The name alone is the key: changed arguments have no effect while a clip of that name
    // exists.
    if (fs::exists(path)) return path.string();
    // ffmpeg writes a temporary file that is renamed into place, so
    // concurrent tests never see half a clip.
    const fs::path tmp = WorkPath(std::to_string(getpid()) + "_" + name);
    const std::string format = path.extension() == ".y4m" ? " -f yuv4mpegpipe" : "";
    const Result r = Shell("ffmpeg -hide_banner -loglevel error -nostdin -y " + ffmpeg_args + format + " " +
                           Quote(tmp.string()));
    EXPECT_EQ(r.status, 0) << r.err;
    fs::rename(tmp, path);
    return path.string();
}

// Each cut is the first frame of a new scene, in ascending order. With 100 frames and cuts {30,
// 70} the scenes have 30, 40 and 30 frames, alternating between two sources so that neighbours
// differ.
std::string CutsClip(const std::string &name, const std::string &rate, int frames, const std::vector<int> &cuts) {
    std::string graph, labels;
    int start = 0;
    std::vector<int> bounds = cuts;
    bounds.push_back(frames);
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        const int n = bounds[i] - start;
        const std::string source = i % 2 == 0 ? "testsrc2=size=160x90:rate=" + rate
                                              : "mandelbrot=size=160x90:rate=" + rate;
        graph += source + ",trim=end_frame=" + std::to_string(n) +
                 ",setpts=PTS-STARTPTS,format=yuv420p,setsar=1[s" + std::to_string(i) + "];";
        labels += "[s" + std::to_string(i) + "]";
        start = bounds[i];
    }
    graph += labels + "concat=n=" + std::to_string(bounds.size()) + ":v=1:a=0[out]";
    const bool y4m = fs::path(name).extension() == ".y4m";
    return Clip(name, "-filter_complex " + Quote(graph) + " -map '[out]'" +
                          (y4m ? "" : " -c:v mpeg4 -q:v 3"));
}

std::string SampleY4m() { return Clip("sample.y4m", "-i " + Quote(kSample)); }

std::string SampleGray() {
    return Clip("sample_luma.gray", "-i " + Quote(kSample) + " -vf extractplanes=y -f rawvideo");
}

std::string TruncatedSampleY4m() {
    const std::string name = "sample_truncated.y4m";
    if (fs::exists(WorkPath(name))) return WorkPath(name).string();
    const std::string y4m = ReadFile(SampleY4m());
    // A 320x180 frame in 4:2:0 takes 86400 bytes, so 85400 of the last one remain, the number the
    // TruncatedY4m row expects.
    return WriteFile(name, y4m.substr(0, y4m.size() - 1000));
}

std::vector<CsvRow> ParseCsv(const std::string &text) {
    const std::vector<std::string> lines = Split(text, '\n');
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) return {};
    EXPECT_EQ(lines[0], kCsvHeader);
    const std::vector<std::string> keys = Split(lines[0], ',');
    std::vector<CsvRow> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> values = Split(lines[i], ',');
        EXPECT_EQ(values.size(), keys.size()) << lines[i];
        CsvRow row;
        // Both bounds are checked, so a row of the wrong length fails above without reading past
        // its end.
        for (std::size_t k = 0; k < keys.size() && k < values.size(); ++k) row.field[keys[k]] = values[k];
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> Reports(const std::vector<CsvRow> &rows) {
    std::vector<std::string> out;
    for (const CsvRow &r : rows)
        if (r["record"] != "scene")
            out.push_back(r["record"] + " " + r["frame"] + " " + r["duration"] + " " + r["grid_frame"] + " " +
                          r["confidence"]);
    return out;
}

std::vector<int64_t> CutFrames(const std::vector<CsvRow> &rows) {
    std::vector<int64_t> frames;
    for (const CsvRow &r : rows)
        if (r["record"] == "cut") frames.push_back(std::stoll(r["frame"]));
    return frames;
}

Truth SampleTruth() {
    Truth t;
    const std::vector<std::string> lines = Split(ReadFile(kSampleCuts), '\n');
    EXPECT_EQ(lines.at(0), "frame,kind");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = Split(lines[i], ',');
        const int64_t frame = std::stoll(f.at(0));
        if (f.at(1) == "flash") {
            t.flashes.push_back(frame);
        } else {
            // A blended cut is listed among the cuts as well as on its own.
            t.cuts.push_back(frame);
            if (f.at(1) == "blended") t.blended.push_back(frame);
        }
    }
    return t;
}

}  // namespace cli_test
