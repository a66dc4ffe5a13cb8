// End-to-end tests of the scdetect binary on clips generated with ffmpeg, and
// of its frame loop on an input that changes under the reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "analyze.h"
#include "byte_source.h"
#include "frame_source.h"
#include "report.h"
#include "scd.h"
#include "y4m.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// SCDETECT_PATH, SAMPLE_DIR and WORK_DIR come from the build. SAMPLE_DIR must expand to a string
// literal, because the lines below join it to a file name by adjacent-literal concatenation.
const std::string kTool = SCDETECT_PATH;
const std::string kSample = SAMPLE_DIR "/sample.mp4";
const std::string kSampleCuts = SAMPLE_DIR "/sample_cuts.csv";
const std::string kSampleOutput = SAMPLE_DIR "/sample_output.txt";
// Holds the clips, the captured output and the made-up inputs. It must exist before the first
// Shell call, whose redirections write here; nothing below creates it.
const fs::path kWork = WORK_DIR;

// Makes one shell word of `s`. Inside single quotes only the quote itself is special, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. Because nothing
// else is interpreted, a quoted text can be quoted again, as Shell does with its whole line.
std::string Quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Returns the bytes unchanged. A file that cannot be opened gives an empty string, just like an
// empty file, so callers that need the file to exist must check the content.
std::string ReadFile(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a finished command left behind. The status stays -1 unless the shell exited normally.
struct Result {
    int status = -1;
    std::string out, err;
};

// Runs a shell command line; "$SCDETECT" in it names the tool.
Result Shell(const std::string &command) {
    // The process id keeps concurrent test processes apart, and the counter keeps successive calls
    // within one process apart.
    static int counter = 0;
    const fs::path base = kWork / ("run" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    // The braces make the redirections cover the whole command, pipelines included. Standard input
    // is /dev/null, so a tool that reads it sees the end at once instead of waiting on a terminal;
    // a pipe or redirection inside `command` takes precedence. The variable is set in the same
    // shell, so "$SCDETECT" expands there without being exported.
    const std::string line = "SCDETECT=" + Quote(kTool) + "; { " + command + "; } </dev/null >" +
                             Quote(base.string() + ".out") + " 2>" + Quote(base.string() + ".err");
    // std::system hands its text to sh, so the line is quoted once more to reach bash as a single
    // argument. The inner Quote calls protect only the file names within it.
    const int rc = std::system(("bash -c " + Quote(line)).c_str());
    Result r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = ReadFile(base.string() + ".out");
    r.err = ReadFile(base.string() + ".err");
    fs::remove(base.string() + ".out");
    fs::remove(base.string() + ".err");
    return r;
}

// `args` is shell text, not a list of words: callers quote the paths in it themselves.
Result Tool(const std::string &args) { return Shell("\"$SCDETECT\" " + args); }

// Makes a clip once per build tree: ffmpeg writes a temporary file that is
// renamed into place, so concurrent tests never see half a clip.
std::string Clip(const std::string &name, const std::string &ffmpeg_args) {
    const fs::path path = kWork / name;
    // An existing clip is reused by name alone, without comparing the arguments that made it. One
    // name must therefore go with one set of arguments, and after changing them the old file has
    // to be deleted or the name changed.
    if (fs::exists(path)) return path.string();
    const fs::path tmp = kWork / (std::to_string(getpid()) + "_" + name);
    // The process id goes in front of the name, so the temporary file keeps its extension and
    // ffmpeg can choose the container from it. For .y4m the format is named explicitly.
    const std::string format = path.extension() == ".y4m" ? " -f yuv4mpegpipe" : "";
    const Result r = Shell("ffmpeg -hide_banner -loglevel error -nostdin -y " + ffmpeg_args + format + " " +
                           Quote(tmp.string()));
    // This check does not stop the function. If ffmpeg left no file at all, the rename below
    // throws and ends the test.
    EXPECT_EQ(r.status, 0) << r.err;
    fs::rename(tmp, path);
    return path.string();
}

// Two shots of different test sources: `cuts` lists the first frame of each
// new shot; shots alternate between a moving pattern and moving colour bars.
std::string CutsClip(const std::string &name, const std::string &rate, int frames, const std::vector<int> &cuts) {
    std::string graph, labels;
    int start = 0;
    std::vector<int> bounds = cuts;
    // With the clip's end as the last bound, shot i covers the frames from `start` up to but not
    // including bounds[i]. For cuts {40, 100, 176} and 180 frames the shots are 40, 60, 76 and 4
    // frames long. The cuts must rise strictly and lie between 0 and `frames`, or a length would
    // be zero or negative.
    bounds.push_back(frames);
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        const int n = bounds[i] - start;
        // Neighbouring shots come from different generators, so every join is an abrupt change of
        // picture.
        const std::string source = i % 2 == 0 ? "testsrc2=size=160x90:rate=" + rate
                                              : "mandelbrot=size=160x90:rate=" + rate;
        // trim ends each endless source after n frames. Timestamps restart at zero, and pixel
        // format and sample aspect ratio are made equal, because concat joins segments that start
        // at zero and share their video parameters.
        graph += source + ",trim=end_frame=" + std::to_string(n) +
                 ",setpts=PTS-STARTPTS,format=yuv420p,setsar=1[s" + std::to_string(i) + "];";
        labels += "[s" + std::to_string(i) + "]";
        start = bounds[i];
    }
    // The labels, in shot order, are the inputs of concat: one video stream and no audio from each
    // segment.
    graph += labels + "concat=n=" + std::to_string(bounds.size()) + ":v=1:a=0[out]";
    const bool y4m = fs::path(name).extension() == ".y4m";
    // A .y4m clip stays uncompressed; other containers get MPEG-4 video at a fixed quality.
    return Clip(name, "-filter_complex " + Quote(graph) + " -map '[out]'" +
                          (y4m ? "" : " -c:v mpeg4 -q:v 3"));
}

// Empty parts between separators are kept: "a,,b" gives three parts. An empty text gives no parts
// at all.
std::vector<std::string> Split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    // std::getline yields nothing after a final separator. For commas that would lose an empty
    // last column, so it is added back: "a,b," gives three parts. For newlines the final one
    // merely ends the last line, and "a\n" stays one line.
    if (!text.empty() && text.back() == separator && separator == ',') parts.push_back("");
    return parts;
}

