#include "report/exports.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "report/printf.h"
#include "report/timecode.h"

namespace scdetect {

namespace {

constexpr std::string_view kFormatNames[] = {"edl", "scenes-csv", "chapters", "mkv-chapters", "qpfile", "otio", "xmeml"};

// The input's file name for a title line: without directory, control
// characters replaced, so that a name cannot start a line of its own.
std::string TitleOf(const std::string &input) {
    if (input == "-") return "stdin";
    std::string name = input.substr(input.find_last_of('/') + 1);
    if (name.empty()) name = input;
    for (char &c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
    return name;
}

bool CheckRate(const SceneList &list, std::string *error) {
    if (list.rate.num > 0 && list.rate.den > 0) return true;
    *error = "the frame rate of " + TitleOf(list.input) + " is not known";
    return false;
}

// The timecodes and exact seconds of a list's frame indices, or the first
// index that has none.
class FrameLabels {
public:
    FrameLabels(const SceneList &list, std::string *error) : rate_(list.rate), error_(error) {}

    bool Timecode(int64_t index, std::string *text) {
        auto tc = SmpteTimecode(index, rate_);
        if (!tc) {
            *error_ = Printf("no timecode for frame %" PRId64 " at %" PRId64 "/%" PRId64 " fps", index,
                             rate_.num, rate_.den);
            return false;
        }
        *text = std::move(*tc);
        return true;
    }

    std::string Seconds(int64_t index) const { return FrameSeconds(index, rate_).value_or(""); }

private:
    Rational rate_;
    std::string *error_;
};

// HH:MM:SS.mmm, rounded up to the millisecond so that a player seeking
// there lands inside the frame that starts at `us`, not before it.
std::string MillisecondClock(int64_t us) {
    const int64_t ms = us <= 0 ? 0 : (us + 999) / 1000;
    return Printf("%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
}

// HH:MM:SS.mmm and seconds, rounded to the nearest millisecond.
std::string NearestMillisecondClock(int64_t us) {
    const int64_t ms = (us + 500) / 1000;
    return Printf("%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%03" PRId64, ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
}
std::string MillisecondSeconds(int64_t us) {
    const int64_t ms = (us + 500) / 1000;
    return Printf("%" PRId64 ".%03" PRId64, ms / 1000, ms % 1000);
}

// Frames of the gradual transition of `kind` that opens scene i, when it
// can be shown as one: it starts after the previous scene's first frame and
// reaches the new shot within the scene. 0 otherwise (a cut).
int64_t TransitionLength(const SceneList &list, std::size_t i, std::string_view kind, int64_t max) {
    if (i == 0 || i >= list.scenes.size()) return 0;
    const Scene &s = list.scenes[i], &previous = list.scenes[i - 1];
    if (s.transition != kind || s.transition_first <= previous.first_frame || s.transition_first > s.first_frame ||
        s.transition_last < s.first_frame || s.transition_last > s.last_frame + 1)
        return 0;
    const int64_t length = s.transition_last - s.transition_first;
    return length >= 1 && length <= max ? length : 0;
}

int64_t Origin(const SceneList &list) { return -list.timeline_offset_us; }

}  // namespace

std::string FileUrl(const std::string &path, bool is_url) {
    if (is_url || path == "-" || path.empty()) return path;
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    if (ec) absolute = path;
    std::string url = "file://";
    for (const char c : absolute) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            (c != 0 && std::strchr("-._~/", c)))
            url += c;
        else
            url += Printf("%%%02X", b);
    }
    return url;
}

std::optional<ExportFormat> ParseExportFormat(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kFormatNames); ++i)
        if (name == kFormatNames[i]) return static_cast<ExportFormat>(i);
    return std::nullopt;
}

const char *ExportFormatName(ExportFormat format) {
    return kFormatNames[static_cast<std::size_t>(format)].data();
}

