// --split: one file per scene. Copied pieces start at keyframes (the CSV
// beside them says where); --split-exact pieces start at the scenes' first
// frames. Either way the pieces hold every frame of the input once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <string>
#include <vector>

#include "cli_support.h"
#include "ffmpeg/split.h"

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

// A Matroska file with a cut at 2 s, AAC audio and two subtitle cues, one
// on either side of the cut.
std::string AudioClip() {
    const std::string srt = WriteFile("split_subs.srt", "1\n00:00:00,500 --> 00:00:01,500\nfirst\n\n"
                                                        "2\n00:00:02,500 --> 00:00:03,500\nsecond\n\n");
    return Clip("split_avs.mkv", "-f lavfi -i testsrc2=size=160x90:rate=25:duration=4 -f lavfi -i "
                                "sine=frequency=440:duration=4 -i " + Quote(srt) +
                                    " -map 0 -map 1 -map 2 -vf \"negate=enable='gte(n,50)'\" -c:v libx264 -g 25 "
                                    "-c:a aac -c:s srt");
}

struct Streams {
    std::vector<std::string> kinds;  // codec_type of each stream
    double video = 0, audio = 0;     // durations, seconds
    int subtitles = 0;               // subtitle packets
};

Streams Probe(const fs::path &file) {
    Streams s;
    const Result r = Shell("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " + Quote(file.string()));
    for (const std::string &line : Split(r.out, '\n'))
        if (!line.empty()) s.kinds.push_back(line);
    // Durations from the packets themselves: the first start to the last end.
    for (const char *kind : {"v", "a", "s"}) {
        const Result p = Shell(std::string("ffprobe -v error -select_streams ") + kind +
                               " -show_entries packet=pts_time,duration_time -of csv=p=0 " + Quote(file.string()));
        double first = 1e9, last = -1e9;
        int count = 0;
        for (const std::string &line : Split(p.out, '\n')) {
            const auto f = Split(line, ',');
            if (f.size() < 2 || f[0] == "N/A") continue;
            const double t = std::stod(f[0]);
            first = std::min(first, t);
            last = std::max(last, t + (f[1] == "N/A" ? 0 : std::stod(f[1])));
            ++count;
        }
        if (kind[0] == 'v') s.video = count ? last - first : 0;
        if (kind[0] == 'a') s.audio = count ? last - first : 0;
        if (kind[0] == 's') s.subtitles = count;
    }
    return s;
}

// Audio and subtitles go with the pictures: copied in both modes, each
// packet into the piece its time falls in, so that the pieces' audio adds
// up to the input's; --no-audio leaves video only.
TEST(SplitScenes, AudioAndSubtitlesKept) {
    const std::string clip = AudioClip();
    for (const char *mode : {"", "--split-exact", "--no-audio", "--split-exact --no-audio"}) {
        SCOPED_TRACE(mode);
        const SplitRun s = RunSplit(clip, mode);
        ASSERT_EQ(s.pieces.size(), 2u);
        const bool video_only = std::string(mode).find("--no-audio") != std::string::npos;
        double audio = 0;
        int subtitles = 0;
        for (const CsvRow &p : s.pieces) {
            const fs::path file = s.dir / p["file"];
            const Streams streams = Probe(file);
            EXPECT_EQ(streams.kinds, video_only ? std::vector<std::string>{"video"}
                                                : (std::vector<std::string>{"video", "audio", "subtitle"}))
                << p["file"];
            EXPECT_EQ(CountFrames(file), std::stoll(p["frames"]));
            if (!video_only) {
                EXPECT_NEAR(streams.audio, streams.video, 0.1) << p["file"];
                EXPECT_EQ(streams.subtitles, 1) << p["file"];
            }
            audio += streams.audio;
            subtitles += streams.subtitles;
            if (Shell("command -v mkvmerge >/dev/null").status == 0) {
                const Result id = Shell("mkvmerge -J " + Quote(file.string()));
                EXPECT_NE(id.out.find("\"recognized\": true"), std::string::npos) << id.out;
            }
        }
        EXPECT_NEAR(audio, video_only ? 0 : 4.0, 0.1);
        EXPECT_EQ(subtitles, video_only ? 0 : 2);
        fs::remove_all(s.dir);
    }
}