// ParseCsv compares the tool's first line with this text exactly, so adding, renaming or
// reordering a column there means changing it here as well.
const char kCsvHeader[] =
    "input,record,number,frame,time,timecode,confidence,duration,grid_frame,"
    "first_frame,last_frame,frames,start,start_timecode,end,end_timecode";

// One data row, its values kept as the text the tool wrote, so that tests can compare digits
// exactly.
struct CsvRow {
    std::map<std::string, std::string> field;
    // Using at() makes a misspelt column, or one missing from a short row, throw instead of
    // reading as empty.
    const std::string &operator[](const std::string &key) const { return field.at(key); }
};

// Splits on bare commas and knows no quoting, so it fits only output whose fields, input paths
// included, contain no comma.
std::vector<CsvRow> ParseCsv(const std::string &text) {
    const std::vector<std::string> lines = Split(text, '\n');
    EXPECT_FALSE(lines.empty());
    // The expectation above records the failure but does not return, and lines[0] must not be
    // touched when there is no output.
    if (lines.empty()) return {};
    EXPECT_EQ(lines[0], kCsvHeader);
    const std::vector<std::string> keys = Split(lines[0], ',');
    std::vector<CsvRow> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> values = Split(lines[i], ',');
        EXPECT_EQ(values.size(), keys.size()) << lines[i];
        CsvRow row;
        // Stops at the shorter of the two lists, so a row with the wrong number of fields is
        // reported by the check above without reading out of bounds.
        for (std::size_t k = 0; k < keys.size() && k < values.size(); ++k) row.field[keys[k]] = values[k];
        rows.push_back(row);
    }
    return rows;
}

// Cut and flash rows as "record frame duration grid confidence".
std::vector<std::string> Reports(const std::vector<CsvRow> &rows) {
    // Keeps the order of the rows and compares as text, so two runs match only when even the
    // confidence is printed with the same digits.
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

// The expected result for the sample. A blended cut is listed both in `cuts` and in `blended`; a
// flash is in neither.
struct Truth {
    std::vector<int64_t> cuts;     // first frame of each new shot
    std::vector<int64_t> blended;  // those reached through one blended frame
    std::vector<int64_t> flashes;  // the flash frame itself
};

Truth SampleTruth() {
    Truth t;
    const std::vector<std::string> lines = Split(ReadFile(kSampleCuts), '\n');
    // An unreadable file gives no lines, and at() then throws rather than letting the tests run
    // against an empty truth.
    EXPECT_EQ(lines.at(0), "frame,kind");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = Split(lines[i], ',');
        const int64_t frame = std::stoll(f.at(0));
        if (f.at(1) == "flash") {
            t.flashes.push_back(frame);
        } else {
            // Any kind other than "flash" counts as a cut, and only "blended" marks it further.
            t.cuts.push_back(frame);
            if (f.at(1) == "blended") t.blended.push_back(frame);
        }
    }
    return t;
}

// What the library itself reports on a YUV4MPEG2 file: the first frame of
// the new shot found by counting calls back.
std::vector<std::string> LibraryReports(const std::string &y4m) {
    // Feeds the detector directly, bypassing the tool's frame loop and its handling of flashes,
    // and formats each report like Reports does. The result serves as the reference for
    // --keep-flashes.
    std::FILE *file = std::fopen(y4m.c_str(), "rb");
    EXPECT_TRUE(file);
    if (!file) return {};
    scdetect::FileByteSource bytes(file);
    scdetect::Y4mReader reader(bytes);
    std::string error;
    EXPECT_TRUE(reader.ReadHeader(&error)) << error;
    const auto &h = reader.header();
    std::vector<uint8_t> luma(h.luma_bytes);
    const uint8_t *frame = nullptr;
    Scd *scd = ScdCreate();
    std::vector<std::string> out;
    for (int64_t k = 0;
         reader.ReadFrameInPlace(luma.data(), false, &frame, &error) == scdetect::Y4mReader::Status::kFrame; ++k) {
        ScdResult r;
        // The frame's time in microseconds, rounded to the nearest: numerator and denominator are
        // doubled so that half a unit can be added in integers. At 25 fps frame 1 is at 40000. At
        // 30000/1001 it is at 33366.67, which becomes 33367 where plain division would give 33366.
        const int64_t pts = (k * 1000000 * h.rate.den * 2 + h.rate.num) / (2 * h.rate.num);
        if (ScdDetect(scd, frame, h.size.width, pts, h.size.width, h.size.height, &r)) {
            char conf[32];
            // Nine significant digits identify a float uniquely. The text is compared with the
            // tool's CSV as it stands, so both must use the same precision.
            std::snprintf(conf, sizeof conf, "%.9g", static_cast<double>(r.Probability));
            // The detector reports late: the new shot began seven frames before the current one,
            // or six when the report has a duration. A cut reported while k is 82 with duration 0
            // is thus at frame 75. FrameNumber is printed separately because it is a grid number,
            // which equals the index only at 25 fps.
            out.push_back("cut " + std::to_string(k - (r.Duration ? 6 : 7)) + " " + std::to_string(r.Duration) +
                          " " + std::to_string(r.FrameNumber) + " " + conf);
        }
    }
    ScdDestroy(scd);
    std::fclose(file);
    return out;
}

// The sample decoded once to uncompressed frames, 320x180 at 25 fps, for tests that need byte
// offsets or a stream to pipe.
std::string SampleY4m() { return Clip("sample.y4m", "-i " + Quote(kSample)); }

