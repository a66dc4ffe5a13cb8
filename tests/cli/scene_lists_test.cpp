// -f edl, scenes-csv, chapters, mkv-chapters, qpfile and otio: the scene
// list of one input for other programs, the same scenes the CSV report lists.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli_support.h"

namespace {

using namespace cli_test;
using nlohmann::json;

// Runs the command-line tool on test clips and checks that its scene-list formats agree with the
// scenes its own CSV report gives. ReportedScenes keeps the report's scene rows as the strings
// that were printed, and Lines cuts other output into lines, so that most comparisons are between
// texts. Chapters are also muxed with ffmpeg or mkvmerge and read back through ffprobe, which
// shows where a player would find them. Ranges and truncated input are checked against fixed text,
// and gradual transitions against the report's dissolve and fade rows.
struct SceneRow {
    std::string first_frame, start_smpte, end_smpte, start;
};

// A failed run is recorded with EXPECT because gtest's ASSERT macros return void and cannot stand
// in a function that returns a value. The function then goes on with whatever was printed, so
// callers assert the number of scenes before they index the result.
std::vector<SceneRow> ReportedScenes(const std::string &clip) {
    const Result r = Tool("-q -f csv " + Quote(clip));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<SceneRow> scenes;
    for (const CsvRow &row : ParseCsv(r.out))
        if (row["record"] == "scene")
            scenes.push_back({row["first_frame"], row["start_smpte"], row["end_smpte"], row["start"]});
    return scenes;
}

// std::getline adds no empty entry for a final newline: "a\nb\n" gives two lines, which lets the
// tests compare line counts directly. Blank lines in between stay as empty strings.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The second cut lies just past one minute, where drop-frame counting skips the frame numbers 00
// and 01. Frame 1810 is therefore labelled as 1810 + 2 = 1812, which is 12 frames after 00:01:00,
// while plain counting would give 10. With cuts before frame 1800 alone, both ways of counting
// would give the same labels.
std::string Clip2997() { return CutsClip("smpte2997.mp4", "30000/1001", 1860, {60, 1810}); }

TEST(SceneLists, EdlEventsAreTheScenesInDropFrame) {
    const std::string clip = Clip2997();
    const auto scenes = ReportedScenes(clip);
    ASSERT_EQ(scenes.size(), 3u);
    const Result r = Tool("-q -f edl " + Quote(clip));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "TITLE: smpte2997.mp4");
    EXPECT_EQ(lines[1], "FCM: DROP FRAME");
    std::vector<std::string> events;
    for (const std::string &line : lines) {
        std::istringstream fields(line);
        std::string number, reel, track, transition, src_in, src_out, rec_in, rec_out;
        // An event line has at least eight fields separated by spaces. The title and FCM lines
        // have fewer, so the extraction fails and they are passed over.
        if (!(fields >> number >> reel >> track >> transition >> src_in >> src_out >> rec_in >> rec_out)) continue;
        // Another line may also hold eight words, so an event must open with exactly three digits,
        // such as 001.
        if (number.size() != 3 || number.find_first_not_of("0123456789") != std::string::npos) continue;
        EXPECT_EQ(src_in, rec_in);
        EXPECT_EQ(src_out, rec_out);
        events.push_back(rec_in + " " + rec_out);
    }
    std::vector<std::string> expected;
    for (const SceneRow &s : scenes) expected.push_back(s.start_smpte + " " + s.end_smpte);
    // Comparing the whole vectors checks number and order too: a missing, extra or swapped event
    // fails, not just a wrong timecode.
    EXPECT_EQ(events, expected);
}

