// Inputs at the edges: too large, not a file, times that overflow, restart
// or start late.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>

#include "cli_support.h"

namespace cli_test {
namespace {

TEST(InputFaults, TooLargeFrameSaysSo) {
    const std::string big = Clip("faults_8200.mkv", "-f lavfi -i color=gray:s=8200x8200 -frames:v 1 -c:v png");
    const Result r = Tool("-q " + Quote(big));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("frame size 8200x8200 is too large"), std::string::npos) << r.err;
}

TEST(InputFaults, DirectoryIsNotAnInput) {
    const fs::path dir = WorkPath("faults_dir");
    fs::create_directories(dir);
    for (const std::string options : {"", "--raw 16x16 --fps 25 "}) {
        const Result r = Tool("-q " + options + Quote(dir.string()));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(dir.string() + ": is a directory"), std::string::npos) << r.err;
    }
}

TEST(InputFaults, LastFrameAtTheLargestTimeEndsThere) {
    // At one frame per 10^9 seconds, frame 9223 is the last whose time fits
    // in 64-bit microseconds; its end does not.
    const std::string raw = WriteFile("faults_9224.gray", std::string(9224 * 16, '\x40'));
    const Result r = Tool("-q -f csv --raw 4x4 --fps 1/1000000000 " + Quote(raw));
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rows = ParseCsv(r.out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["frames"], "9224");
    EXPECT_EQ(rows[0]["end"], "9223372036854.775807");
}

std::string TwoTransportStreams() {
    const std::string a = Clip("faults_a.ts", "-f lavfi -i testsrc2=s=160x90:r=25 -frames:v 50 -c:v mpeg2video");
    const std::string b = Clip("faults_b.ts", "-f lavfi -i mandelbrot=s=200x120:r=25 -frames:v 50 -c:v mpeg2video");
    return WriteFile("faults_ab.ts", ReadFile(a) + ReadFile(b));
}

TEST(InputFaults, TimesCountFromTheStreamStartUnlessAsked) {
    const std::string clip = Clip("faults_a.ts", "-f lavfi -i testsrc2=s=160x90:r=25 -frames:v 50 -c:v mpeg2video");
    const auto relative = ParseCsv(Tool("-q -f csv " + Quote(clip)).out);
    ASSERT_EQ(relative.size(), 1u);
    EXPECT_EQ(relative[0]["start"], "0.000000");
    EXPECT_EQ(relative[0]["end"], "2.000000");
    const auto container = ParseCsv(Tool("-q -f csv --container-times " + Quote(clip)).out);
    ASSERT_EQ(container.size(), 1u);
    // MPEG-TS muxers start at 1.4 s, plus the decoder's delay.
    EXPECT_GT(std::stod(container[0]["start"]), 1.3);
    EXPECT_NEAR(std::stod(container[0]["end"]) - std::stod(container[0]["start"]), 2.0, 1e-6);
}

TEST(InputFaults, JoinedStreamsGetABoundaryAndTimesGoOn) {
    const Result r = Tool("-q -f csv " + Quote(TwoTransportStreams()));
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rows = ParseCsv(r.out);
    const auto cuts = CutFrames(rows);
    ASSERT_EQ(cuts.size(), 1u);
    // The first file's last frame may be lost where they join.
    EXPECT_GE(cuts[0], 49);
    EXPECT_LE(cuts[0], 50);
    double last = -1;
    for (const CsvRow &row : rows) {
        for (const char *key : {"time", "start", "end"}) {
            if (row[key].empty()) continue;
            EXPECT_GE(std::stod(row[key]), last) << key << " of " << row["record"] << " " << row["number"];
            if (std::string(key) != "time") last = std::stod(row[key]);
        }
    }
    EXPECT_EQ(rows.back()["end"], "3.960000");
}

// Damaged inputs: every frame the decoder can still give is reported, the
// input fails (exit status 1) with what ended it, and how many frames come
// out does not depend on how many threads decode.
struct DamagedCase {
    const char *name;
    std::string (*input)();
    const char *message;  // part of the error
};

