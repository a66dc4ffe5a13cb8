// Each export is read back by a small parser of its format, and the scenes
// it describes are compared with the list it was made from.
#include "report/exports.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "input/option_values.h"

namespace scdetect {
namespace {

// getline drops the newline and adds no empty entry after a final one: "a\n\nb\n" gives "a", ""
// and "b", and empty text gives no lines at all. Blank lines inside the text are kept, so fixed
// indexes into the result work.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Empty fields are kept, so "1,,3" gives three fields and an empty line gives one. Quoting is not
// understood: a separator inside a quoted field would split it.
std::vector<std::string> Split(const std::string &line, char separator) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t at; (at = line.find(separator, from)) != std::string::npos; from = at + 1)
        fields.push_back(line.substr(from, at - from));
    // The rest after the last separator, which is empty when the line ends in one, so the result
    // has one field more than there are separators.
    fields.push_back(line.substr(from));
    return fields;
}

// Runs of blanks count as one separator, so the column padding is lost here. A test that cares
// about the padding has to look at the line itself.
std::vector<std::string> Words(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// `text` with each digit replaced by 9, to compare against a layout.
std::string Shape(std::string text) {
    // Length and punctuation survive, so comparing a shape checks the width of each number as
    // well: "1:02" becomes "9:99", not "99:99".
    for (char &c : text)
        if (c >= '0' && c <= '9') c = '9';
    return text;
}

// The frame index that an SMPTE timecode labels, counted here from the
// drop-frame rule itself (labels 0 and 1, or 0 to 3 at 59.94, skipped in
// every minute but each tenth).
int64_t TimecodeFrame(const std::string &tc, Rational rate) {
    long long h, m, s, f;
    char sep;
    // The separator is read as a character because ';' and ':' tell the two ways of counting
    // apart. %lld takes a number of any width, so callers check widths with Shape.
    EXPECT_EQ(std::sscanf(tc.c_str(), "%lld:%lld:%lld%c%lld", &h, &m, &s, &sep, &f), 5) << tc;
    // The rounded rate is the number of labels in a second: 30000/1001 gives 30500 / 1001 = 30,
    // and 24000/1001 gives 24.
    const int64_t fps = (rate.num + rate.den / 2) / rate.den;
    const int64_t minutes = h * 60 + m;
    // The position the label would have if no label were ever skipped; the drop-frame correction
    // below takes the skipped ones off.
    int64_t frame = (minutes * 60 + s) * fps + f;
    // Holds for 30 and 60 labels a second over 1001; 24000/1001 is counted without drops and must
    // use ':'.
    if (rate.den == 1001 && fps % 30 == 0) {
        EXPECT_EQ(sep, ';') << tc;
        // fps / 15 is the 2 or 4 labels skipped in a minute, and minutes - minutes / 10 counts the
        // minutes that skip. At 29.97, 00:01:00;02 is 1802 - 2 = frame 1800, and 00:10:00;00 is
        // 18000 - 2 * 9 = frame 17982.
        frame -= fps / 15 * (minutes - minutes / 10);
    } else {
        EXPECT_EQ(sep, ':') << tc;
    }
    return frame;
}

// Dereferences the result without a check, so the rate must be one that has frame times. Tests of
// bad rates set them after the list is built.
int64_t FrameUs(int64_t frame, Rational rate) { return *FrameTimeUs(frame, rate); }

// Scenes that start at `starts` (the first one at 0) and end at
// `frame_count`, with times from the frame rate plus `origin_us`.
SceneList MakeList(Rational rate, int64_t frame_count, std::vector<int64_t> starts, int64_t origin_us = 0,
                   int64_t timeline_offset_us = 0) {
    // The starts must ascend and stay below frame_count. Each scene ends one frame before the next
    // start, while its end time is the time of that next start: last_frame is inclusive, end_us is
    // not. With 100 frames and starts 0 and 50 the scenes are 0..49 and 50..99.
    SceneList list;
    list.timeline_offset_us = timeline_offset_us;
    list.input = "clips/take 1.mov";
    list.rate = rate;
    list.frame_count = frame_count;
    // An end marker, so that the last scene finds its end the same way as the others. `starts` is
    // taken by value, so the caller's list is not changed.
    starts.push_back(frame_count);
    for (std::size_t i = 0; i + 1 < starts.size(); ++i)
        list.scenes.push_back({static_cast<int64_t>(i + 1), starts[i], starts[i + 1] - 1,
                               origin_us + FrameUs(starts[i], rate), origin_us + FrameUs(starts[i + 1], rate), "cut",
                               starts[i], starts[i]});
    return list;
}

// Frames picked for their edges. At 29.97, 1800 and 17982 are the first frames of minutes 1 and
// 10, 17982 is also a scene of one frame, and 35999 is the last frame alone. At 59.94, 3600 and
// 35964 are the same minutes. The 25 fps list has a shifted origin and timeline, the 23.976 one
// has no cut, and 180000 is one hour at 50 fps.
std::vector<SceneList> Lists() {
    return {
        MakeList({30000, 1001}, 36000, {0, 1800, 17982, 17983, 35999}),
        MakeList({60000, 1001}, 40000, {0, 3600, 35964}),
        MakeList({25, 1}, 2000, {0, 75, 151, 225}, 1400000, 221000),
        MakeList({24000, 1001}, 100, {0}),
        MakeList({50, 1}, 250000, {0, 1, 180000}),
    };
}

std::string Describe(const SceneList &list) {
    return std::to_string(list.rate.num) + "/" + std::to_string(list.rate.den) + " fps";
}

TEST(Exports, EdlEventsAreTheScenes) {
    for (const SceneList &list : Lists()) {
        // The loop runs the same checks on several lists, so a failure needs the rate to say which
        // one it came from.
        SCOPED_TRACE(Describe(list));
        std::string error;
        const auto text = EdlText(list, &error);
        ASSERT_TRUE(text) << error;
        const std::vector<std::string> lines = Lines(*text);
        // Fatal, because the three header lines are indexed directly below.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "TITLE: take 1.mov");
        // Both 30000/1001 and 60000/1001 pass; 24000/1001 does not, although its denominator is
        // also 1001.
        const bool drop = list.rate.den == 1001 && list.rate.num % 30000 == 0;
        EXPECT_EQ(lines[1], drop ? "FCM: DROP FRAME" : "FCM: NON-DROP FRAME");
        EXPECT_EQ(lines[2], "");
        const std::string tc_shape = drop ? "99:99:99;99" : "99:99:99:99";
        // Counts the events read so far, which makes it the index of the next scene as well.
        std::size_t scene = 0;
        std::string previous_out;
        for (std::size_t i = 3; i < lines.size(); ++i) {
            if (lines[i].empty()) continue;
            if (lines[i].rfind("* ", 0) == 0) {
                EXPECT_EQ(lines[i], "* FROM CLIP NAME: take 1.mov");
                continue;
            }
            // Event, reel, track, transition, source in and out, record in and out.
            const std::vector<std::string> w = Words(lines[i]);
            ASSERT_EQ(w.size(), 8u) << lines[i];
            // Stops on an event too many before the index runs past the scenes; an event too few
            // is found by the count after the loop.
            ASSERT_LT(scene, list.scenes.size());
            // After the increment `scene` is the number of this event counted from 1, which is
            // what the event number is compared with below.
            const Scene &s = list.scenes[scene++];
            EXPECT_EQ(Shape(w[0]), "999");
            EXPECT_EQ(std::stoll(w[0]), static_cast<long long>(scene));
            // Words has thrown the spacing away, so the gap after the event number is checked on
            // the raw line.
            EXPECT_EQ(lines[i].substr(0, 5), w[0] + "  ");
            EXPECT_EQ(w[1], "AX");
            EXPECT_EQ(w[2], "V");
            EXPECT_EQ(w[3], "C");
            for (std::size_t k = 4; k < 8; ++k) EXPECT_EQ(Shape(w[k]), tc_shape) << w[k];
            // Source and record agree; in is the first frame, out the one after the last.
            EXPECT_EQ(w[4], w[6]);
            EXPECT_EQ(w[5], w[7]);
            // The timecode is turned back into a frame by the independent count in TimecodeFrame,
            // so an error in the exporter's own conversion is not repeated here.
            EXPECT_EQ(TimecodeFrame(w[6], list.rate), s.first_frame);
            EXPECT_EQ(TimecodeFrame(w[7], list.rate), s.last_frame + 1);
            if (!previous_out.empty()) {
                // Compared as text: the out point of one event and the in point of the next must
                // be the same label, not just the same frame.
                EXPECT_EQ(w[6], previous_out) << "events must meet";
            }
            previous_out = w[7];
        }
        EXPECT_EQ(scene, list.scenes.size());
    }
}

// Whole lines with known labels, which also pin the column spacing that the parsing test above
// mostly ignores.
TEST(Exports, EdlKnownDropFrameLines) {
    std::string error;
    const auto text = EdlText(MakeList({30000, 1001}, 36000, {0, 1800, 17982}), &error);
    ASSERT_TRUE(text);
    EXPECT_EQ(Lines(*text)[3], "001  AX       V     C        00:00:00;00 00:01:00;02 00:00:00;00 00:01:00;02");
    // Each event takes three lines, which puts the second at 6. Frame 17982 is 00:10:00;00, as the
    // tenth minute skips no labels.
    EXPECT_EQ(Lines(*text)[6], "002  AX       V     C        00:01:00;02 00:10:00;00 00:01:00;02 00:10:00;00");
}

TEST(Exports, ScenesCsvRowsAreTheScenes) {
    const std::string header =
        "Scene Number,Start Frame,Start Timecode,Start Time (seconds),End Frame,End Timecode,"
        "End Time (seconds),Length (frames),Length (timecode),Length (seconds)";
    for (const SceneList &list : Lists()) {
        SCOPED_TRACE(Describe(list));
        std::string error;
        const auto text = ScenesCsvText(list, &error);
        ASSERT_TRUE(text) << error;
        const std::vector<std::string> lines = Lines(*text);
        // One row for each scene under the header, with no blank or extra line.
        ASSERT_EQ(lines.size(), list.scenes.size() + 1);
        EXPECT_EQ(lines[0], header);
        // Read back as a reader of this layout does: frames from 1, End
        // Frame the last one, times HH:MM:SS.mmm.
        const auto ms_of = [](int64_t us) { return (us + 500) / 1000; };
        // Reads a clock time back as whole milliseconds, so that it can be compared exactly with a
        // rounded time: "00:00:03.040" gives 3040.
        const auto clock_ms = [](const std::string &tc) {
            EXPECT_EQ(Shape(tc), "99:99:99.999") << tc;
            long long h, m, sec, ms;
            EXPECT_EQ(std::sscanf(tc.c_str(), "%lld:%lld:%lld.%lld", &h, &m, &sec, &ms), 4) << tc;
            return ((h * 60 + m) * 60 + sec) * 1000 + ms;
        };
        const auto seconds_ms = [](const std::string &text) {
            // The dot and three decimals make four characters.
            EXPECT_EQ(text.size() - text.find('.'), 4u) << text;
            // Rounded rather than cut off, since a decimal such as 1.001 has no exact double and
            // its product could fall just below the whole number.
            return std::llround(std::stod(text) * 1000);
        };
        std::string previous_end_tc;
        int64_t previous_end_frame = 0;
        for (std::size_t i = 0; i < list.scenes.size(); ++i) {
            const Scene &s = list.scenes[i];
            const std::vector<std::string> f = Split(lines[i + 1], ',');
            ASSERT_EQ(f.size(), 10u) << lines[i + 1];
            // Worked row: frames 75..150 at 25 fps have length 76, Start Frame 76 and End Frame
            // 151, and run from 3.000 to 6.040 s, 3.040 s long.
            const int64_t length = s.last_frame + 1 - s.first_frame;
            EXPECT_EQ(std::stoll(f[0]), s.number);
            EXPECT_EQ(std::stoll(f[1]), s.first_frame + 1);
            // Times are expected from the frame number and not from start_us, so the list with a
            // shifted origin still starts at zero in this format.
            EXPECT_EQ(clock_ms(f[2]), ms_of(FrameUs(s.first_frame, list.rate)));
            EXPECT_EQ(seconds_ms(f[3]), ms_of(FrameUs(s.first_frame, list.rate)));
            // The last frame counted from 1. The same number counted from 0 is the frame after the
            // scene, whose time is the end timecode below.
            EXPECT_EQ(std::stoll(f[4]), s.last_frame + 1);
            EXPECT_EQ(clock_ms(f[5]), ms_of(FrameUs(s.last_frame + 1, list.rate)));
            EXPECT_EQ(seconds_ms(f[6]), ms_of(FrameUs(s.last_frame + 1, list.rate)));
            EXPECT_EQ(std::stoll(f[7]), length);
            EXPECT_EQ(std::stoll(f[4]) - std::stoll(f[1]) + 1, length);
            // The time of `length` frames, rounded once. Subtracting the two rounded ends could
            // differ from it by a millisecond at rates such as 30000/1001.
            EXPECT_EQ(clock_ms(f[8]), ms_of(FrameUs(length, list.rate)));
            EXPECT_EQ(seconds_ms(f[9]), ms_of(FrameUs(length, list.rate)));
            if (i > 0) {
                // The end time is exclusive and equals the next start, while the end frame is
                // inclusive and lies one below the next start frame.
                EXPECT_EQ(f[2], previous_end_tc) << "scenes must meet";
                EXPECT_EQ(std::stoll(f[1]), previous_end_frame + 1);
            }
            previous_end_tc = f[5];
            previous_end_frame = std::stoll(f[4]);
        }
    }
}

// "[CHAPTER]" sections of an FFmetadata file, as key-value maps.
std::vector<std::map<std::string, std::string>> ReadFfmetadata(const std::string &text) {
    const std::vector<std::string> lines = Lines(text);
    // at() throws on empty text, which fails the test instead of reading past the end.
    EXPECT_EQ(lines.at(0), ";FFMETADATA1");
    std::vector<std::map<std::string, std::string>> chapters;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line == "[CHAPTER]") {
            chapters.emplace_back();
            continue;
        }
        // Cut at the first '=', so a value may hold further ones.
        const std::size_t eq = line.find('=');
        EXPECT_NE(eq, std::string::npos) << line;
        EXPECT_FALSE(chapters.empty()) << "key before the first chapter: " << line;
        // The expectations above do not leave the function, so a bad line has to be skipped here;
        // chapters.back() must not be called while there is no chapter.
        if (eq == std::string::npos || chapters.empty()) continue;
        // emplace refuses a key that is already there, which turns a key repeated within one
        // chapter into a failure.
        EXPECT_TRUE(chapters.back().emplace(line.substr(0, eq), line.substr(eq + 1)).second) << line;
    }
    return chapters;
}