TEST(SceneLists, EachFormatListsTheReportedScenes) {
    const std::string clip = CutsClip("lists25.mp4", "25", 200, {50, 120});
    const auto scenes = ReportedScenes(clip);
    // The cuts at 50 and 120 give scenes starting at frames 0, 50 and 120. The fixed indexes
    // starts[1] and starts[2] below rely on there being three.
    ASSERT_EQ(scenes.size(), 3u);
    std::vector<std::string> starts;
    for (const SceneRow &s : scenes) starts.push_back(s.first_frame);

    // scenes-csv: its Start Frame column, counted from 1.
    Result r = Tool("-q -f scenes-csv " + Quote(clip));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> csv_starts;
    const auto csv_lines = Lines(r.out);
    for (std::size_t i = 1; i < csv_lines.size(); ++i)
        csv_starts.push_back(std::to_string(std::stoll(Split(csv_lines[i], ',').at(1)) - 1));
    EXPECT_EQ(csv_starts, starts);

    // qpfile: a keyframe where each scene after the first starts.
    r = Tool("-q -f qpfile " + Quote(clip));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{starts[1] + " K -1", starts[2] + " K -1"}));

    // otio: one clip per scene, each starting at its scene's frame.
    r = Tool("-q -f otio " + Quote(clip));
    ASSERT_EQ(r.status, 0) << r.err;
    // The children are copied into a value of their own. The parsed document is a temporary, and a
    // reference into it would dangle as soon as this statement ends.
    const json clips = json::parse(r.out)["tracks"]["children"][0]["children"];
    std::vector<std::string> otio_starts;
    // Each child is read as a clip with a source_range, which holds for a timeline of hard cuts.
    // Where there are gradual transitions, Transition items stand among the clips and have to be
    // told apart by OTIO_SCHEMA.
    for (const json &c : clips) {
        otio_starts.push_back(std::to_string(c["source_range"]["start_time"]["value"].get<int64_t>()));
        EXPECT_EQ(c["media_reference"]["target_url"], "file://" + fs::absolute(clip).lexically_normal().string());
    }
    EXPECT_EQ(otio_starts, starts);

    // mkv-chapters: one chapter per scene.
    r = Tool("-q -f mkv-chapters " + Quote(clip));
    ASSERT_EQ(r.status, 0) << r.err;
    // This simple chapter layout uses two lines per chapter, one for the time and one for the
    // name, so three scenes give six lines.
    EXPECT_EQ(Lines(r.out).size(), 2 * scenes.size());

    // chapters: ffmpeg reads them back onto the clip, one chapter per scene
    // starting at the scene's time.
    const fs::path meta = WorkPath("chapters_" + std::to_string(getpid()) + ".txt");
    const fs::path mkv = WorkPath("chapters_" + std::to_string(getpid()) + ".mkv");
    r = Tool("-q -f chapters -o " + Quote(meta.string()) + " " + Quote(clip));
    ASSERT_EQ(r.status, 0) << r.err;
    // Streams come from the clip (-map 0) and the global metadata from the chapter file
    // (-map_metadata 1). Nothing is re-encoded, and ffprobe runs only if the mux succeeded, so the
    // one status covers both commands.
    const Result muxed = Shell("ffmpeg -nostdin -v error -y -i " + Quote(clip) + " -i " + Quote(meta.string()) +
                               " -map 0 -map_metadata 1 -c copy " + Quote(mkv.string()) +
                               " && ffprobe -v error -show_chapters -of csv=p=0 " + Quote(mkv.string()));
    ASSERT_EQ(muxed.status, 0) << muxed.err;
    std::vector<std::string> chapter_starts;
    // ffprobe prints id, time base, start, start time, end and end time for a chapter; index 3 is
    // the start in seconds, whereas index 2 is in time base units.
    for (const std::string &line : Lines(muxed.out)) chapter_starts.push_back(Split(line, ',').at(3));
    std::vector<std::string> scene_starts;
    for (const SceneRow &s : scenes) scene_starts.push_back(s.start);
    // The times are compared as text, so both programs must print the same number of decimals:
    // frame 120 at 25 fps is 4.800000 on either side.
    EXPECT_EQ(chapter_starts, scene_starts);
    fs::remove(meta);
    fs::remove(mkv);
}