std::optional<std::string> EdlText(const SceneList &list, std::string *error) {
    if (!CheckRate(list, error)) return std::nullopt;
    FrameLabels labels(list, error);
    const std::string title = TitleOf(list.input);
    std::string text = "TITLE: " + title + "\n";
    text += IsDropFrameRate(list.rate) ? "FCM: DROP FRAME\n\n" : "FCM: NON-DROP FRAME\n\n";
    int event = 0;
    for (std::size_t i = 0; i < list.scenes.size(); ++i) {
        const Scene &scene = list.scenes[i];
        // Out points are exclusive: the frame after the scene's last. A
        // dissolve (D and its length in frames) starts at its first blended
        // frame: the scene before ends there, and the event is two lines,
        // the outgoing clip at that point, then the incoming one.
        const int64_t dissolve = TransitionLength(list, i, "dissolve", 999);
        const int64_t first = dissolve ? scene.transition_first : scene.first_frame;
        const int64_t next = TransitionLength(list, i + 1, "dissolve", 999);
        const int64_t end = next ? list.scenes[i + 1].transition_first : scene.last_frame + 1;
        std::string in, out;
        if (!labels.Timecode(first, &in) || !labels.Timecode(end, &out)) return std::nullopt;
        ++event;
        if (dissolve) {
            text += Printf("%03d  %-8s %-5s %-8s %s %s %s %s\n", event, "AX", "V", "C", in.c_str(), in.c_str(),
                           in.c_str(), in.c_str());
            text += Printf("%03d  %-8s %-5s D    %03" PRId64 " %s %s %s %s\n", event, "AX", "V", dissolve, in.c_str(),
                           out.c_str(), in.c_str(), out.c_str());
            text += "* FROM CLIP NAME: " + title + "\n* TO CLIP NAME: " + title + "\n\n";
            continue;
        }
        text += Printf("%03d  %-8s %-5s %-8s %s %s %s %s\n", event, "AX", "V", "C", in.c_str(),
                       out.c_str(), in.c_str(), out.c_str());
        text += "* FROM CLIP NAME: " + title + "\n\n";
    }
    return text;
}

std::optional<std::string> ScenesCsvText(const SceneList &list, std::string *error) {
    if (!CheckRate(list, error)) return std::nullopt;
    // The common scene-list layout: frames counted from 1, End Frame the
    // scene's last (so the next scene's Start Frame is one more), times as
    // HH:MM:SS.mmm and seconds to the millisecond, all from the frame index
    // at the nominal rate.
    std::string text =
        "Scene Number,Start Frame,Start Timecode,Start Time (seconds),End Frame,End Timecode,"
        "End Time (seconds),Length (frames),Length (timecode),Length (seconds)\n";
    const auto at = [&list](int64_t index) { return FrameTimeUs(index, list.rate); };
    for (const Scene &scene : list.scenes) {
        const int64_t end = scene.last_frame + 1, length = end - scene.first_frame;
        const auto start_us = at(scene.first_frame), end_us = at(end), length_us = at(length);
        if (!start_us || !end_us || !length_us) {
            *error = Printf("no time for frame %" PRId64, end);
            return std::nullopt;
        }
        text += Printf("%" PRId64 ",%" PRId64 ",%s,%s,%" PRId64 ",%s,%s,%" PRId64 ",%s,%s\n", scene.number,
                       scene.first_frame + 1, NearestMillisecondClock(*start_us).c_str(),
                       MillisecondSeconds(*start_us).c_str(), end, NearestMillisecondClock(*end_us).c_str(),
                       MillisecondSeconds(*end_us).c_str(), length, NearestMillisecondClock(*length_us).c_str(),
                       MillisecondSeconds(*length_us).c_str());
    }
    return text;
}

std::optional<std::string> FfmetadataChaptersText(const SceneList &list, std::string *) {
    const int64_t origin = Origin(list);
    std::string text = ";FFMETADATA1\n";
    for (const Scene &scene : list.scenes)
        text += Printf("\n[CHAPTER]\nTIMEBASE=1/1000000\nSTART=%" PRId64 "\nEND=%" PRId64 "\ntitle=Scene %" PRId64 "\n",
                       scene.start_us - origin, scene.end_us - origin, scene.number);
    return text;
}

std::optional<std::string> MkvChaptersText(const SceneList &list, std::string *) {
    const int64_t origin = Origin(list);
    std::string text;
    int chapter = 0;
    for (const Scene &scene : list.scenes) {
        ++chapter;
        text += Printf("CHAPTER%02d=%s\nCHAPTER%02dNAME=Scene %" PRId64 "\n", chapter,
                       MillisecondClock(scene.start_us - origin).c_str(), chapter, scene.number);
    }
    return text;
}

std::optional<std::string> QpfileText(const SceneList &list, std::string *) {
    // "K": a keyframe, IDR or not as the encoder's GOP setting says; QP -1
    // leaves the quantiser to the encoder.
    std::string text;
    for (std::size_t i = 1; i < list.scenes.size(); ++i)
        text += Printf("%" PRId64 " K -1\n", list.scenes[i].first_frame);
    return text;
}