TEST(Exports, FfmetadataChaptersFollowTheSceneTimes) {
    for (const SceneList &list : Lists()) {
        SCOPED_TRACE(Describe(list));
        std::string error;
        const auto text = FfmetadataChaptersText(list, &error);
        ASSERT_TRUE(text) << error;
        const auto chapters = ReadFfmetadata(*text);
        ASSERT_EQ(chapters.size(), list.scenes.size());
        const int64_t origin = -list.timeline_offset_us;  // on the file's timeline
        for (std::size_t i = 0; i < chapters.size(); ++i) {
            const Scene &s = list.scenes[i];
            // A copy, because operator[] on a map needs a non-const one: it inserts a missing key
            // with an empty value. The size check below then finds keys beyond the four expected.
            auto chapter = chapters[i];
            EXPECT_EQ(chapter["TIMEBASE"], "1/1000000");
            // Taking off the negated offset adds it: the 25 fps list starts at 1400000 + 221000 =
            // 1621000 microseconds.
            EXPECT_EQ(std::stoll(chapter["START"]), s.start_us - origin);
            EXPECT_EQ(std::stoll(chapter["END"]), s.end_us - origin);
            EXPECT_EQ(chapter["title"], "Scene " + std::to_string(s.number));
            EXPECT_EQ(chapter.size(), 4u);
            if (i > 0) {
                EXPECT_EQ(chapter["START"], chapters[i - 1].at("END")) << "chapters must meet";
            }
        }
    }
}