TEST(Sample, ReportsItsTrueCutsAndNotItsFlash) {
    const Truth truth = SampleTruth();
    const Result r = Tool("-f csv " + Quote(kSample));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto rows = ParseCsv(r.out);
    EXPECT_EQ(CutFrames(rows), truth.cuts);
    std::vector<int64_t> flashes, firsts;
    for (const CsvRow &row : rows) {
        // A flash row names the frame after the flash, while the truth file lists the flash
        // itself, hence the 1.
        if (row["record"] == "flash") flashes.push_back(std::stoll(row["frame"]) - 1);
        if (row["record"] == "cut") {
            // The tool shows a transition through one blended frame as duration 1 and a plain cut
            // as 0.
            const bool blended = std::count(truth.blended.begin(), truth.blended.end(), std::stoll(row["frame"]));
            EXPECT_EQ(row["duration"], blended ? "1" : "0") << row["frame"];
            EXPECT_EQ(row["grid_frame"], row["frame"]);  // 25 fps: the grid is the index
        }
        if (row["record"] == "scene") firsts.push_back(std::stoll(row["first_frame"]));
    }
    EXPECT_EQ(flashes, truth.flashes);
    // Scenes begin at frame 0 and at each cut. A flash starts none, so a scene list split at the
    // flash would fail here.
    std::vector<int64_t> expected_firsts{0};
    expected_firsts.insert(expected_firsts.end(), truth.cuts.begin(), truth.cuts.end());
    EXPECT_EQ(firsts, expected_firsts);
    EXPECT_EQ(rows.back()["last_frame"], "299");
    // The end is the time just after the last frame: 300 frames at 25 fps give 12 s, not the 11.96
    // s at which frame 299 starts.
    EXPECT_EQ(rows.back()["end"], "12.000000");
}

TEST(Sample, TableMatchesTheReadme) {
    // The table contains the input's name as given, so the tool runs from the directory above the
    // samples with the same relative path as the README.
    const Result r = Shell("cd " + Quote(SAMPLE_DIR "/..") + " && \"$SCDETECT\" examples/sample.mp4");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ReadFile(kSampleOutput));
    // The fences are part of the search, so the README block must hold exactly this output, with
    // no language tag on the opening fence and no extra lines.
    EXPECT_NE(ReadFile(SAMPLE_DIR "/../README.md").find("```\n" + r.out + "```\n"), std::string::npos)
        << "README.md does not show the sample's output";
}

TEST(Sample, KeepFlashesGivesTheLibrarysOwnReports) {
    const Result r = Tool("--keep-flashes -f csv " + Quote(kSample));
    ASSERT_EQ(r.status, 0) << r.err;
    // Uses the decoded copy of the same sample, so tool and library see the same luma and even the
    // confidences must agree.
    const std::vector<std::string> library = LibraryReports(SampleY4m());
    EXPECT_EQ(Reports(ParseCsv(r.out)), library);
    // Among them the flash, reported as a cut into the frame after it.
    const Truth truth = SampleTruth();
    // Guards against both sides missing the same report: each true cut and each flash must account
    // for one.
    EXPECT_EQ(library.size(), truth.cuts.size() + truth.flashes.size());
}

TEST(Sample, SameReportsFromFileY4mPipeAndRawFrames) {
    const std::string mp4 = Quote(kSample);
    // The same frames arrive by four routes: decoded from MP4, from a YUV4MPEG2 file, from a
    // YUV4MPEG2 pipe, and as bare luma planes. The last has no header, so size and rate are given
    // as options.
    const Result file = Tool("--keep-flashes -f csv " + mp4);
    const Result y4m_file = Tool("--keep-flashes -f csv " + Quote(SampleY4m()));
    const Result pipe = Shell("ffmpeg -nostdin -loglevel error -i " + mp4 +
                              " -f yuv4mpegpipe - | \"$SCDETECT\" --keep-flashes -f csv -");
    const Result raw = Shell("ffmpeg -nostdin -loglevel error -i " + mp4 +
                             " -vf extractplanes=y -f rawvideo - | \"$SCDETECT\" --keep-flashes -f csv --raw 320x180 "
                             "--fps 25 -");
    for (const Result *r : {&file, &y4m_file, &pipe, &raw}) ASSERT_EQ(r->status, 0) << r->err;
    const auto expected = Reports(ParseCsv(file.out));
    // Four empty lists would also be equal, so there must be something to compare.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(Reports(ParseCsv(y4m_file.out)), expected);
    EXPECT_EQ(Reports(ParseCsv(pipe.out)), expected);
    EXPECT_EQ(Reports(ParseCsv(raw.out)), expected);
}

// Frames whose luma is not 8-bit planar are converted to 8-bit gray first.
TEST(Sample, OtherPixelFormatsGiveTheSameCuts) {
    // ffv1 is lossless, so the encoder adds no damage of its own. Only the cut positions are
    // compared, not the confidences, since converting between formats can shift luma values
    // slightly.
    for (const char *format : {"yuv420p10le", "rgb24", "gray", "nv12"}) {
        const std::string clip = Clip(std::string("sample_") + format + ".mkv",
                                      "-i " + Quote(kSample) + " -pix_fmt " + format + " -c:v ffv1");
        const Result r = Tool("-f csv " + Quote(clip));
        ASSERT_EQ(r.status, 0) << format << ": " << r.err;
        EXPECT_EQ(CutFrames(ParseCsv(r.out)), SampleTruth().cuts) << format;
    }
}