// --split-exact's encoder and its options: the codec chosen, a constant
// rate factor that changes the size, a preset, and free options the
// encoder takes (here a keyframe every 10 frames); an option it does not
// take fails the run without leaving a piece behind.
TEST(SplitScenes, EncoderChoiceAndOptions) {
    const std::string clip = CutsClip("split_encoder.mp4", "25", 60, {30});
    const auto run = [&](const std::string &options, int expected_status = 0) {
        const fs::path dir = WorkPath("split_enc_" + std::to_string(getpid()));
        fs::remove_all(dir);
        const Result r = Tool("-q -o /dev/null --split-exact --split " + Quote(dir.string()) + " " + options + " " + Quote(clip));
        EXPECT_EQ(r.status, expected_status) << options << ": " << r.err;
        return std::make_pair(dir, r);
    };
    const auto codec = [](const fs::path &file) {
        return Shell("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 " +
                     Quote(file.string())).out;
    };
    auto [dir, r] = run("--split-codec mpeg4");
    EXPECT_EQ(codec(dir / "split_encoder-scene-0001.mp4"), "mpeg4\n");
    fs::remove_all(dir);
    if (std::string(scdetect::SplitEncoderName()) == "libx264") {
        std::tie(dir, r) = run("--split-crf 5 --split-preset ultrafast");
        const auto fine = fs::file_size(dir / "split_encoder-scene-0001.mp4");
        fs::remove_all(dir);
        std::tie(dir, r) = run("--split-crf 45 --split-preset ultrafast");
        const auto coarse = fs::file_size(dir / "split_encoder-scene-0001.mp4");
        EXPECT_LT(2 * coarse, fine);
        fs::remove_all(dir);
        std::tie(dir, r) = run("--split-args '-g 10 -bf 0'");
        const Result keys = Shell("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 " +
                                  Quote((dir / "split_encoder-scene-0001.mp4").string()));
        int key_frames = 0;
        for (const std::string &line : Split(keys.out, '\n')) key_frames += !line.empty() && line[0] == 'K';
        EXPECT_EQ(key_frames, 3);  // frames 0, 10 and 20 of its 30
        fs::remove_all(dir);
    }
    std::tie(dir, r) = run("--split-args '-nosuchoption 1'", 1);
    EXPECT_NE(r.err.find("has no option 'nosuchoption'"), std::string::npos) << r.err;
    EXPECT_TRUE(!fs::exists(dir) || fs::is_empty(dir)) << "a piece was left behind";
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
        {"--no-audio x.mp4", "scdetect: --no-audio needs --split DIR"},
        {"--split d --split-crf 20 x.mp4", "scdetect: --split-crf needs --split-exact"},
        {"--split d --split-codec mpeg4 x.mp4", "scdetect: --split-codec needs --split-exact"},
        {"--split d --split-exact --split-codec nosuch x.mp4", "scdetect: --split-codec: no encoder named 'nosuch'"},
        {"--split d --split-exact --split-codec aac x.mp4", "scdetect: --split-codec: 'aac' is not a video encoder"},
        {"--split d --split-exact --split-args 'crf 20' x.mp4", "scdetect: --split-args: expected -name value pairs"},
        {"--split d --split-exact --split-args '-crf' x.mp4", "scdetect: --split-args: no value for '-crf'"},
        {"--split d --split-exact --split-crf 99 x.mp4", "scdetect: --split-crf: Value 99 not in range"},
    };
    for (const auto &c : cases) ExpectUsageError(c.args, c.message);
}

}  // namespace