// "CHAPTERnn=value" or "CHAPTERnnNAME=value": the number, whether it is a
// name, and the value.
struct MkvLine {
    long long number = 0;
    bool name = false;
    std::string value;
};

// "CHAPTER01NAME=Scene 1" gives number 1, name true and "Scene 1"; "CHAPTER01=00:00:00.000" gives
// the same number with name false. A line of another form gives nullopt.
std::optional<MkvLine> ReadMkvLine(const std::string &line) {
    const std::size_t eq = line.find('=');
    if (line.rfind("CHAPTER", 0) != 0 || eq == std::string::npos) return std::nullopt;
    // The prefix is 7 characters long and holds no '=', so the length eq - 7 cannot be negative.
    std::string key = line.substr(7, eq - 7);
    MkvLine parsed;
    // More than 4 characters, so that a key with no number before NAME is not taken for a name; it
    // then fails the digit check.
    if (key.size() > 4 && key.compare(key.size() - 4, 4, "NAME") == 0) {
        parsed.name = true;
        key.resize(key.size() - 4);
    }
    // At least two characters, all of them digits, before stoll sees the key, since stoll would
    // accept trailing letters or a sign.
    if (key.size() < 2 || Shape(key) != std::string(key.size(), '9')) return std::nullopt;
    parsed.number = std::stoll(key);
    parsed.value = line.substr(eq + 1);
    return parsed;
}