// The first cut must reach a pipe while the input is still open: the
// feeder holds back the rest of the stream until it sees the cut (or gives
// up after 20 s).
TEST(Streaming, CutsAreWrittenAsSoonAsDecided) {
    const std::string y4m = SampleY4m();
    const std::string text = ReadFile(y4m);
    // The header line, then 90 frames of 86406 bytes: the six bytes of "FRAME\n" and 320 x 180 x
    // 3/2 bytes of 4:2:0 picture. The cut at frame 75 needs frame 82 to be decided, so these
    // frames suffice for it.
    const std::size_t first_part = text.find('\n') + 1 + 90 * (6 + 320 * 180 * 3 / 2);  // frames 0-89
    const fs::path out = kWork / ("stream" + std::to_string(getpid()) + ".csv");
    const fs::path seen = kWork / ("stream" + std::to_string(getpid()) + ".seen");
    // One brace group writes both parts, so the pipe stays open while the loop polls up to 200
    // times at 0.1 s. The pattern matches the record, number and frame columns of the first cut.
    // tail counts bytes from 1, hence first_part + 1. The tool writes to cat through a pipe, so
    // output held in a buffer would not reach the polled file.
    const Result r = Shell("{ head -c " + std::to_string(first_part) + " " + Quote(y4m) +
                           "; for i in $(seq 200); do grep -q ',cut,1,75,' " + Quote(out.string()) +
                           " 2>/dev/null && { echo yes >" + Quote(seen.string()) + "; break; }; sleep 0.1; done; tail -c +" +
                           std::to_string(first_part + 1) + " " + Quote(y4m) + "; } | \"$SCDETECT\" -f csv - | cat >" +
                           Quote(out.string()));
    EXPECT_EQ(r.status, 0) << r.err;
    // The marker file is created only when the loop found the cut; after a timeout it is missing
    // and reads as empty.
    EXPECT_EQ(ReadFile(seen), "yes\n") << "the first cut came out only after the input ended";
    EXPECT_EQ(CutFrames(ParseCsv(ReadFile(out))), SampleTruth().cuts);
    fs::remove(out);
    fs::remove(seen);
}

// Away from 25 fps the grid numbers drift from the frame indices; the tool
// reports indices (and their times) by counting calls back.
TEST(FrameRates, ReportInputIndicesAtAnyRate) {
    // Times are index over rate: 40/30 is 1.333333, 30/24 is 1.25 and 60 x 1001/30000 is 2.002. A
    // cut is decided seven frames later, so the one at 176 would need frame 183 of a clip that
    // ends at 179, and the one at 146 would need frame 153 where 149 is the last.
    struct Case {
        std::string name, rate;
        int frames;
        std::vector<int> cuts;
        std::vector<int64_t> expected;  // the last cut is too close to the end to be decided
        std::vector<std::string> times;
    } cases[] = {
        {"rate30.mp4", "30", 180, {40, 100, 176}, {40, 100}, {"1.333333", "3.333333"}},
        {"rate24.y4m", "24", 150, {30, 90, 146}, {30, 90}, {"1.250000", "3.750000"}},
        {"rate2997.y4m", "30000/1001", 150, {60, 120}, {60, 120}, {"2.002000", "4.004000"}},
    };
    for (const Case &c : cases) {
        const Result r = Tool("-f csv " + Quote(CutsClip(c.name, c.rate, c.frames, c.cuts)));
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        const auto rows = ParseCsv(r.out);
        EXPECT_EQ(CutFrames(rows), c.expected) << c.name;
        std::vector<std::string> times;
        // At least one cut must have a grid number different from its index. Otherwise a tool that
        // printed grid numbers as indices would pass unnoticed.
        bool grid_differs = false;
        for (const CsvRow &row : rows)
            if (row["record"] == "cut") {
                times.push_back(row["time"]);
                grid_differs |= row["grid_frame"] != row["frame"];
            }
        EXPECT_EQ(times, c.times) << c.name;
        EXPECT_TRUE(grid_differs) << c.name << ": the clip does not tell indices from grid numbers";
        EXPECT_EQ(rows.back()["last_frame"], std::to_string(c.frames - 1)) << c.name;
    }
}

TEST(Formats, CsvAndJsonHoldTheSameDocumentedFields) {
    const Result csv = Tool("-f csv " + Quote(kSample));
    const Result js = Tool("-f json " + Quote(kSample));
    ASSERT_EQ(csv.status, 0) << csv.err;
    ASSERT_EQ(js.status, 0) << js.err;
    const json doc = json::parse(js.out);
    ASSERT_TRUE(doc.is_array());
    ASSERT_EQ(doc.size(), 1u);
    const json &input = doc[0];
    std::set<std::string> keys;
    for (const auto &item : input.items()) keys.insert(item.key());
    // The whole key set is compared, so a field added to the JSON, not just one removed, fails
    // until it is listed here.
    EXPECT_EQ(keys, (std::set<std::string>{"input", "width", "height", "cuts", "flashes", "scenes", "frames", "error"}));
    EXPECT_EQ(input["input"], kSample);
    EXPECT_EQ(input["width"], 320);
    EXPECT_EQ(input["height"], 180);
    EXPECT_EQ(input["frames"], 300);
    EXPECT_TRUE(input["error"].is_null());

    // Cuts and flashes share one set of fields; scenes have their own.
    const std::set<std::string> cut_keys{"number", "frame", "time", "timecode", "confidence", "duration", "grid_frame"};
    const std::set<std::string> scene_keys{"number", "first_frame", "last_frame", "frames",
                                           "start",  "start_timecode", "end", "end_timecode"};
    // Every JSON record agrees with its CSV row, field by field.
    const auto rows = ParseCsv(csv.out);
    // CSV puts all records in one sequence while JSON has a list for each kind. Each counter is
    // the index of the next entry in its list, which pairs the n-th cut row with the n-th cut, and
    // likewise for flashes and scenes.
    std::size_t counts[3] = {0, 0, 0};
    for (const CsvRow &row : rows) {
        const std::string &record = row["record"];
        const int which = record == "cut" ? 0 : record == "flash" ? 1 : 2;
        const json &list = input[which == 0 ? "cuts" : which == 1 ? "flashes" : "scenes"];
        // Must stop the test: the next line would index past the end of the list if CSV had more
        // rows of this kind.
        ASSERT_LT(counts[which], list.size()) << record;
        const json &j = list[counts[which]++];
        std::set<std::string> have;
        for (const auto &item : j.items()) have.insert(item.key());
        EXPECT_EQ(have, which == 2 ? scene_keys : cut_keys);
        EXPECT_EQ(row["input"], kSample);
        for (const std::string &key : have) {
            const json &v = j[key];
            if (v.is_string()) {
                EXPECT_EQ(v.get<std::string>(), row[key]) << key;
            } else if (v.is_number_integer()) {
                EXPECT_EQ(std::to_string(v.get<int64_t>()), row[key]) << key;
            } else if (key == "confidence") {
                // The confidence is a float in origin, so both texts are brought back to float
                // before comparing; as doubles they could differ in digits that carry no
                // information.
                EXPECT_EQ(static_cast<float>(v.get<double>()), std::stof(row[key]));
            } else {
                EXPECT_DOUBLE_EQ(v.get<double>(), std::stod(row[key])) << key;
            }
        }
    }
    // The loop shows only that every CSV row has a JSON partner. Equal counts rule out JSON
    // entries without a row.
    EXPECT_EQ(counts[0], input["cuts"].size());
    EXPECT_EQ(counts[1], input["flashes"].size());
    EXPECT_EQ(counts[2], input["scenes"].size());
    EXPECT_EQ(counts[0], 3u);
    EXPECT_EQ(counts[1], 1u);
}

