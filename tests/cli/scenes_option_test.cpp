// --scenes FILE: a scene list read back instead of analysing the input,
// from either report format or the common scene-list layout.
#include "report/scene_list_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using namespace cli_test;

// Checks reading a scene list back, first by calling ReadSceneList on literal texts and then by
// running the tool with --scenes. Spans flattens what was read into short strings such as "57-99
// dissolve 52-64", so that a layout's expected result fits on one line. The option tests write
// lists with the tool, feed them back and require the same exports and piece tables as a run that
// analysed the clip. The last test separates wrong option combinations from lists that cannot be
// opened or understood.
std::vector<std::string> Spans(const scdetect::ReadScenes &read) {
    std::vector<std::string> spans;
    for (const scdetect::Scene &s : read.scenes)
        spans.push_back(std::to_string(s.first_frame) + "-" + std::to_string(s.last_frame) +
                        (s.transition.empty() ? "" : " " + s.transition + " " + std::to_string(s.transition_first) +
                                                         "-" + std::to_string(s.transition_last)));
    return spans;
}

// Frames come out counted from 0 with inclusive ends, whichever layout they had. The scene-list
// layout counts from 1, so 1 to 75 becomes 0-74, and a list that begins at 101 stays at 100 and is
// not moved to 0. A transition belongs to the scene that starts at its frame: the dissolve at 57
// goes to the scene 57-99. Where a report covers two inputs, only the scenes of the named one are
// returned.
TEST(SceneListReader, EachLayout) {
    const std::string csv_header = std::string(kCsvHeader) + "\n";
    const struct {
        const char *name;
        std::string text;
        std::vector<std::string> spans;
        int64_t end_us;  // the last scene's end; 0: the list gives no times
    } cases[] = {
        {"json report",
         "[\n{\"input\":\"a.mp4\",\"width\":1,\"height\":1,\"cuts\":[\n  {\"number\":1,\"kind\":\"dissolve\",\"frame\":57,"
         "\"first_frame\":52,\"last_frame\":64}\n],\n\"flashes\":[],\n\"scenes\":[\n  {\"number\":1,\"first_frame\":0,"
         "\"last_frame\":56,\"start\":0.0,\"end\":2.28},\n  {\"number\":2,\"first_frame\":57,\"last_frame\":99,"
         "\"start\":2.28,\"end\":4.0}\n],\n\"frames\":100,\"error\":null}\n]\n",
         {"0-56", "57-99 dissolve 52-64"},
         4000000},
        {"json report of two inputs, by name",
         "[{\"input\":\"b.mp4\",\"scenes\":[{\"first_frame\":0,\"last_frame\":9,\"start\":0,\"end\":1}]},"
         "{\"input\":\"a.mp4\",\"scenes\":[{\"first_frame\":0,\"last_frame\":4,\"start\":0,\"end\":0.2},"
         "{\"first_frame\":5,\"last_frame\":7,\"start\":0.2,\"end\":0.32}]}]",
         {"0-4", "5-7"},
         320000},
        {"csv report, quoted names, CRLF",
         csv_header + "\"x,y.mp4\",cut,1,40,1.600000,00:00:01.600,0.9,0,40,40,40,,,,,,,,,\r\n"
                      "a.mp4,fade,1,75,3.000000,00:00:03.000,1,,,60,80,,,,,,,,,\r\n"
                      "a.mp4,scene,1,,,,,,,0,74,75,0.000000,00:00:00.000,3.000000,00:00:03.000,,,,\r\n"
                      "a.mp4,scene,2,,,,,,,75,99,25,3.000000,00:00:03.000,4.000000,00:00:04.000,,,,\r\n"
                      "\"x,y.mp4\",scene,1,,,,,,,0,39,40,0.000000,00:00:00.000,1.600000,00:00:01.600,,,,\r\n",
         {"0-74", "75-99 fade 60-80"},
         4000000},
        {"scene list with its cut list first",
         "Timecode List:,00:00:03.000\n"
         "Scene Number,Start Frame,Start Timecode,Start Time (seconds),End Frame,End Timecode,End Time (seconds),"
         "Length (frames),Length (timecode),Length (seconds)\n"
         "1,1,00:00:00.000,0.000,75,00:00:03.000,3.000,75,00:00:03.000,3.000\n"
         "2,76,00:00:03.000,3.000,100,00:00:04.000,4.000,25,00:00:01.000,1.000\n",
         {"0-74", "75-99"},
         0},
        {"scene list without it",
         "Scene Number,Start Frame,End Frame\n1,101,150\n2,151,200\n",
         {"100-149", "150-199"},
         0},
    };
    for (const auto &c : cases) {
        std::string error;
        const auto read = scdetect::ReadSceneList(c.text, "a.mp4", &error);
        ASSERT_TRUE(read) << c.name << ": " << error;
        EXPECT_EQ(Spans(*read), c.spans) << c.name;
        // An expected end of 0 stands for a list without times. The scene-list layout is read that
        // way even when it has columns in seconds, as its first case shows.
        EXPECT_EQ(read->has_times, c.end_us != 0) << c.name;
        if (c.end_us) {
            EXPECT_EQ(read->scenes.back().end_us, c.end_us) << c.name;
        }
    }
}