TEST(Exports, MkvChaptersLandInTheFirstFrameOfEachScene) {
    for (const SceneList &list : Lists()) {
        SCOPED_TRACE(Describe(list));
        std::string error;
        const auto text = MkvChaptersText(list, &error);
        ASSERT_TRUE(text) << error;
        const std::vector<std::string> lines = Lines(*text);
        ASSERT_EQ(lines.size(), 2 * list.scenes.size());
        const int64_t origin = -list.timeline_offset_us;  // on the file's timeline
        for (std::size_t i = 0; i < list.scenes.size(); ++i) {
            const auto time_line = ReadMkvLine(lines[2 * i]), name_line = ReadMkvLine(lines[2 * i + 1]);
            ASSERT_TRUE(time_line) << lines[2 * i];
            ASSERT_TRUE(name_line) << lines[2 * i + 1];
            EXPECT_EQ(time_line->number, static_cast<long long>(i + 1));
            EXPECT_EQ(name_line->number, time_line->number);
            EXPECT_FALSE(time_line->name);
            EXPECT_TRUE(name_line->name);
            EXPECT_EQ(name_line->value, "Scene " + std::to_string(list.scenes[i].number));
            const std::string &time = time_line->value;
            ASSERT_EQ(Shape(time), "99:99:99.999") << time;
            long long h, m, sec, ms;
            ASSERT_EQ(std::sscanf(time.c_str(), "%lld:%lld:%lld.%lld", &h, &m, &sec, &ms), 4);
            const int64_t us = (((h * 60 + m) * 60 + sec) * 1000 + ms) * 1000;
            const Scene &s = list.scenes[i];
            const int64_t start = s.start_us - origin;
            // The start plus the length of the scene's first frame. The length is a difference of
            // two frame times because `start` may carry an origin that FrameUs does not know.
            const int64_t next_frame = start + FrameUs(s.first_frame + 1, list.rate) - FrameUs(s.first_frame, list.rate);
            // A millisecond often cannot hit a frame time exactly, so it may be late but not
            // early. Frame 17983 at 29.97 starts at about 600.0328 s: 600.032 would still lie in
            // the frame before, while 600.033 lies in the right one.
            EXPECT_GE(us, start) << time;
            EXPECT_LT(us, next_frame) << time;
        }
    }
}