// Chapters are placed on the file's own timeline: in a file whose video
// starts at 0.221 s a player seeking to a chapter lands on its scene's
// first frame, whichever way the times are reported.
TEST(SceneLists, ChaptersOnTheFilesTimeline) {
    const std::string clip = Clip("chapters_late.mkv", "-f lavfi -i testsrc2=size=160x90:rate=25 -vf "
                                                       "\"negate=enable='gte(n,50)'\" -frames:v 100 -c:v libx264 "
                                                       "-output_ts_offset 0.221");
    const auto scenes = ReportedScenes(clip);
    ASSERT_EQ(scenes.size(), 2u);
    // The check further down takes the second scene's time from frame index 50, so the cut has to
    // be exactly there.
    ASSERT_EQ(scenes[1].first_frame, "50");
    const std::string tag = std::to_string(getpid());
    const fs::path simple = WorkPath("late_simple_" + tag + ".txt"), meta = WorkPath("late_meta_" + tag + ".txt");
    const fs::path from_simple = WorkPath("late_simple_" + tag + ".mkv"), from_meta = WorkPath("late_meta_" + tag + ".mkv");
    // The option changes how a report gives its times but must not move the chapters, so both
    // rounds are held to the same limits.
    for (const char *times : {"", "--container-times "}) {
        ASSERT_EQ(Tool(std::string("-q ") + times + "-f mkv-chapters -o " + Quote(simple.string()) + " " + Quote(clip)).status, 0);
        ASSERT_EQ(Tool(std::string("-q ") + times + "-f chapters -o " + Quote(meta.string()) + " " + Quote(clip)).status, 0);
        std::vector<std::pair<fs::path, std::string>> muxes = {
            // ffmpeg keeps the file's timestamps with -copyts.
            {from_meta, "ffmpeg -nostdin -v error -y -i " + Quote(clip) + " -i " + Quote(meta.string()) +
                            " -map 0 -map_metadata 1 -c copy -copyts " + Quote(from_meta.string())}};
        // mkvmerge may not be installed. Its mux is then left out, and the simple chapter file is
        // written but not read back.
        if (Shell("command -v mkvmerge >/dev/null").status == 0)
            muxes.push_back({from_simple, "mkvmerge -q -o " + Quote(from_simple.string()) + " --chapters " +
                                              Quote(simple.string()) + " " + Quote(clip)});
        for (const auto &[file, command] : muxes) {
            SCOPED_TRACE(command);
            const Result muxed = Shell(command);
            ASSERT_EQ(muxed.status, 0) << muxed.err << muxed.out;
            const Result chapters = Shell("ffprobe -v error -show_chapters -of csv=p=0 " + Quote(file.string()));
            const Result frames = Shell("ffprobe -v error -show_entries frame=pts_time -of csv=p=0 " + Quote(file.string()));
            ASSERT_EQ(chapters.status, 0) << chapters.err;
            std::vector<double> pts;
            for (const std::string &line : Lines(frames.out))
                if (!line.empty()) pts.push_back(std::stod(Split(line, ',').at(0)));
            // The limits below read up to pts[51], so the frame count is settled before any
            // indexing.
            ASSERT_EQ(pts.size(), 100u);
            const auto lines = Lines(chapters.out);
            ASSERT_EQ(lines.size(), 2u) << chapters.out;
            for (std::size_t i = 0; i < 2; ++i) {
                const double start = std::stod(Split(lines[i], ',').at(3));
                const std::size_t first = i == 0 ? 0 : 50;
                // A chapter must start within its scene's first frame: not before that frame's
                // time, and before the next frame's. Frame 50 is at about 2.221 s and frame 51 at
                // 2.261 s. A start counted from the video's own beginning, 2.000 s, would fall in
                // the previous scene and fail; the 1e-9 only absorbs floating-point error.
                EXPECT_GE(start, pts[first] - 1e-9) << lines[i];
                EXPECT_LT(start, pts[first + 1]) << lines[i];
            }
        }
    }
    for (const fs::path &f : {simple, meta, from_simple, from_meta}) fs::remove(f);
}

// Under --start every list counts as the whole input does: qpfile frames
// and EDL timecodes from frame 0, chapters on the file's timeline.
TEST(SceneLists, RangesCountAsTheWholeInput) {
    const std::string clip = Quote(CutsClip("lists25.mp4", "25", 200, {50, 120}));
    // The range begins inside the scene that runs from 50 to 119, so the list holds 100 to 119 and
    // 120 to 199. The first gets no keyframe line, and the second keeps its number in the whole
    // input, 120 and not 20.
    Result r = Tool("-q -f qpfile --start 100f " + clip);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "120 K -1\n");
    r = Tool("-q -f edl --start 100f " + clip);
    ASSERT_EQ(r.status, 0) << r.err;
    // At 25 fps frame 100 is 4 s and 0 frames, and frame 120 is 4 s and 20 frames, since 120 = 4 *
    // 25 + 20.
    EXPECT_NE(r.out.find("001  AX       V     C        00:00:04:00 00:00:04:20 00:00:04:00 00:00:04:20\n"),
              std::string::npos) << r.out;
    r = Tool("-q -f chapters --start 100f " + clip);
    ASSERT_EQ(r.status, 0) << r.err;
    // These times are in microseconds: 100 / 25 = 4.0 s and 120 / 25 = 4.8 s.
    EXPECT_NE(r.out.find("START=4000000\nEND=4800000\ntitle=Scene 1\n"), std::string::npos) << r.out;
    r = Tool("-q -f mkv-chapters --start 100f " + clip);
    ASSERT_EQ(r.status, 0) << r.err;
    // The 23 characters are the whole first line: 10 for "CHAPTER01=", 12 for the time and one for
    // the newline.
    EXPECT_EQ(r.out.substr(0, 23), "CHAPTER01=00:00:04.000\n") << r.out;
}