TEST(SceneListReader, RefusesWhatIsNotAList) {
    const struct {
        std::string text, message;
    } cases[] = {
        {"", "not a scene list"},
        {"hello\n", "not a scene list"},
        {"[1, 2", "not valid JSON"},
        {"[{\"input\":\"a.mp4\",\"scenes\":[]}]", "it lists no scenes"},
        {"[{\"input\":\"a.mp4\",\"scenes\":[{\"first_frame\":\"0\"}]}]", "a scene without"},
        {"[{\"input\":\"b\"},{\"input\":\"c\"}]", "it lists no input named 'a.mp4'"},
        {"Scene Number,Start Frame,End Frame\n1,1,10\n2,12,20\n", "scene 2 does not start where scene 1 ends"},
        {"Scene Number,Start Frame,End Frame\n1,0,10\n", "line 2: not a scene"},
        {"Scene Number,Start Frame,End Frame\n1,5,3\n", "scene 1 has no frames"},
        {"Scene Number,Start Time\n1,0.0\n", "no column 'Start Frame'"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(scdetect::ReadSceneList(c.text, "a.mp4", &error)) << c.text;
        // Only the beginning of the error is compared, so a case can leave out the details that
        // follow. An error shorter than the expected text still fails.
        EXPECT_EQ(error.substr(0, c.message.size()), c.message) << c.text;
    }
}

// What a run makes from its own lists equals what the analysing run made.
TEST(ScenesOption, ExportsAndPiecesWithoutAnalysing) {
    // The path is quoted for the shell here, once, so the commands below append it as it is.
    const std::string clip = Quote(CutsClip("lists25.mp4", "25", 200, {50, 120}));
    const std::string tag = std::to_string(getpid());
    std::vector<std::string> lists;
    // One list is saved in each layout the reader accepts, all from the same clip, so any
    // difference later on comes from reading that layout.
    for (const char *format : {"json", "csv", "scenes-csv"}) {
        const fs::path file = WorkPath("scenes_" + tag + "." + format);
        ASSERT_EQ(Tool("-q -f " + std::string(format) + " -o " + Quote(file.string()) + " " + clip).status, 0);
        lists.push_back(file.string());
    }
    for (const char *format : {"edl", "qpfile", "chapters", "mkv-chapters", "otio", "scenes-csv", "xmeml"}) {
        const Result analysed = Tool("-q -f " + std::string(format) + " " + clip);
        ASSERT_EQ(analysed.status, 0) << analysed.err;
        for (const std::string &list : lists) {
            const Result read = Tool("-q --scenes " + Quote(list) + " -f " + format + " " + clip);
            EXPECT_EQ(read.status, 0) << read.err;
            // The output must match byte for byte. The lists differ in what they carry, yet each
            // has to lead to the same result, including the formats that are built from times.
            EXPECT_EQ(read.out, analysed.out) << format << " from " << list;
        }
    }
    const fs::path analysed_dir = WorkPath("scenes_split_a_" + tag), read_dir = WorkPath("scenes_split_r_" + tag);
    // This run analyses the clip and gives the piece table the others are measured against; the
    // report itself goes to /dev/null.
    ASSERT_EQ(Tool("-q -o /dev/null --split " + Quote(analysed_dir.string()) + " " + clip).status, 0);
    for (const std::string &list : lists) {
        // The directory is emptied for each list. Otherwise a table or thumbnails left by the
        // previous round could satisfy the checks below.
        fs::remove_all(read_dir);
        const Result r = Tool("-q -o /dev/null --scenes " + Quote(list) + " --split " + Quote(read_dir.string()) +
                              " --thumbnails " + Quote((read_dir / "thumbs").string()) + " " + clip);
        ASSERT_EQ(r.status, 0) << r.err;
        // The table gives each piece's file, scene, first frame, frame count and start, so equal
        // tables mean equal cuts without comparing the video files themselves.
        EXPECT_EQ(ReadFile(read_dir / "lists25-pieces.csv"), ReadFile(analysed_dir / "lists25-pieces.csv")) << list;
        int thumbs = 0;
        // The comparison adds 1 for a .png file and 0 for anything else. Cuts at 50 and 120 make
        // three scenes, so three pictures are expected.
        for (const auto &entry : fs::directory_iterator(read_dir / "thumbs")) thumbs += entry.path().extension() == ".png";
        EXPECT_EQ(thumbs, 3) << list;
    }
    fs::remove_all(analysed_dir);
    fs::remove_all(read_dir);
    for (const std::string &list : lists) fs::remove(list);
}

TEST(ScenesOption, WrongUsage) {
    // The list is a valid one, so the cases that use it are refused for their options and not for
    // its content.
    const std::string list = WriteFile("scenes_usage.csv", "Scene Number,Start Frame,End Frame\n1,1,10\n");
    const struct {
        std::string args, message;
    } cases[] = {
        {"--scenes " + list + " a.mp4 b.mp4", "scdetect: --scenes lists the scenes of one input"},
        {"--scenes " + list + " --start 10 a.mp4", "scdetect: --scenes takes the scenes as listed"},
        {"--scenes " + list + " --stats s.csv a.mp4", "scdetect: --stats needs the analysis"},
        {"--scenes '' a.mp4", "scdetect: --scenes: empty name"},
    };
    for (const auto &c : cases) ExpectUsageError(c.args, c.message);
    // A list that cannot be opened is a failure of the run, with status 1, unlike the usage errors
    // above. The whole of stderr is compared, so nothing else may be printed beside the system's
    // message.
    const Result missing = Tool("-q --scenes /nonexistent/list.csv " + Quote(kSample));
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "scdetect: /nonexistent/list.csv: No such file or directory\n");
    // This file opens normally but matches no layout, so the reader's own message has to reach
    // stderr.
    const Result garbage = Tool("-q --scenes " + Quote(WriteFile("scenes_garbage.txt", "hello\n")) + " " + Quote(kSample));
    EXPECT_EQ(garbage.status, 1);
    EXPECT_NE(garbage.err.find("not a scene list"), std::string::npos) << garbage.err;
}

}  // namespace