TEST(Exports, QpfileForcesKeyframesAtTheCuts) {
    for (const SceneList &list : Lists()) {
        SCOPED_TRACE(Describe(list));
        std::string error;
        const auto text = QpfileText(list, &error);
        ASSERT_TRUE(text) << error;
        const std::vector<std::string> lines = Lines(*text);
        // The first scene opens at frame 0 and is no cut, so it gets no line, and a list with one
        // scene gives an empty file.
        ASSERT_EQ(lines.size(), list.scenes.size() - 1);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            long long frame, qp;
            char type, rest;
            // The last %c is there to fail: a result of 3 means that nothing follows the third
            // value on the line, and 4 would mean there is something.
            ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lld %c %lld%c", &frame, &type, &qp, &rest), 3) << lines[i];
            // Line i belongs to scene i + 1, as the first scene has no line.
            EXPECT_EQ(frame, list.scenes[i + 1].first_frame);
            EXPECT_EQ(type, 'K');
            EXPECT_EQ(qp, -1);
        }
    }
}

TEST(Exports, OtioTimelineHasOneClipPerScene) {
    for (const SceneList &list : Lists()) {
        SCOPED_TRACE(Describe(list));
        std::string error;
        const auto text = OtioText(list, &error);
        ASSERT_TRUE(text) << error;
        // parse throws on malformed JSON, and at() throws on a missing key; either one fails the
        // test.
        const nlohmann::json timeline = nlohmann::json::parse(*text);
        EXPECT_EQ(timeline.at("OTIO_SCHEMA"), "Timeline.1");
        EXPECT_EQ(timeline.at("name"), "take 1.mov");
        const nlohmann::json &stack = timeline.at("tracks");
        EXPECT_EQ(stack.at("OTIO_SCHEMA"), "Stack.1");
        ASSERT_EQ(stack.at("children").size(), 1u);
        const nlohmann::json &track = stack.at("children")[0];
        EXPECT_EQ(track.at("OTIO_SCHEMA"), "Track.1");
        EXPECT_EQ(track.at("kind"), "Video");
        const nlohmann::json &clips = track.at("children");
        // Sizes match because these lists hold plain cuts only; a dissolve or fade would put
        // transition entries between the clips.
        ASSERT_EQ(clips.size(), list.scenes.size());
        // Compared exactly below, so the file has to carry the full double: 30000/1001 must not be
        // shortened to 29.97.
        const double rate = static_cast<double>(list.rate.num) / static_cast<double>(list.rate.den);
        int64_t next = 0;
        for (std::size_t i = 0; i < clips.size(); ++i) {
            const Scene &s = list.scenes[i];
            const nlohmann::json &clip = clips[i];
            EXPECT_EQ(clip.at("OTIO_SCHEMA"), "Clip.1");
            EXPECT_EQ(clip.at("name"), "Scene " + std::to_string(s.number));
            const nlohmann::json &range = clip.at("source_range");
            EXPECT_EQ(range.at("OTIO_SCHEMA"), "TimeRange.1");
            for (const char *field : {"start_time", "duration"}) {
                EXPECT_EQ(range.at(field).at("OTIO_SCHEMA"), "RationalTime.1");
                EXPECT_EQ(range.at(field).at("rate").get<double>(), rate);
            }
            EXPECT_EQ(range.at("start_time").at("value").get<double>(), static_cast<double>(s.first_frame));
            // `next` is where the clip before ended, so together with the total after the loop
            // this shows that the clips cover the video without gap or overlap.
            EXPECT_EQ(range.at("start_time").at("value").get<double>(), static_cast<double>(next)) << "clips must meet";
            EXPECT_EQ(range.at("duration").at("value").get<double>(), static_cast<double>(s.last_frame + 1 - s.first_frame));
            next = s.last_frame + 1;
            const nlohmann::json &media = clip.at("media_reference");
            EXPECT_EQ(media.at("OTIO_SCHEMA"), "ExternalReference.1");
            // These lists set no url, and the target is then the input path as given.
            EXPECT_EQ(media.at("target_url"), list.input);
            // The available range is the whole file and not the scene, so it is the same for each
            // clip.
            EXPECT_EQ(media.at("available_range").at("duration").at("value").get<double>(),
                      static_cast<double>(list.frame_count));
        }
        EXPECT_EQ(next, list.frame_count);
    }
}

