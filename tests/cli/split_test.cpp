// --split: one file per scene. Copied pieces start at keyframes (the CSV
// beside them says where); --split-exact pieces start at the scenes' first
// frames. Either way the pieces hold every frame of the input once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using namespace cli_test;

int64_t CountFrames(const fs::path &file) {
    const Result r = Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                           "-of csv=p=0 " + Quote(file.string()));
    EXPECT_EQ(r.status, 0) << r.err;
    return std::atoll(r.out.c_str());
}

// A frame as 32x18 gray samples, for telling frames apart.
std::string Thumb(const std::string &file, int64_t index) {
    const Result r = Shell("ffmpeg -nostdin -v error -i " + Quote(file) + " -vf 'select=eq(n\\," +
                           std::to_string(index) + "),scale=32:18,format=gray' -frames:v 1 -f rawvideo -");
    EXPECT_EQ(r.out.size(), 576u) << file << " frame " << index << ": " << r.err;
    return r.out;
}

int64_t Difference(const std::string &a, const std::string &b) {
    int64_t sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[i])) - static_cast<unsigned char>(b[i]));
    return sum;
}

struct SplitRun {
    std::vector<CsvRow> scenes, pieces;
    fs::path dir;
};

SplitRun RunSplit(const std::string &clip, const std::string &mode) {
    SplitRun s;
    s.dir = WorkPath("split_" + mode + "_" + std::to_string(getpid()));
    fs::remove_all(s.dir);
    const Result r = Tool("-q -f csv --split " + Quote(s.dir.string()) + " " + mode + " " + Quote(clip));
    EXPECT_EQ(r.status, 0) << r.err;
    for (const CsvRow &row : ParseCsv(r.out))
        if (row["record"] == "scene") s.scenes.push_back(row);
    const std::string stem = fs::path(clip).stem().string();
    const auto lines = Split(ReadFile(s.dir / (stem + "-pieces.csv")), '\n');
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
        EXPECT_EQ(lines[0], "piece,file,scene,first_frame,frames,start");
    }
    const std::vector<std::string> keys = Split(lines.empty() ? "" : lines[0], ',');
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        CsvRow row;
        const auto fields = Split(lines[i], ',');
        for (std::size_t k = 0; k < keys.size() && k < fields.size(); ++k) row.field[keys[k]] = fields[k];
        s.pieces.push_back(row);
    }
    return s;
}

TEST(SplitScenes, CopiedPiecesStartAtKeyframesAndHoldEveryFrame) {
    // Keyframes every 25 frames only, so that the boundaries have to move.
    const std::string clip = Clip("split_gop25.mp4", "-i " + Quote(CutsClip("lists25.mp4", "25", 200, {50, 120})) +
                                                         " -c:v libx264 -g 25 -keyint_min 25 -sc_threshold 0 -bf 0");
    const SplitRun s = RunSplit(clip, "");
    ASSERT_EQ(s.scenes.size(), 3u);
    ASSERT_EQ(s.pieces.size(), 3u);
    int64_t total = 0, expected_first = 0;
    for (std::size_t i = 0; i < s.pieces.size(); ++i) {
        const CsvRow &p = s.pieces[i];
        const int64_t first = std::stoll(p["first_frame"]), frames = std::stoll(p["frames"]);
        EXPECT_EQ(first, expected_first);
        EXPECT_EQ(first % 25, 0) << "piece " << i + 1 << " does not start at a keyframe";
        const int64_t scene_first = std::stoll(s.scenes[i]["first_frame"]);
        EXPECT_GE(first, scene_first);
        EXPECT_LT(first, scene_first + 25);
        EXPECT_EQ(CountFrames(s.dir / p["file"]), frames) << p["file"];
        EXPECT_EQ(Thumb((s.dir / p["file"]).string(), 0), Thumb(clip, first)) << p["file"];
        total += frames;
        expected_first = first + frames;
    }
    EXPECT_EQ(total, 200);
    EXPECT_EQ(s.pieces[1]["first_frame"], "50");
    EXPECT_EQ(s.pieces[2]["first_frame"], "125");
    fs::remove_all(s.dir);
}

// Matroska gives the first packets of an H.264 stream with B-frames no
// decoding time: the pieces must still be written, whole, and read back by
// the Matroska tools.
TEST(SplitScenes, MatroskaWithBFrames) {
    const std::string clip = Clip("split_bframes.mkv", "-f lavfi -i testsrc2=size=320x180:rate=25:duration=4 "
                                                       "-vf \"negate=enable='gte(n,50)'\" -c:v libx264 -bf 3");
    const SplitRun s = RunSplit(clip, "");
    ASSERT_EQ(s.pieces.size(), 2u);
    EXPECT_EQ(s.pieces[1]["first_frame"], "50");
    int64_t total = 0;
    for (const CsvRow &p : s.pieces) {
        const fs::path file = s.dir / p["file"];
        EXPECT_EQ(CountFrames(file), std::stoll(p["frames"])) << p["file"];
        total += CountFrames(file);
        EXPECT_EQ(Thumb(file.string(), 0), Thumb(clip, std::stoll(p["first_frame"]))) << p["file"];
        if (Shell("command -v mkvmerge >/dev/null").status == 0) {
            const Result id = Shell("mkvmerge -J " + Quote(file.string()));
            EXPECT_EQ(id.status, 0) << id.out;
            EXPECT_NE(id.out.find("\"recognized\": true"), std::string::npos) << id.out;
        }
    }
    EXPECT_EQ(total, 100);
    fs::remove_all(s.dir);
}