std::ostream &operator<<(std::ostream &out, const DamagedCase &c) { return out << c.name; }

// Packet byte positions of the video stream, in file order.
std::vector<int64_t> PacketPositions(const std::string &path) {
    const Result r = Shell("ffprobe -v error -select_streams v:0 -show_entries packet=pos -of csv=p=0 " + Quote(path));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<int64_t> positions;
    for (const std::string &line : Split(r.out, '\n'))
        if (!line.empty()) positions.push_back(std::stoll(line));
    return positions;
}

std::string MissingImage() {
    const fs::path dir = WorkPath("damaged_sequence");
    if (!fs::exists(dir / "frame_040.png")) {
        const fs::path tmp = WorkPath("damaged_sequence_" + std::to_string(getpid()));
        fs::create_directories(tmp);
        const Result made = Shell("ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=160x90:r=25 "
                                  "-frames:v 40 " + Quote((tmp / "frame_%03d.png").string()));
        EXPECT_EQ(made.status, 0) << made.err;
        fs::remove(tmp / "frame_030.png");
        fs::remove_all(dir);
        fs::rename(tmp, dir);
    }
    return (dir / "frame_%03d.png").string();
}

// H.264 whose fourth packet from the end cannot be split into NAL units:
// frame threads still hold it when the input ends.
std::string DamagedPacketNearTheEnd() {
    const std::string clip =
        Clip("damaged_source.mp4", "-f lavfi -i testsrc2=s=160x90:r=25 -frames:v 100 -c:v libx264 -g 25 -bf 2");
    std::string bytes = ReadFile(clip);
    const std::vector<int64_t> at = PacketPositions(clip);
    EXPECT_EQ(at.size(), 100u);
    if (at.size() > 4) bytes.replace(static_cast<std::size_t>(at[at.size() - 4]), 4, "\x7f\xff\xff\xff");
    return WriteFile("damaged_packet.mp4", bytes);
}

std::string TruncatedMp4() { return WriteFile("damaged_cut.mp4", ReadFile(kSample).substr(0, 80000)); }
// Cut inside the first packet: no frame at all.
std::string TruncatedMp4WithoutFrames() { return WriteFile("damaged_cut5000.mp4", ReadFile(kSample).substr(0, 5000)); }
std::string TruncatedMatroska() {
    const std::string clip =
        Clip("damaged_source.mkv", "-f lavfi -i testsrc2=s=320x180:r=25 -t 12 -c:v libx264 -pix_fmt yuv420p");
    return WriteFile("damaged_cut.mkv", ReadFile(clip).substr(0, ReadFile(clip).size() * 3 / 8));
}

const DamagedCase kDamagedCases[] = {
    {"MissingImage", MissingImage, "cannot read: Input/output error at frame 29"},
    {"DamagedPacketNearTheEnd", DamagedPacketNearTheEnd, "skipped 1 damaged packet"},
    {"TruncatedMp4", TruncatedMp4, "input ended early at frame "},
    {"TruncatedMp4WithoutFrames", TruncatedMp4WithoutFrames, "input ended early at frame 0: 0.040 s of the 12.000 s its header gives"},
    {"TruncatedMatroska", TruncatedMatroska, "input ended early at frame "},
};