// Scenes at 25 fps opened by a dissolve (frames 90..110 around its
// boundary at 100), a cut at 200, a fade (280..320 around 305), and a
// dissolve whose span leaves its scene (shown as a cut).
SceneList TransitionList() {
    // MakeList makes each scene a cut with its span on its own first frame; the lines below change
    // three of them. A scene carries the transition that opens it, so scenes[1] holds the one
    // between the first two shots.
    SceneList list = MakeList({25, 1}, 500, {0, 100, 200, 305, 420});
    list.scenes[1].transition = "dissolve";
    list.scenes[1].transition_first = 90;
    list.scenes[1].transition_last = 110;
    list.scenes[3].transition = "fade";
    list.scenes[3].transition_first = 280;
    list.scenes[3].transition_last = 320;
    list.scenes[4].transition = "dissolve";
    list.scenes[4].transition_first = 410;
    // The last scene ends at frame 499, so 501 is outside it. Starting at 410, before the
    // boundary, is normal for a dissolve and not what rules this one out.
    list.scenes[4].transition_last = 501;
    return list;
}

// A strict reading of CMX3600 events: 3-digit ascending event numbers, a
// reel of up to 8 characters, V, C or D with a 3-digit length, four
// timecodes; a dissolve is the outgoing source at its in point (no
// length), then the incoming one under the same number; the record
// timeline has no gap or overlap and, as the source is the record, source
// and record agree.
struct EdlEvent {
    int number;
    int64_t in, out;  // record frames
    int64_t dissolve; // 0 for a cut
};
std::vector<EdlEvent> ReadEdl(const std::string &text, Rational rate) {
    std::vector<EdlEvent> events;
    // Holds a cut of zero length until the next event line shows whether it is the first half of a
    // dissolve.
    std::optional<EdlEvent> outgoing;
    for (const std::string &line : Lines(text)) {
        if (line.empty() || line[0] == '*' || line.rfind("TITLE: ", 0) == 0 || line.rfind("FCM: ", 0) == 0) continue;
        const std::vector<std::string> w = Words(line);
        EXPECT_TRUE(w.size() == 8 || w.size() == 9) << line;
        // Repeats the check because an expectation only records the failure, and the indexes below
        // need at least eight words.
        if (w.size() != 8 && w.size() != 9) continue;
        EXPECT_EQ(Shape(w[0]), "999") << line;
        EXPECT_LE(w[1].size(), 8u) << line;
        EXPECT_EQ(w[2], "V") << line;
        const bool dissolve = w.size() == 9;
        EXPECT_EQ(w[3], dissolve ? "D" : "C") << line;
        if (dissolve) {
            EXPECT_EQ(Shape(w[4]), "999") << line;
        }
        // Index of the first of the four timecodes; a dissolve has its length at index 4, which
        // moves them by one.
        const std::size_t t = dissolve ? 5 : 4;
        EXPECT_EQ(w[t], w[t + 2]) << line;
        EXPECT_EQ(w[t + 1], w[t + 3]) << line;
        EdlEvent e{std::stoi(w[0]), TimecodeFrame(w[t + 2], rate), TimecodeFrame(w[t + 3], rate),
                   dissolve ? std::stoll(w[4]) : 0};
        if (dissolve) {
            // Both lines of a dissolve share the number and the in point, and the outgoing line
            // has no length, so its in and out both equal the dissolve's in.
            EXPECT_TRUE(outgoing && outgoing->number == e.number && outgoing->in == e.in && outgoing->out == e.in)
                << "a dissolve must follow its outgoing clip at its in point: " << line;
            // The pair counts as one event: only the incoming line is kept, which leaves one event
            // for each scene.
            outgoing.reset();
            events.push_back(e);
            continue;
        }
        // Put back as an ordinary event, so the check for in < out at the end reports its zero
        // length instead of losing it.
        if (outgoing) events.push_back(*outgoing);  // a cut after all
        outgoing.reset();
        if (e.in == e.out) {
            outgoing = e;
            continue;
        }
        events.push_back(e);
    }
    // The same for a zero-length cut on the last event line.
    if (outgoing) events.push_back(*outgoing);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].number, static_cast<int>(i + 1));
        EXPECT_LT(events[i].in, events[i].out);
        if (i > 0) {
            // Record frames must join exactly, for cuts and dissolves alike.
            EXPECT_EQ(events[i].in, events[i - 1].out) << "event " << i + 1;
        }
    }
    return events;
}