TEST(Formats, WritesToOutputFile) {
    const fs::path out = kWork / ("out" + std::to_string(getpid()) + ".json");
    const Result r = Tool("-f json -o " + Quote(out.string()) + " " + Quote(kSample));
    ASSERT_EQ(r.status, 0) << r.err;
    // With -o nothing may go to standard output as well.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(json::parse(ReadFile(out))[0]["cuts"].size(), 3u);
    fs::remove(out);
}

// Replaces a file of the same name. The stream is a temporary, so it is flushed and closed at the
// end of its statement, before the path is handed to a command.
std::string WriteFile(const std::string &name, const std::string &bytes) {
    const fs::path path = kWork / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

TEST(BadInput, ClearMessageAndExitStatus) {
    const std::string y4m = ReadFile(SampleY4m());
    const std::string garbage = WriteFile("garbage.mp4", std::string(5000, '\x5a'));
    // Has no picture data at all: the message must come from the size in the header, before any
    // frame is read.
    const std::string huge = WriteFile("huge.y4m", "YUV4MPEG2 W100000 H100000 F25:1\nFRAME\n");
    const std::string deep = WriteFile("deep.y4m", "YUV4MPEG2 W16 H16 F25:1 C420p10\nFRAME\n");
    const std::string nohdr = WriteFile("nohdr.y4m", "YUV4MPEG2 W16 H16\n");
    const std::string empty = WriteFile("empty.mp4", "");
    // Only the last frame is damaged: 86400 - 1000 leaves the 85400 bytes named in the expected
    // message.
    const std::string cut_y4m = WriteFile("truncated.y4m", y4m.substr(0, y4m.size() - 1000));
    // Two whole frames of 57600 bytes and 7 bytes of a third, so the error names frame 2, counting
    // from 0.
    const std::string raw = WriteFile("short.gray", std::string(320 * 180 * 2 + 7, '\x40'));
    const std::string missing = (kWork / "no_such_file.mp4").string();
    const std::string cut_mp4 = WriteFile("truncated.mp4", ReadFile(kSample).substr(0, 80000));
    // Status 2 is wrong usage and 1 is an input that failed. The usage cases name files that need
    // not exist, since the arguments are refused before being opened. The work directory's paths
    // go into these commands unquoted, so it must not contain spaces or other shell characters.
    struct Case {
        std::string command;
        int status;
        std::string message;
    } cases[] = {
        // Wrong usage.
        {"\"$SCDETECT\"", 2, "scdetect: INPUT is required"},
        {"\"$SCDETECT\" --bogus x", 2, "scdetect: The following argument was not expected: --bogus"},
        {"\"$SCDETECT\" -f xml x", 2, "scdetect: --format: xml not in {table,csv,json}"},
        {"\"$SCDETECT\" -j 0 x", 2, "scdetect: --jobs: Value 0 not in range 1 to 256"},
        {"\"$SCDETECT\" --raw 320x x", 2, "scdetect: --raw: invalid frame size '320x'"},
        {"\"$SCDETECT\" --raw 100000x100000 --fps 25 x", 2, "scdetect: --raw: frame size 100000x100000 is too large"},
        {"\"$SCDETECT\" --raw 320x180 x", 2, "scdetect: --raw needs --fps"},
        {"\"$SCDETECT\" --raw 320x180 --fps 0 x", 2, "scdetect: --fps: invalid frame rate '0'"},
        {"\"$SCDETECT\" --fps 25 x", 2, "scdetect: --fps applies only to --raw input"},
        {"\"$SCDETECT\" - -", 2, "scdetect: standard input (-) can be read only once"},
        {"\"$SCDETECT\" --thumbnails t a/x.mp4 b/x.mkv", 2, "scdetect: two inputs are named 'x'"},
        // Unreadable or malformed input.
        {"\"$SCDETECT\" " + missing, 1, "scdetect: " + missing + ": No such file or directory"},
        {"\"$SCDETECT\" " + garbage, 1, "scdetect: " + garbage + ": Invalid data found when processing input"},
        {"\"$SCDETECT\" " + empty, 1, "scdetect: " + empty + ": empty input"},
        {"\"$SCDETECT\" " + huge, 1, "scdetect: " + huge + ": frame size 100000x100000 is too large"},
        {"\"$SCDETECT\" " + deep, 1, "scdetect: " + deep + ": unsupported sample format '420p10'"},
        {"\"$SCDETECT\" " + nohdr, 1, "scdetect: " + nohdr + ": YUV4MPEG2 header has no frame rate (F)"},
        {"\"$SCDETECT\" - < " + garbage, 1, "scdetect: standard input: not a YUV4MPEG2 stream"},
        {"\"$SCDETECT\" - < " + empty, 1, "scdetect: standard input: empty input"},
        {"\"$SCDETECT\" " + cut_y4m, 1, "scdetect: " + cut_y4m + ": truncated frame at frame 299 (85400 of 86400 bytes)"},
        {"\"$SCDETECT\" " + cut_mp4, 1, "scdetect: " + cut_mp4 + ": "},
        {"\"$SCDETECT\" --raw 320x180 --fps 25 " + raw, 1,
         "scdetect: " + raw + ": truncated frame at frame 2 (7 of 57600 bytes)"},
    };
    for (const Case &c : cases) {
        const Result r = Shell(c.command);
        EXPECT_EQ(r.status, c.status) << c.command;
        // Compares only the beginning, which allows the cut MP4 to expect just the prefix with its
        // name, whatever detail follows.
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << c.command;
        // Exactly one newline means one line per failure, with no usage text or library messages
        // around it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.command << ": " << r.err;
    }
}

TEST(BadInput, FramesBeforeATruncatedFrameAreStillReported) {
    // Losing 1000 bytes spoils only frame 299, so frames 0 to 298 remain: the last index is 298
    // and the count 299. The status is 1, yet the reports are on standard output and the error is
    // also in the JSON, where a good input has null.
    const std::string y4m = ReadFile(SampleY4m());
    const std::string cut = WriteFile("truncated_keep.y4m", y4m.substr(0, y4m.size() - 1000));
    const Result r = Tool("-f csv " + Quote(cut));
    EXPECT_EQ(r.status, 1);
    const auto rows = ParseCsv(r.out);
    EXPECT_EQ(CutFrames(rows), SampleTruth().cuts);
    EXPECT_EQ(rows.back()["last_frame"], "298");
    const json doc = json::parse(Tool("-f json " + Quote(cut)).out);
    EXPECT_EQ(doc[0]["frames"], 299);
    EXPECT_NE(doc[0]["error"].get<std::string>().find("truncated frame"), std::string::npos);
}

TEST(Jobs, ParallelOutputEqualsSequential) {
    // The missing file stands between good inputs, so its message and its place in the output must
    // also keep their order. The inputs differ in length and kind, so parallel jobs need not
    // finish in the order given. The clips have the same names and arguments as in the frame rate
    // test and are shared with it.
    const std::string inputs = Quote(kSample) + " " + Quote(kWork / "no_such_file.mp4") + " " +
                               Quote(CutsClip("rate30.mp4", "30", 180, {40, 100, 176})) + " " +
                               Quote(CutsClip("rate24.y4m", "24", 150, {30, 90, 146})) + " " + Quote(SampleY4m());
    for (const char *format : {"table", "csv", "json"}) {
        const Result one = Tool(std::string("-f ") + format + " " + inputs);
        const Result many = Tool(std::string("-j 4 -f ") + format + " " + inputs);
        // One failed input makes the whole run return 1, although the others were reported.
        EXPECT_EQ(one.status, 1) << one.err;
        EXPECT_EQ(many.status, 1) << many.err;
        EXPECT_EQ(many.out, one.out) << format;
        EXPECT_EQ(many.err, one.err) << format;
        if (std::string(format) == "json") {
            // The unreadable input has an entry too, so there is one per argument.
            EXPECT_EQ(json::parse(many.out).size(), 5u);
        }
    }
}

// The search resumes after the inserted text, so a `to` that contains `from` is not replaced again
// and the loop ends. `from` must not be empty, since an empty text is found at every position.
std::string ReplaceAll(std::string text, const std::string &from, const std::string &to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// Bare 8-bit luma, 57600 bytes a frame with nothing between frames, so it can be read only with
// --raw and --fps.
std::string SampleGray() {
    return Clip("sample_luma.gray", "-i " + Quote(kSample) + " -vf extractplanes=y -f rawvideo");
}

// Regular files are mapped and read in place, standard input is read into
// the ring: the output is the same byte for byte but for the input's name.
TEST(MappedInput, SameOutputAsThroughAPipe) {
    const std::string y4m = SampleY4m();
    const std::string text = ReadFile(y4m);
    const std::string cut = WriteFile("truncated_piped.y4m", text.substr(0, text.size() - 1000));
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
        // Output names standard input "-", while messages call it "standard input", so each stream
        // gets its own replacement before the exact comparison.
        EXPECT_EQ(ReplaceAll(mapped.out, c.file, "-"), piped.out) << c.options << " " << c.file;
        EXPECT_EQ(ReplaceAll(mapped.err, c.file, "standard input"), piped.err) << c.options << " " << c.file;
    }

    // Thumbnails, in colour, from frames held in the mapping and in the ring.
    const fs::path dir = kWork / ("mapped_thumbs" + std::to_string(getpid()));
    fs::remove_all(dir);
    // Both runs use one directory without overwriting each other: the files are named after the
    // input's stem, "sample" here and "stdin" for the pipe.
    ASSERT_EQ(Tool("--thumbnails " + Quote(dir.string()) + " " + Quote(y4m)).status, 0);
    ASSERT_EQ(Shell("cat " + Quote(y4m) + " | \"$SCDETECT\" --thumbnails " + Quote(dir.string()) + " -").status, 0);
    for (const char *n : {"0001", "0002", "0003", "0004"}) {
        const std::string from_file = ReadFile(dir / (std::string("sample-scene-") + n + ".png"));
        // Two missing files would both read as empty and compare equal.
        EXPECT_FALSE(from_file.empty()) << n;
        EXPECT_EQ(from_file, ReadFile(dir / (std::string("stdin-scene-") + n + ".png"))) << n;
    }
    fs::remove_all(dir);
}

// A mapped file that shrinks while it is read: the tool stops with a
// message naming it, having reported what it read before. To make the
// shrink land at a known frame, the thumbnail of scene 2 (frame 75, written
// once that cut is decided at frame 82) goes into a FIFO with a one-page
// buffer that the test does not read until it has cut the file short: the
// tool is held in that write, the file is truncated, then the tool goes on
// to frame 83.
TEST(MappedInput, FileThatShrinksWhileBeingReadEndsWithAMessage) {
    struct Case {
        std::string name, source, options;
    } cases[] = {
        {"shrinking.y4m", SampleY4m(), ""},
        {"shrinking.gray", SampleGray(), "--raw 320x180 --fps 25"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A private copy, because the shared clip must not be the one that gets truncated.
        const fs::path input = kWork / (std::to_string(getpid()) + c.name);
        fs::copy_file(c.source, input, fs::copy_options::overwrite_existing);
        const fs::path dir = kWork / ("shrink_thumbs" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The FIFO takes the very path the tool will open for the second scene's thumbnail, so a
        // change in that naming scheme must be followed here.
        const fs::path fifo = dir / (input.stem().string() + "-scene-0002.png");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Opening a FIFO for reading normally waits for a writer, and the tool has not started
        // yet. The non-blocking open returns at once, and with a reader present the tool's own
        // open does not wait either.
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        // The kernel may round the size up and returns what it set, so the tests below use that
        // value, not 4096.
        const int capacity = fcntl(reader, F_SETPIPE_SZ, 4096);
        ASSERT_GT(capacity, 0);

        const fs::path out = kWork / ("shrink" + std::to_string(getpid()) + ".csv");
        const fs::path err = kWork / ("shrink" + std::to_string(getpid()) + ".err");
        // The tool runs in a background group, so Shell returns at once with the group's process
        // id from $!. The status file is written after the tool has ended, which makes its
        // existence the sign that the CSV and the messages are complete.
        const Result started = Shell("{ \"$SCDETECT\" -f csv --thumbnails " + Quote(dir.string()) + " " + c.options +
                                     " " + Quote(input.string()) + " >" + Quote(out.string()) + " 2>" +
                                     Quote(err.string()) + "; echo $? >" + Quote(out.string() + ".status") +
                                     "; } & echo $!");
        const pid_t shell = std::stoi(started.out);

        // Wait until the pipe is full: the tool is then stuck in the write.
        int queued = 0;
        // One limit of 60 s for both waiting loops together. The first also stops when the tool
        // ends early, so a failure shows up quickly instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (queued < capacity && std::chrono::steady_clock::now() < deadline && !fs::exists(out.string() + ".status")) {
            ASSERT_EQ(ioctl(reader, FIONREAD, &queued), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(queued, capacity) << "the tool never blocked writing the thumbnail";
        // 1 MiB holds about 12 frames of the YUV4MPEG2 file and 18 of the raw one, so frame 83,
        // which the tool reads next, lies well past the new end in both cases.
        ASSERT_EQ(truncate(input.c_str(), 1 << 20), 0);
        // Clears O_NONBLOCK, so that read waits for more data and returns 0 only when the tool
        // closes its end. Emptying the pipe is what lets the tool go on.
        fcntl(reader, F_SETFL, 0);
        std::size_t png_bytes = 0;
        char buffer[4096];
        for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) png_bytes += static_cast<std::size_t>(n);
        close(reader);
        while (!fs::exists(out.string() + ".status") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!fs::exists(out.string() + ".status")) kill(shell, SIGKILL);
        // A thumbnail no larger than the buffer would never have held the tool back, and the file
        // might have been truncated at some other frame.
        EXPECT_GT(png_bytes, static_cast<std::size_t>(capacity)) << "the thumbnail fitted in the pipe";

        EXPECT_EQ(ReadFile(out.string() + ".status"), "1\n");
        EXPECT_EQ(ReadFile(err), "scdetect: " + input.string() + ": file shrank while being read\n");
        const auto rows = ParseCsv(ReadFile(out));
        EXPECT_EQ(CutFrames(rows), std::vector<int64_t>{75});
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back()["record"], "scene");
        EXPECT_EQ(rows.back()["first_frame"], "75");
        // Frame 82 was read before the shrink, so the last scene ends with it, and its end time is
        // 83/25 = 3.32 s.
        EXPECT_EQ(rows.back()["last_frame"], "82");
        EXPECT_EQ(rows.back()["end"], "3.320000");
        for (const fs::path &p : {input, out, err, fs::path(out.string() + ".status")}) fs::remove(p);
        fs::remove_all(dir);
    }
}

// Reads an input and stops being intact once it has handed out frame
// `changed_at`, as a mapped file that shrinks while the detector reads that
// frame does.
class ChangesUnderTheReader final : public scdetect::FrameSource {
public:
    // Takes ownership of the wrapped source. All calls are passed on to it except Intact, which
    // this class answers itself.
    ChangesUnderTheReader(std::unique_ptr<scdetect::FrameSource> inner, int64_t changed_at)
        : inner_(std::move(inner)), changed_at_(changed_at) {}
    Status Next(int slot, scdetect::FrameView *view, std::string *error) override {
        // Counted before the call is passed on, so a read that returns no frame counts too.
        ++handed_out_;
        return inner_->Next(slot, view, error);
    }
    scdetect::FrameSize size() const override { return inner_->size(); }
    int64_t EndTimeUs() const override { return inner_->EndTimeUs(); }
    bool Intact(std::string *error) const override {
        // The count is one more than the index of the latest frame. With changed_at 82 the source
        // is intact after frames 0 to 81, and handing out frame 82 raises the count to 83 and ends
        // that.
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

// Collects the frame of each reported cut and drops all other events. Nothing is formatted, so the
// test sees what Analyze decided to report and not how it is printed.
struct CutRecorder final : scdetect::ReportWriter {
    std::vector<int64_t> cuts;
    void InputStart(const scdetect::TextSink &, std::size_t, const std::string &, int32_t, int32_t) override {}
    void OnCut(const scdetect::TextSink &, const scdetect::Cut &cut) override { cuts.push_back(cut.frame); }
    void OnFlash(const scdetect::TextSink &, const scdetect::Cut &) override {}
    void InputEnd(const scdetect::TextSink &, const scdetect::InputEnd &) override {}
};

// Nothing decided from a frame read after the input changed is reported:
// the sample's first cut (frame 75) is decided when frame 82 is read.
TEST(MappedInput, NothingDecidedFromAChangedFrameIsReported) {
    // If frame 82 is the changed one, the cut it would decide must not appear, and the input ends
    // with frame 81 at 82/25 = 3.28 s. If it is frame 83, the cut at 75 stands and the end is 3.32
    // s. The two cases differ by one frame, so a check made one step too early or too late fails
    // one of them.
    struct Case {
        int64_t changed_at;
        std::vector<int64_t> cuts;
        int64_t last_frame, end_us;
    } cases[] = {
        {82, {}, 81, 3280000},
        {83, {75}, 82, 3320000},
    };
    for (const Case &c : cases) {
        scdetect::InputSettings settings;
        settings.path = SampleY4m();
        std::string error;
        auto inner = scdetect::OpenFrameSource(settings, &error);
        ASSERT_TRUE(inner) << error;
        ChangesUnderTheReader source(std::move(inner), c.changed_at);
        CutRecorder writer;
        // The text sink discards everything; results are taken from the recorder and the returned
        // summary.
        const scdetect::InputEnd end = scdetect::Analyze(source, {}, writer, [](std::string_view) {});
        EXPECT_EQ(end.error, "changed") << c.changed_at;
        EXPECT_EQ(writer.cuts, c.cuts) << c.changed_at;
        EXPECT_EQ(end.frames, c.last_frame + 1) << c.changed_at;
        ASSERT_FALSE(end.scenes.empty());
        // Even an input that ends early has its last scene closed, so there is one scene more than
        // cuts: one scene when no cut was reported.
        EXPECT_EQ(end.scenes.size(), c.cuts.size() + 1) << c.changed_at;
        EXPECT_EQ(end.scenes.back().last_frame, c.last_frame) << c.changed_at;
        EXPECT_EQ(end.scenes.back().end_us, c.end_us) << c.changed_at;
    }
}

// The defaults mean "not a PNG": no picture has width 0 or colour type -1, so the comparisons in
// the test fail by themselves.
struct PngInfo {
    uint32_t width = 0, height = 0;
    int colour_type = -1;
};

// Reads only the fixed start of the file: the 8-byte signature, then the header chunk with its
// name at 12, width at 16, height at 20 and colour type at 25. That makes 26 bytes the least it
// needs.
PngInfo ReadPngHeader(const fs::path &path) {
    const std::string bytes = ReadFile(path);
    PngInfo info;
    if (bytes.size() < 26 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return info;
    // Each byte is made unsigned first, since a plain char of 0x80 or more may be negative and
    // would spread its sign over the higher bits. The bytes 00 00 01 40 give 320.
    const auto be32 = [&](std::size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
    };
    info.width = be32(16);
    info.height = be32(20);
    info.colour_type = uint8_t(bytes[25]);
    return info;
}

// A set makes the comparison independent of the order in which the directory is listed, and stray
// files show up as well as missing ones.
std::set<std::string> Names(const fs::path &dir) {
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

TEST(Thumbnails, OnePngPerSceneInColourWhenTheInputHasIt) {
    const fs::path dir = kWork / ("thumbs" + std::to_string(getpid()));
    fs::remove_all(dir);
    // Thumbnails are named after the input's stem and the tool refuses two inputs with the same
    // one, so the copy gets a stem different from that of sample.mp4.
    const fs::path y4m = kWork / "sample_y4m.y4m";
    fs::copy_file(SampleY4m(), y4m, fs::copy_options::overwrite_existing);
    // Has the stem "sample" again, which is allowed because it is given to the tool in a run of
    // its own.
    const fs::path raw = kWork / "sample.gray";
    ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -i " + Quote(kSample) +
                    " -vf extractplanes=y -f rawvideo " + Quote(raw.string())).status, 0);
    struct Case {
        std::string args;
        std::vector<std::string> stems;
        int colour_type;  // PNG: 2 RGB, 0 gray
    } cases[] = {
        {Quote(kSample) + " " + Quote(y4m.string()), {"sample", "sample_y4m"}, 2},
        {"--raw 320x180 --fps 25 " + Quote(raw.string()), {"sample"}, 0},
    };
    for (const Case &c : cases) {
        const Result r = Tool("-j 2 --thumbnails " + Quote(dir.string()) + " " + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::set<std::string> expected;
        // Three cuts make four scenes in the sample, numbered from 0001 for each input separately.
        for (const std::string &stem : c.stems)
            for (const char *n : {"0001", "0002", "0003", "0004"}) expected.insert(stem + "-scene-" + n + ".png");
        EXPECT_EQ(Names(dir), expected) << c.args;
        for (const std::string &name : expected) {
            const PngInfo info = ReadPngHeader(dir / name);
            EXPECT_EQ(info.width, 320u) << name;
            EXPECT_EQ(info.height, 180u) << name;
            EXPECT_EQ(info.colour_type, c.colour_type) << name;
        }
        // Removed after each case, so that files of the first cannot satisfy or spoil the exact
        // comparison of names in the second. It also leaves the tool to create the directory
        // itself each time.
        fs::remove_all(dir);
    }
}

}  // namespace