// A clip with a dissolve and a fade through black: the EDL has the
// dissolve as a D event of its length, the OTIO timeline both as
// transitions over their boundaries.
std::string TransitionsClip() {
    // The dissolve runs from 2.0 s for 0.6 s, which is 15 frames at 25 fps. The fade to black
    // starts at 5.0 s, and the colour bars appended by concat fade in over 0.4 s. xfade and concat
    // need inputs that match in size and pixel format, so each branch is brought to yuv420p first.
    return Clip("lists_transitions.mp4",
                "-f lavfi -i testsrc2=size=320x180:rate=25:duration=6 -f lavfi -i "
                "mandelbrot=size=320x180:rate=25,trim=duration=6 -f lavfi -i smptebars=size=320x180:rate=25:duration=4 "
                "-filter_complex \"[1]setpts=PTS-STARTPTS,format=yuv420p[m];[0]format=yuv420p[t];"
                "[t][m]xfade=transition=fade:duration=0.6:offset=2[a];[a]fade=t=out:st=5.0:d=0.4[b];"
                "[2]format=yuv420p,fade=t=in:st=0:d=0.4[s];[b][s]concat=n=2:v=1[c]\" -map [c] -c:v libx264 -crf 18");
}

TEST(SceneLists, GradualTransitionsInTheEditorsFormats) {
    const std::string clip = Quote(TransitionsClip());
    const Result csv = Tool("-q -f csv " + clip);
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::map<std::string, CsvRow> events;
    // emplace keeps the first row of a kind and ignores later ones, so the size check below proves
    // that both kinds occur, not that each occurs once.
    for (const CsvRow &row : ParseCsv(csv.out))
        if (row["record"] == "dissolve" || row["record"] == "fade") events.emplace(row["record"], row);
    ASSERT_EQ(events.size(), 2u) << csv.out;
    const auto span = [&](const std::string &kind, const char *field) { return std::stoll(events.at(kind)[field]); };

    const Result edl = Tool("-q -f edl " + clip);
    ASSERT_EQ(edl.status, 0) << edl.err;
    int dissolves = 0;
    for (const std::string &line : Lines(edl.out)) {
        std::istringstream fields(line);
        std::string number, reel, track, transition, length;
        // In a D event the fifth field is the transition's length in frames, while a cut has a
        // timecode there. Testing for D first keeps std::stoll away from timecodes.
        if (!(fields >> number >> reel >> track >> transition >> length) || transition != "D") continue;
        EXPECT_EQ(std::stoll(length), span("dissolve", "last_frame") - span("dissolve", "first_frame")) << line;
        ++dissolves;
    }
    // The fade must not appear as a D event, so exactly one is expected although the report has
    // two gradual transitions.
    EXPECT_EQ(dissolves, 1) << edl.out;

    const Result otio = Tool("-q -f otio " + clip);
    ASSERT_EQ(otio.status, 0) << otio.err;
    std::map<std::string, json> transitions;
    const json children = json::parse(otio.out)["tracks"]["children"][0]["children"];
    for (const json &child : children)
        if (child["OTIO_SCHEMA"] == "Transition.1") transitions.emplace(child["metadata"]["scdetect"]["kind"], child);
    ASSERT_EQ(transitions.size(), 2u) << otio.out;
    for (const std::string kind : {"dissolve", "fade"}) {
        const json &t = transitions.at(kind);
        // The two offsets split the transition at its boundary frame. With frames 52 to 64 around
        // a boundary at 57, the in offset is 5 and the out offset 7, together the 12 that the EDL
        // would give as the length.
        EXPECT_EQ(t["in_offset"]["value"].get<int64_t>(), span(kind, "frame") - span(kind, "first_frame")) << kind;
        EXPECT_EQ(t["out_offset"]["value"].get<int64_t>(), span(kind, "last_frame") - span(kind, "frame")) << kind;
    }
}

TEST(SceneLists, TakeExactlyOneInput) {
    for (const char *format : {"edl", "scenes-csv", "chapters", "mkv-chapters", "qpfile", "otio", "xmeml"}) {
        const Result r = Tool(std::string("-f ") + format + " " + Quote(SampleY4m()) + " " + Quote(kSample));
        EXPECT_EQ(r.status, 2) << format;
        EXPECT_NE(r.err.find("lists the scenes of one input"), std::string::npos) << r.err;
        // The refusal has to come before any output, so that a redirected file does not receive
        // half a list.
        EXPECT_EQ(r.out, "") << format;
    }
}

// The list as far as the input was read, and the error.
TEST(SceneLists, AnInputThatEndsEarlyListsWhatWasRead) {
    // Three boundaries were found before the input broke off. They are still printed in full,
    // while status 1 and the message tell the caller that the list is incomplete.
    const Result r = Tool("-q -f qpfile " + Quote(TruncatedSampleY4m()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "75 K -1\n151 K -1\n225 K -1\n");
    EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
}

}  // namespace