TEST(Exports, EdlDissolvesAreDissolveEvents) {
    const SceneList list = TransitionList();
    std::string error;
    const auto text = EdlText(list, &error);
    ASSERT_TRUE(text) << error;
    const std::vector<EdlEvent> events = ReadEdl(*text, list.rate);
    ASSERT_EQ(events.size(), 5u) << *text;
    // The dissolve starts at its first blended frame and lasts to the new shot.
    EXPECT_EQ(events[0].out, 90);
    EXPECT_EQ(events[1].in, 90);
    // 110 - 90, the span of the transition in frames.
    EXPECT_EQ(events[1].dissolve, 20);
    EXPECT_EQ(events[1].out, 200);
    // Fades and a span that leaves its scene stay cuts at the boundary.
    EXPECT_EQ(events[3].in, 305);
    EXPECT_EQ(events[3].dissolve, 0);
    EXPECT_EQ(events[4].in, 420);
    EXPECT_EQ(events[4].dissolve, 0);
    EXPECT_EQ(events.back().out, 500);
    // At 25 fps frame 90 is 3 s and 15 frames, and 200 is 8 s. The whole line is matched because
    // ReadEdl ignores the padding between columns.
    EXPECT_NE(text->find("002  AX       V     D    020 00:00:03:15 00:00:08:00 00:00:03:15 00:00:08:00\n"),
              std::string::npos) << *text;
}

// Transitions sit between the clips they join, over the cut: in_offset
// frames of the clip before, out_offset of the clip after; the clips still
// meet at the boundaries.
TEST(Exports, OtioTransitionsForDissolvesAndFades) {
    const SceneList list = TransitionList();
    std::string error;
    const auto text = OtioText(list, &error);
    ASSERT_TRUE(text) << error;
    // Copied out as a value, because the parsed document is a temporary that ends with this
    // statement; a reference into it would dangle.
    const nlohmann::json children = nlohmann::json::parse(*text)["tracks"]["children"][0]["children"];
    std::vector<std::string> shape;
    for (const auto &child : children) shape.push_back(child.at("OTIO_SCHEMA").get<std::string>());
    // Five clips and two transitions: the cut at 200 adds nothing, nor does the dissolve at 420
    // whose span leaves its scene.
    EXPECT_EQ(shape, (std::vector<std::string>{"Clip.1", "Transition.1", "Clip.1", "Clip.1", "Transition.1", "Clip.1",
                                               "Clip.1"}));
    ASSERT_EQ(children.size(), 7u);
    const auto value = [](const nlohmann::json &t) { return t.at("value").get<double>(); };
    // `at` is the index among the children. Offsets are counted from the boundary: 100 - 90 and
    // 110 - 100 for the dissolve, 305 - 280 and 320 - 305 for the fade.
    const struct {
        std::size_t at;
        const char *type, *kind;
        double in, out;
    } expected[] = {{1, "SMPTE_Dissolve", "dissolve", 10, 10}, {4, "Custom_Transition", "fade", 25, 15}};
    for (const auto &e : expected) {
        const nlohmann::json &t = children[e.at];
        EXPECT_EQ(t.at("transition_type"), e.type);
        EXPECT_EQ(t.at("metadata").at("scdetect").at("kind"), e.kind);
        EXPECT_EQ(value(t.at("in_offset")), e.in);
        EXPECT_EQ(value(t.at("out_offset")), e.out);
        EXPECT_EQ(t.at("in_offset").at("rate").get<double>(), 25.0);
        // A transition may not reach further than the clip beside it; the neighbours at at - 1 and
        // at + 1 are clips, as the order checked above shows.
        EXPECT_LE(e.in, value(children[e.at - 1]["source_range"]["duration"]));
        EXPECT_LE(e.out, value(children[e.at + 1]["source_range"]["duration"]));
    }
    // Only clips move the position on. Transitions lie over the cut and take no time of their own,
    // so the clip durations alone must add up to 500.
    double next = 0;
    for (const auto &child : children)
        if (child["OTIO_SCHEMA"] == "Clip.1") {
            EXPECT_EQ(value(child["source_range"]["start_time"]), next);
            next += value(child["source_range"]["duration"]);
        }
    EXPECT_EQ(next, 500);
}

// OTIO's target_url must still find the file once the .otio is moved.
TEST(Exports, FileUrlsAreAbsolute) {
    const std::string cwd = std::filesystem::current_path().string();
    // A '%' in a path must itself be escaped, or a reader would decode it; '/' stays, and
    // non-ASCII characters are escaped byte by byte. Dot segments are resolved and a relative path
    // gets the working directory. Something already marked as a URL, and "-", pass unchanged.
    const struct {
        const char *path;
        bool is_url;
        std::string url;
    } cases[] = {
        {"/media/take 1/a%b#c?.mov", false, "file:///media/take%201/a%25b%23c%3F.mov"},
        {"/media/./x/../y.mp4", false, "file:///media/y.mp4"},
        {"clip.mkv", false, "file://" + cwd + "/clip.mkv"},
        {"/m/\xc3\xa9t\xc3\xa9.mkv", false, "file:///m/%C3%A9t%C3%A9.mkv"},
        {"https://example.com/a b.mp4", true, "https://example.com/a b.mp4"},
        {"-", false, "-"},
    };
    for (const auto &c : cases) EXPECT_EQ(FileUrl(c.path, c.is_url), c.url) << c.path;
    SceneList list = MakeList({25, 1}, 100, {0, 50});
    // Differs from the input set by MakeList, so the check below shows that the url is preferred
    // when there is one.
    list.url = "file:///media/take%201.mov";
    std::string error;
    const auto text = OtioText(list, &error);
    ASSERT_TRUE(text) << error;
    const nlohmann::json clips = nlohmann::json::parse(*text)["tracks"]["children"][0]["children"];
    ASSERT_EQ(clips.size(), 2u);
    for (const auto &clip : clips) EXPECT_EQ(clip["media_reference"]["target_url"], list.url);
}