std::optional<std::string> OtioText(const SceneList &list, std::string *error) {
    if (!CheckRate(list, error)) return std::nullopt;
    const double rate = static_cast<double>(list.rate.num) / static_cast<double>(list.rate.den);
    const auto time = [rate](int64_t frames) {
        return nlohmann::json{{"OTIO_SCHEMA", "RationalTime.1"}, {"rate", rate}, {"value", frames}};
    };
    const auto range = [&time](int64_t start, int64_t frames) {
        return nlohmann::json{{"OTIO_SCHEMA", "TimeRange.1"}, {"start_time", time(start)}, {"duration", time(frames)}};
    };
    const std::string title = TitleOf(list.input);
    nlohmann::json clips = nlohmann::json::array();
    for (std::size_t i = 0; i < list.scenes.size(); ++i) {
        const Scene &scene = list.scenes[i];
        // A dissolve or fade opening the scene: a transition over the cut,
        // from its first changed frame to the new shot at its full level.
        // Fades (through black or any flat level) have no type of their
        // own in the format: a custom one named so.
        const int64_t dissolve = TransitionLength(list, i, "dissolve", INT64_MAX);
        const int64_t fade = TransitionLength(list, i, "fade", INT64_MAX);
        if (dissolve || fade) {
            clips.push_back({
                {"OTIO_SCHEMA", "Transition.1"},
                {"name", dissolve ? "Dissolve" : "Fade"},
                {"metadata", {{"scdetect", {{"kind", dissolve ? "dissolve" : "fade"}}}}},
                {"transition_type", dissolve ? "SMPTE_Dissolve" : "Custom_Transition"},
                {"in_offset", time(scene.first_frame - scene.transition_first)},
                {"out_offset", time(scene.transition_last - scene.first_frame)},
            });
        }
        clips.push_back({
            {"OTIO_SCHEMA", "Clip.1"},
            {"name", "Scene " + std::to_string(scene.number)},
            {"metadata", nlohmann::json::object()},
            {"source_range", range(scene.first_frame, scene.last_frame + 1 - scene.first_frame)},
            {"effects", nlohmann::json::array()},
            {"markers", nlohmann::json::array()},
            {"enabled", true},
            {"media_reference",
             {{"OTIO_SCHEMA", "ExternalReference.1"},
              {"name", title},
              {"metadata", nlohmann::json::object()},
              {"target_url", list.url.empty() ? list.input : list.url},
              {"available_range", range(0, list.frame_count)}}},
        });
    }
    const nlohmann::json track{{"OTIO_SCHEMA", "Track.1"}, {"name", "Video 1"},
                               {"metadata", nlohmann::json::object()}, {"source_range", nullptr},
                               {"effects", nlohmann::json::array()}, {"markers", nlohmann::json::array()},
                               {"enabled", true}, {"kind", "Video"}, {"children", clips}};
    const nlohmann::json timeline{
        {"OTIO_SCHEMA", "Timeline.1"},
        {"name", title},
        {"metadata", nlohmann::json::object()},
        {"global_start_time", nullptr},
        {"tracks",
         {{"OTIO_SCHEMA", "Stack.1"}, {"name", "tracks"}, {"metadata", nlohmann::json::object()},
          {"source_range", nullptr}, {"effects", nlohmann::json::array()},
          {"markers", nlohmann::json::array()}, {"enabled", true},
          {"children", nlohmann::json::array({track})}}},
    };
    // A file name that is not UTF-8 must not throw: its bad bytes become U+FFFD.
    return timeline.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<std::string> ExportText(ExportFormat format, const SceneList &list, std::string *error) {
    switch (format) {
    case ExportFormat::kEdl: return EdlText(list, error);
    case ExportFormat::kScenesCsv: return ScenesCsvText(list, error);
    case ExportFormat::kChapters: return FfmetadataChaptersText(list, error);
    case ExportFormat::kMkvChapters: return MkvChaptersText(list, error);
    case ExportFormat::kQpfile: return QpfileText(list, error);
    case ExportFormat::kOtio: return OtioText(list, error);
    case ExportFormat::kXmeml: return FcpXmlText(list, error);
    }
    *error = "unknown export format";
    return std::nullopt;
}

}  // namespace scdetect
