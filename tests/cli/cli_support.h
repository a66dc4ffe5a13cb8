// Helpers of the end-to-end tests: running the built scdetect, the clips
// they run it on (made with ffmpeg once per build tree), and reading what
// it writes.
#ifndef SCDETECT_TESTS_CLI_SUPPORT_H
#define SCDETECT_TESTS_CLI_SUPPORT_H

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace cli_test {

namespace fs = std::filesystem;

extern const std::string kTool;
extern const std::string kSample;       // examples/sample.mp4
extern const std::string kSampleCuts;   // its true cuts and flash
extern const std::string kSampleOutput; // its table, as the README shows it
// Where tests keep their files; names that do not hold the process id are
// shared by every test process and written only by renaming into place.
fs::path WorkPath(const std::string &name);

std::string Quote(const std::string &s);
std::string ReadFile(const fs::path &path);
// Writes `bytes` under the work directory (by renaming into place, so that
// a test process reading it never sees half of it) and returns the path.
std::string WriteFile(const std::string &name, const std::string &bytes);
std::string ReplaceAll(std::string text, const std::string &from, const std::string &to);
std::vector<std::string> Split(const std::string &text, char separator);

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs a shell command line; "$SCDETECT" in it names the tool.
Result Shell(const std::string &command);
Result Tool(const std::string &args);
// The tool refuses `args` as a usage error (exit status 2) whose message
// starts with `message`.
void ExpectUsageError(const std::string &args, const std::string &message);

// Starts the tool with `args`, its standard streams on the given
// descriptors, which stay open in the caller; `extra`, when given, becomes
// its descriptor 3.
pid_t SpawnTool(const std::vector<std::string> &args, int in, int out, int err, int extra = -1);
// Waits for the process to end: its exit status, or -1 when a signal ended it.
int WaitForExit(pid_t pid);
// Runs the tool with `args` on standard input fed through a pipe: the first
// `first_part` bytes of `input`, then, once `marker` has come out of the
// tool (or its output ended), the rest. `early` tells whether the marker
// came before the rest was written.
struct LiveResult {
    bool early = false;
    int status = -1;
    std::string out, err;
};
LiveResult FeedLive(const std::vector<std::string> &args, const std::string &input, std::size_t first_part,
                    const std::string &marker);

// Waits until `fd` has something to read (or its writer closed it); false
// when nothing came within the limit, which only a broken tool exceeds.
bool WaitUntilReadable(int fd, int limit_seconds = 120);

// A clip made once per build tree from ffmpeg arguments (output options
// last; the name's extension picks the container).
std::string Clip(const std::string &name, const std::string &ffmpeg_args);
// Shots that alternate between a moving pattern and moving colour bars;
// `cuts` lists the first frame of each new shot.
std::string CutsClip(const std::string &name, const std::string &rate, int frames, const std::vector<int> &cuts);
std::string SampleY4m();
std::string SampleGray();  // its luma planes, raw
// The sample as YUV4MPEG2 without its last 1000 bytes: frame 299 is cut off.
std::string TruncatedSampleY4m();

const char *const kCsvHeader =
    "input,record,number,frame,time,timecode,confidence,duration,grid_frame,"
    "first_frame,last_frame,frames,start,start_timecode,end,end_timecode,smpte,start_smpte,end_smpte,"
    "error";

struct CsvRow {
    std::map<std::string, std::string> field;
    const std::string &operator[](const std::string &key) const { return field.at(key); }
};

std::vector<CsvRow> ParseCsv(const std::string &text);
// Cut and flash rows as "record frame duration grid confidence".
std::vector<std::string> Reports(const std::vector<CsvRow> &rows);
std::vector<int64_t> CutFrames(const std::vector<CsvRow> &rows);

struct Truth {
    std::vector<int64_t> cuts;     // first frame of each new shot
    std::vector<int64_t> blended;  // those reached through one blended frame
    std::vector<int64_t> flashes;  // the flash frame itself
};
Truth SampleTruth();

}  // namespace cli_test

#endif  // SCDETECT_TESTS_CLI_SUPPORT_H