TEST(Exports, InputNamesCannotBreakTheFiles) {
    SceneList list = MakeList({25, 1}, 100, {0, 50});
    // Copied as it is, the line breaks would add a second FCM line and a false event to the EDL.
    // The two bytes before ".mov" are not valid UTF-8.
    list.input = "dir/evil\nFCM: DROP FRAME\r\n001  AX V C\xff\xfe.mov";
    std::string error;
    const auto edl = EdlText(list, &error);
    ASSERT_TRUE(edl);
    const std::vector<std::string> lines = Lines(*edl);
    // Three header lines and three for each event, the same as for a harmless name, so the name
    // has added no line.
    ASSERT_EQ(lines.size(), 3 + 3 * list.scenes.size());
    EXPECT_EQ(lines[0].find('\r'), std::string::npos);
    // The directory is cut off and each control character becomes one underscore, so "\r\n" leaves
    // two.
    EXPECT_EQ(lines[0].rfind("TITLE: evil_FCM: DROP FRAME__001  AX V C", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "FCM: NON-DROP FRAME");
    // Not UTF-8: the bytes are replaced, nothing throws.
    const auto otio = OtioText(list, &error);
    ASSERT_TRUE(otio);
    // The JSON parser rejects text that is not UTF-8, so parsing it back also proves that the
    // bytes were replaced.
    EXPECT_EQ(nlohmann::json::parse(*otio).at("tracks").at("children")[0].at("children").size(), 2u);
}

TEST(Exports, RatesWithoutTimecodesAreErrors) {
    std::string error;
    // Built at a valid rate, since MakeList needs frame times; the bad rates are put in
    // afterwards.
    SceneList list = MakeList({25, 1}, 100, {0, 50});
    list.rate = {0, 1};
    EXPECT_FALSE(EdlText(list, &error));
    EXPECT_NE(error.find("frame rate"), std::string::npos) << error;
    EXPECT_FALSE(ScenesCsvText(list, &error));
    EXPECT_FALSE(OtioText(list, &error));
    list.rate = {1, 2};  // half a frame a second has no timecode
    // Emptied so that the exact message compared below can only come from the next call.
    error.clear();
    EXPECT_FALSE(EdlText(list, &error));
    EXPECT_EQ(error, "no timecode for frame 0 at 1/2 fps");
    // Times and frame numbers need no timecode.
    EXPECT_TRUE(ScenesCsvText(list, &error));
    EXPECT_TRUE(FfmetadataChaptersText(list, &error));
    EXPECT_TRUE(MkvChaptersText(list, &error));
    EXPECT_TRUE(QpfileText(list, &error));
}

TEST(Exports, FormatNamesPickTheirWriters) {
    using Writer = std::optional<std::string> (*)(const SceneList &, std::string *);
    // Pairs each name with the function it must reach; a new format needs a row here to be
    // covered.
    const std::pair<const char *, Writer> formats[] = {
        {"edl", EdlText},         {"scenes-csv", ScenesCsvText}, {"chapters", FfmetadataChaptersText},
        {"mkv-chapters", MkvChaptersText}, {"qpfile", QpfileText}, {"otio", OtioText}, {"xmeml", FcpXmlText},
    };
    const SceneList list = MakeList({25, 1}, 10, {0, 5});
    for (const auto &[name, writer] : formats) {
        const auto format = ParseExportFormat(name);
        ASSERT_TRUE(format) << name;
        // The name must survive the round trip through the enum in both directions.
        EXPECT_STREQ(ExportFormatName(*format), name);
        std::string error;
        const auto text = ExportText(*format, list, &error);
        ASSERT_TRUE(text) << name;
        // Same text as the direct call, which shows that ExportText picked the right writer; what
        // the text says is left to the other tests.
        EXPECT_EQ(*text, *writer(list, &error)) << name;
    }
    // Names match exactly and in lower case, and an unknown or empty one gives no format rather
    // than a default.
    EXPECT_FALSE(ParseExportFormat("table"));
    EXPECT_FALSE(ParseExportFormat("EDL"));
    EXPECT_FALSE(ParseExportFormat(""));
}

}  // namespace
}  // namespace scdetect