class Damaged : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(Damaged, SameFramesOnAnyThreadCountAsFfprobe) {
    const DamagedCase &c = GetParam();
    const std::string input = c.input();
    const Result probe = Shell("ffprobe -v quiet -threads 1 -count_frames -select_streams v:0 "
                               "-show_entries stream=nb_read_frames -of csv=p=0 " + Quote(input));
    std::string expected = Split(probe.out, '\n').at(0);
    if (expected == "N/A") expected = "0";  // no frame decoded
    std::vector<std::string> cuts;
    for (const char *threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("decoder threads ") + threads);
        const Result r = Shell(std::string("SCDETECT_TEST_DECODER_THREADS=") + threads + " \"$SCDETECT\" -q -f csv " +
                               Quote(input));
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        const auto rows = ParseCsv(r.out);
        const auto error = std::find_if(rows.begin(), rows.end(), [](const CsvRow &row) { return row["record"] == "error"; });
        ASSERT_NE(error, rows.end()) << r.out;
        EXPECT_EQ((*error)["frames"], expected);
        EXPECT_NE((*error)["error"].find(c.message), std::string::npos) << (*error)["error"];
        std::string these;
        for (const int64_t cut : CutFrames(rows)) these += std::to_string(cut) + " ";
        cuts.push_back(these);
    }
    EXPECT_EQ(cuts[0], cuts[1]);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Damaged, ::testing::ValuesIn(kDamagedCases),
                         [](const ::testing::TestParamInfo<DamagedCase> &info) { return info.param.name; });

// One decoder thread or several, every frame with the same picture and
// time, after a seek (--start) too; and --fast analyses every frame as
// well (as many rows as ffprobe counts frames).
TEST(InputFaults, DecoderThreadsAndFastKeepEveryFrame) {
    const std::string bframes =
        Clip("threads_bframes.mp4", "-f lavfi -i testsrc2=s=160x90:r=25 -frames:v 150 -c:v libx264 -g 30 -bf 3");
    const struct {
        std::string input, args;
    } cases[] = {
        {kSample, ""}, {bframes, ""}, {bframes, "--start 2.5"}, {bframes, "--fast"}, {TwoTransportStreams(), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input + " " + c.args);
        std::vector<std::string> stats;
        for (const char *env : {"SCDETECT_TEST_DECODER_THREADS=4", "SCDETECT_TEST_DECODER_THREADS=1"}) {
            const std::string out = WorkPath("threads_stats_" + std::to_string(getpid()) + ".csv").string();
            const Result r = Shell(std::string(env) + " \"$SCDETECT\" -q -f csv --stats " + Quote(out) + " " + c.args +
                                   " " + Quote(c.input));
            EXPECT_EQ(r.status, 0) << env << ": " << r.err;
            stats.push_back(ReadFile(out));
            fs::remove(out);
        }
        EXPECT_EQ(stats[0], stats[1]);
        if (c.args == "--fast") {
            const Result probe = Shell("ffprobe -v quiet -count_frames -select_streams v:0 -show_entries "
                                       "stream=nb_read_frames -of csv=p=0 " + Quote(c.input));
            // One row a frame after the header.
            const auto rows = std::count(stats[0].begin(), stats[0].end(), '\n') - 1;
            EXPECT_EQ(std::to_string(rows), Split(probe.out, '\n').at(0));
        }
    }
}

// Whole files of every container at hand end where their headers say,
// also with B-frames, a variable rate, or audio that outlasts the video.
TEST(InputFaults, WholeFilesDoNotEndEarly) {
    const std::string source = "-f lavfi -i testsrc2=s=160x90:r=25:d=2.4 ";
    const std::string audio = "-f lavfi -i sine=d=5 ";
    const std::string names[] = {
        Clip("whole_bframes.mp4", source + "-c:v libx264 -bf 3"),
        Clip("whole_bframes.mkv", source + "-c:v libx264 -bf 3"),
        Clip("whole.webm", source + "-c:v libvpx -b:v 200k"),
        Clip("whole.avi", source + "-c:v mpeg4"),
        Clip("whole.ts", source + "-c:v mpeg2video"),
        Clip("whole.mov", source + "-c:v mjpeg"),
        Clip("whole_vfr.mkv", source + "-vf setpts='N*N/25/TB' -c:v mpeg4"),
        Clip("whole_long_audio.mkv", source + audio + "-c:v mpeg4 -c:a pcm_s16le"),
        Clip("whole_long_audio.mp4", source + audio + "-c:v libx264 -c:a aac"),
    };
    for (const std::string &name : names) {
        const Result r = Tool("-q -f csv " + Quote(name));
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    }
}

}  // namespace
}  // namespace cli_test
