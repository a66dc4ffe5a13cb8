// What the CSV and JSON reports carry beyond the cuts themselves: SMPTE
// timecodes at the input's nominal rate, times a player can seek to, the
// error an input ended with, input names that are not UTF-8, and names
// made to forge lines and fields.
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


// Rows of a CSV file as a CSV reader other than the tool's sees them.
std::vector<std::vector<std::string>> ReadCsv(const fs::path &file) {
    const Result r = Shell("python3 -c 'import csv, json, sys; print(json.dumps(list(csv.reader(open(sys.argv[1], "
                           "newline=\"\", encoding=\"utf-8\")))))' " +
                           Quote(file.string()));
    EXPECT_EQ(r.status, 0) << file << ": " << r.err;
    const json rows = json::parse(r.out, nullptr, false);
    if (rows.is_discarded()) return {};
    return rows.get<std::vector<std::vector<std::string>>>();
}

// Names that try to make lines and fields of their own, through every
// output that shows them: the table's header line, the message line of a
// failed input, the CSV report and pieces.csv (read back by a CSV reader),
// and the files named after them. A name too long for the images' and
// pieces' names gets the system's reason.
TEST(HostileNames, ThroughEveryOutput) {
    const fs::path dir = WorkPath("hostile_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string clip = CutsClip("names_cuts.mp4", "25", 60, {20, 40});
    const struct Case {
        std::string file, shown;  // shown: as a line of text shows it
    } cases[] = {
        {"new\nline,1,cut,99.mp4", "new\\nline,1,cut,99.mp4"},
        {"quote\"d,\"comma.mp4", "quote\"d,\"comma.mp4"},
        {"cr\rtab\tff\fbs\b.mp4", "cr\\rtab\\tff\\fbs\\b.mp4"},
        {"esc\x1b[2Jdel\x7f" "c1\xc2\x9b.mp4", "esc\\u001b[2Jdel\\u007fc1\\u009b.mp4"},
        {std::string(250, 'n') + ".mp4", std::string(250, 'n') + ".mp4"},  // 254 bytes
    };
    for (const Case &c : cases) {
        const std::string stem = c.file.substr(0, c.file.size() - 4);
        const bool too_long = c.file.size() > 200;
        SCOPED_TRACE(c.shown.substr(0, 40));
        const fs::path input = dir / c.file;
        fs::remove(input);
        fs::create_symlink(clip, input);

        const Result table = Tool("-q " + Quote(input.string()));
        EXPECT_EQ(table.status, 0) << table.err;
        EXPECT_EQ(table.out.substr(0, table.out.find('\n')), (dir / c.shown).string() + ": 160x90");

        const fs::path missing = dir / ("missing-" + c.file);
        const Result failed = Tool("-q " + Quote(missing.string()));
        EXPECT_EQ(failed.status, 1);
        const std::string reason = too_long ? "File name too long" : "No such file or directory";
        EXPECT_EQ(failed.err, "scdetect: " + (dir / ("missing-" + c.shown)).string() + ": " + reason + "\n");

        const fs::path split = dir / "split", thumbnails = dir / "thumbnails";
        fs::remove_all(split);
        fs::remove_all(thumbnails);
        const fs::path report = dir / "report.csv";
        fs::remove(report);  // a failed run would keep the one before
        const Result r = Tool("-q -f csv -o " + Quote(report.string()) + " --split " + Quote(split.string()) +
                              " --thumbnails " + Quote(thumbnails.string()) + " " + Quote(input.string()));
        const auto rows = ReadCsv(report);
        ASSERT_GE(rows.size(), 4u);
        EXPECT_EQ(rows[0].size(), 20u);
        for (std::size_t i = 1; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].size(), rows[0].size());
            EXPECT_EQ(rows[i][0], input.string());
        }
        if (too_long) {
            // The images' and pieces' names pass the system's limit.
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("-scene-0001.mp4: File name too long"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("-0001-01.png: File name too long"), std::string::npos) << r.err;
            EXPECT_TRUE(fs::is_empty(split));
            EXPECT_TRUE(fs::is_empty(thumbnails));
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        const auto pieces = ReadCsv(split / (stem + "-pieces.csv"));
        ASSERT_EQ(pieces.size(), 4u);
        EXPECT_EQ(pieces[0], (std::vector<std::string>{"piece", "file", "scene", "first_frame", "frames", "start"}));
        for (std::size_t k = 1; k < pieces.size(); ++k) {
            ASSERT_EQ(pieces[k].size(), 6u);
            EXPECT_EQ(pieces[k][0], std::to_string(k));
            EXPECT_EQ(pieces[k][1], stem + "-scene-000" + std::to_string(k) + ".mp4");
            EXPECT_TRUE(fs::is_regular_file(split / pieces[k][1]));
            EXPECT_TRUE(fs::is_regular_file(thumbnails / (stem + "-000" + std::to_string(k) + "-01.png")));
        }
    }
    fs::remove_all(dir);
}

}  // namespace
