// What the CSV and JSON reports carry beyond the cuts themselves: SMPTE
// timecodes at the input's nominal rate, times a player can seek to, the
// error an input ended with, and input names that are not UTF-8.
#include <gtest/gtest.h>

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using namespace cli_test;
using nlohmann::json;

struct SmpteCase {
    std::string name, rate;
    int frames;
    std::vector<int> cuts;
    std::vector<std::string> smpte;  // of each cut, in drop-frame at the NTSC rates
};

const SmpteCase kSmpteCases[] = {
    // Drop-frame skips labels 00 and 01 at the start of each minute but
    // every tenth: frame 1800 is 00:01:00;02.
    {"smpte2997.mp4", "30000/1001", 1860, {60, 1810}, {"00:00:02;00", "00:01:00;12"}},
    {"smpte25.y4m", "25", 120, {40}, {"00:00:01:15"}},
    {"smpte5994.mp4", "60000/1001", 150, {70}, {"00:00:01;10"}},
};

TEST(Smpte, CutsAndScenesCarryTimecodesAtTheNominalRate) {
    for (const SmpteCase &c : kSmpteCases) {
        const std::string clip = CutsClip(c.name, c.rate, c.frames, c.cuts);
        const Result csv = Tool("-q -f csv " + Quote(clip));
        ASSERT_EQ(csv.status, 0) << c.name << ": " << csv.err;
        const auto rows = ParseCsv(csv.out);
        std::vector<std::string> cut_smpte, scene_starts;
        std::string previous_end;
        for (const CsvRow &row : rows) {
            if (row["record"] == "cut") cut_smpte.push_back(row["smpte"]);
            if (row["record"] != "scene") continue;
            scene_starts.push_back(row["start_smpte"]);
            if (!previous_end.empty()) {
                EXPECT_EQ(row["start_smpte"], previous_end) << c.name;
            }
            previous_end = row["end_smpte"];
        }
        EXPECT_EQ(cut_smpte, c.smpte) << c.name;
        ASSERT_EQ(scene_starts.size(), c.smpte.size() + 1) << c.name;
        EXPECT_EQ(scene_starts.front(), c.rate == "25" ? "00:00:00:00" : "00:00:00;00") << c.name;
        EXPECT_EQ(std::vector<std::string>(scene_starts.begin() + 1, scene_starts.end()), c.smpte) << c.name;

        const Result js = Tool("-q -f json " + Quote(clip));
        ASSERT_EQ(js.status, 0) << c.name << ": " << js.err;
        const json input = json::parse(js.out).at(0);
        std::vector<std::string> json_smpte;
        for (const json &cut : input["cuts"]) json_smpte.push_back(cut["smpte"]);
        EXPECT_EQ(json_smpte, c.smpte) << c.name;
        const json &scenes = input["scenes"];
        ASSERT_EQ(scenes.size(), scene_starts.size()) << c.name;
        for (std::size_t i = 0; i < scenes.size(); ++i) {
            EXPECT_EQ(scenes[i]["start_smpte"], scene_starts[i]) << c.name;
            if (i + 1 < scenes.size()) {
                EXPECT_EQ(scenes[i]["end_smpte"], scenes[i + 1]["start_smpte"]) << c.name;
            }
        }
    }
}

TEST(Smpte, RawFramesCountAtTheirFpsOption) {
    const Result r = Tool("-q -f csv --raw 320x180 --fps 30000/1001 " + Quote(SampleGray()));
    ASSERT_EQ(r.status, 0) << r.err;
    bool any = false;
    for (const CsvRow &row : ParseCsv(r.out))
        if (row["record"] == "scene") {
            any = true;
            EXPECT_NE(row["start_smpte"].find(';'), std::string::npos) << row["start_smpte"];
        }
    EXPECT_TRUE(any);
}