// pieces.csv gives each piece's start as the report gives times: counted
// from the video's start (here 0.221 s into the file) unless
// --container-times, in both modes.
TEST(SplitScenes, PieceStartsAsTheReportsTimes) {
    const std::string clip = Clip("split_late.mkv", "-f lavfi -i testsrc2=size=160x90:rate=25 -vf "
                                                    "\"negate=enable='gte(n,50)'\" -frames:v 100 -c:v libx264 "
                                                    "-g 25 -output_ts_offset 0.221");
    for (const char *mode : {"", "--split-exact", "--container-times", "--split-exact --container-times"}) {
        SCOPED_TRACE(mode);
        const SplitRun s = RunSplit(clip, mode);
        ASSERT_EQ(s.scenes.size(), 2u);
        ASSERT_EQ(s.pieces.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(s.pieces[i]["first_frame"], s.scenes[i]["first_frame"]);
            EXPECT_EQ(s.pieces[i]["start"], s.scenes[i]["start"]);
        }
        fs::remove_all(s.dir);
    }
}

// Raw video has every frame a keyframe: copied pieces start at the scenes'
// own frames, in Matroska (no muxer goes by .y4m for copied packets).
TEST(SplitScenes, YuvStreamsAreCopiedIntoMatroska) {
    const SplitRun s = RunSplit(SampleY4m(), "");
    ASSERT_EQ(s.scenes.size(), 4u);
    ASSERT_EQ(s.pieces.size(), 4u);
    int64_t total = 0;
    for (std::size_t i = 0; i < s.pieces.size(); ++i) {
        const CsvRow &p = s.pieces[i];
        EXPECT_EQ(p["file"], "sample-scene-000" + std::to_string(i + 1) + ".mkv");
        EXPECT_EQ(p["first_frame"], s.scenes[i]["first_frame"]);
        EXPECT_EQ(p["frames"], s.scenes[i]["frames"]);
        total += CountFrames(s.dir / p["file"]);
    }
    EXPECT_EQ(total, 300);
    fs::remove_all(s.dir);
}

TEST(SplitScenes, ExactPiecesStartAtTheScenesFirstFrames) {
    const std::string clip = CutsClip("split_exact.mp4", "30000/1001", 150, {37, 101});
    const SplitRun s = RunSplit(clip, "--split-exact");
    ASSERT_EQ(s.scenes.size(), 3u);
    ASSERT_EQ(s.pieces.size(), 3u);
    int64_t total = 0;
    for (std::size_t i = 0; i < s.pieces.size(); ++i) {
        const CsvRow &p = s.pieces[i];
        EXPECT_EQ(p["first_frame"], s.scenes[i]["first_frame"]);
        EXPECT_EQ(p["frames"], s.scenes[i]["frames"]);
        EXPECT_EQ(p["start"], s.scenes[i]["start"]);
        const fs::path file = s.dir / p["file"];
        EXPECT_EQ(std::to_string(CountFrames(file)), p["frames"]) << p["file"];
        total += CountFrames(file);
        // Re-encoded, so not bit-exact: its first frame is nearer to the
        // scene's first frame than to the previous shot's last, and its last
        // nearer to the scene's last than to the next shot's first.
        const int64_t first = std::stoll(p["first_frame"]), last = first + std::stoll(p["frames"]) - 1;
        const std::string head = Thumb(file.string(), 0);
        if (first > 0) {
            EXPECT_LT(Difference(head, Thumb(clip, first)), Difference(head, Thumb(clip, first - 1))) << p["file"];
        }
        if (last + 1 < 150) {
            const std::string tail = Thumb(file.string(), last - first);
            EXPECT_LT(Difference(tail, Thumb(clip, last)), Difference(tail, Thumb(clip, last + 1))) << p["file"];
        }
    }
    EXPECT_EQ(total, 150);
    fs::remove_all(s.dir);
}

// With --start and --end the pieces hold the analysed frames only.
TEST(SplitScenes, OnlyTheAnalysedRange) {
    const fs::path dir = WorkPath("split_range_" + std::to_string(getpid()));
    fs::remove_all(dir);
    const Result r = Tool("-q -f csv --start 100f --end 250f --split-exact --split " + Quote(dir.string()) + " " +
                          Quote(kSample));
    ASSERT_EQ(r.status, 0) << r.err;
    int64_t total = 0;
    std::vector<std::string> firsts;
    for (const std::string &line : Split(ReadFile(dir / "sample-pieces.csv"), '\n')) {
        const auto fields = Split(line, ',');
        if (fields.size() < 5 || fields[0] == "piece") continue;
        firsts.push_back(fields[3]);
        total += CountFrames(dir / fields[1]);
    }
    EXPECT_EQ(firsts, (std::vector<std::string>{"100", "151", "225"}));
    EXPECT_EQ(total, 150);
    fs::remove_all(dir);
}

TEST(SplitScenes, WrongUsage) {
    const struct {
        std::string args, message;
    } cases[] = {
        {"--split-exact x.mp4", "scdetect: --split-exact needs --split DIR"},
        {"--split d -", "scdetect: --split needs files"},
        {"--split d --raw 16x16 --fps 25 x.gray", "scdetect: --split cannot cut raw frames"},
        {"--split d a/x.mp4 b/x.mkv", "scdetect: two inputs are named 'x'"},
    };
    for (const auto &c : cases) ExpectUsageError(c.args, c.message);
}

}  // namespace