// Seeking a player or ffmpeg to a cut's `time` shows the cut's own frame,
// not its neighbour, at a rate whose frame times do not end in whole
// microseconds.
TEST(Times, SeekToTheCutsFrame) {
    const std::string clip = CutsClip("seek2997.mp4", "30000/1001", 120, {31, 65});
    const Result r = Tool("-q -f csv " + Quote(clip));
    ASSERT_EQ(r.status, 0) << r.err;
    int checked = 0;
    for (const CsvRow &row : ParseCsv(r.out)) {
        if (row["record"] != "cut") continue;
        const std::string frame = row["frame"];
        for (const int k : {0, -1, 1}) {
            // The frame at the cut and its neighbours, each seeked to by its own time.
            const int index = std::stoi(frame) + k;
            const std::string ffmpeg = "ffmpeg -nostdin -v error -i " + Quote(clip);
            const Result at = Shell(ffmpeg + " -vf 'select=eq(n\\," + std::to_string(index) +
                                    ")' -frames:v 1 -f rawvideo - | md5sum");
            if (k != 0) {
                const Result cut = Shell(ffmpeg + " -vf 'select=eq(n\\," + frame + ")' -frames:v 1 -f rawvideo - | md5sum");
                EXPECT_NE(at.out, cut.out) << "frames " << index << " and " << frame << " look alike";
                continue;
            }
            const Result seeked = Shell("ffmpeg -nostdin -v error -ss " + row["time"] + " -i " + Quote(clip) +
                                        " -frames:v 1 -f rawvideo - | md5sum");
            ASSERT_EQ(seeked.status, 0) << seeked.err;
            EXPECT_EQ(seeked.out, at.out) << "time " << row["time"] << " of frame " << frame;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2);
}

// An input that ends early still lists what it found, with why it ended as
// an `error` record before its scenes; one that cannot be opened gives only
// that record.
TEST(CsvErrors, AnInputThatFailsEndsWithAnErrorRecord) {
    const std::string missing = WorkPath("report_no_such_file.mp4").string();
    const Result r = Tool("-q -f csv " + Quote(TruncatedSampleY4m()) + " " + Quote(missing) + " " +
                          Quote(SampleY4m()));
    EXPECT_EQ(r.status, 1);
    const auto rows = ParseCsv(r.out);
    std::vector<std::string> errors;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]["record"] != "error") continue;
        errors.push_back(rows[i]["input"] + " " + rows[i]["frames"]);
        EXPECT_FALSE(rows[i]["error"].empty());
        for (std::size_t j = i + 1; j < rows.size() && rows[j]["input"] == rows[i]["input"]; ++j)
            EXPECT_EQ(rows[j]["record"], "scene") << "an event after the error record";
    }
    EXPECT_EQ(errors, (std::vector<std::string>{TruncatedSampleY4m() + " 299", missing + " 0"}));
    bool truncated_scenes = false;
    for (const CsvRow &row : rows) truncated_scenes |= row["input"] == TruncatedSampleY4m() && row["record"] == "scene";
    EXPECT_TRUE(truncated_scenes);
}

TEST(JsonNames, BytesThatAreNotUtf8StayRecoverable) {
    const fs::path dir = WorkPath("names_" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct Case {
        std::string file, shown;
    } cases[] = {
        {"bad\xff" "name.y4m", "bad\\xFFname.y4m"},
        {"l\xe9on.y4m", "l\\xE9on.y4m"},           // Latin-1
        {"\xc3\xa9t\xc3\xa9.y4m", "\xc3\xa9t\xc3\xa9.y4m"},  // UTF-8 as it is
        {"over\xc0\xaf.y4m", "over\\xC0\\xAF.y4m"},  // an overlong '/'
    };
    for (const Case &c : cases) {
        const fs::path link = dir / c.file;
        fs::remove(link);
        fs::create_symlink(SampleY4m(), link);
        for (const std::string &failing : {std::string(), std::string("missing-")}) {
            const std::string path = failing.empty() ? link.string() : (dir / (failing + c.file)).string();
            const Result r = Tool("-q -f json " + Quote(path));
            const json input = json::parse(r.out).at(0);
            const std::string shown = input["input"];
            EXPECT_EQ(shown, (dir / (failing + c.shown)).string());
            const bool valid = c.shown == c.file;
            ASSERT_EQ(input.contains("input_bytes"), !valid) << c.shown;
            if (valid) continue;
            // Decoded by another program than the tool.
            const Result decoded = Shell("printf %s " + Quote(input["input_bytes"].get<std::string>()) +
                                         " | base64 -d");
            EXPECT_EQ(decoded.out, path) << c.shown;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
