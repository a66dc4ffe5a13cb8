// Scene lists in the formats that editors, players and encoders read: a
// CMX3600 EDL, a scene CSV, FFmetadata and simple Matroska chapters, an
// x264/x265 qpfile and an OpenTimelineIO timeline.
#ifndef SCDETECT_EXPORTS_H
#define SCDETECT_EXPORTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/option_values.h"
#include "scene_analysis.h"

namespace scdetect {

// One scene of an input, as the scene analysis lists it: its frames
// (inclusive) and its start and end time (the next scene's start, or the
// end of the last frame).
using scd::analysis::Scene;

struct SceneList {
    std::string input;  // the INPUT as given
    std::string url;    // where it is for a program elsewhere: a file:// URL; empty: `input`
    Rational rate;      // the input's nominal frame rate
    int64_t frame_count = 0;
    std::vector<Scene> scenes;  // in order, each starting where the previous ended
    int64_t timeline_offset_us = 0;  // added to the scenes' times to place them on the file's timeline
    int32_t width = 0, height = 0;   // the frame size
};

// An absolute file:// URL of a path (made absolute against the working
// directory), bytes other than unreserved ones and '/' percent-encoded;
// URLs (https://...) and "-" are returned as they are.
std::string FileUrl(const std::string &path, bool is_url);

enum class ExportFormat { kEdl, kScenesCsv, kChapters, kMkvChapters, kQpfile, kOtio, kXmeml };

// "edl", "scenes-csv", "chapters", "mkv-chapters", "qpfile", "otio", "xmeml".
std::optional<ExportFormat> ParseExportFormat(std::string_view name);
const char *ExportFormatName(ExportFormat format);

// Frame-based formats (EDL, CSV, qpfile, OTIO) place scenes by frame index
// at `rate`; the chapters by time on the file's timeline (the scenes' times
// plus timeline_offset_us), so that they follow variable frame rates and a
// player seeking to one lands on the scene's first frame. Each returns the whole file, or
// empty with a message in `error` when the list cannot be written in the
// format (a timecode out of range, a rate below 1 frame per second).
std::optional<std::string> EdlText(const SceneList &list, std::string *error);
std::optional<std::string> ScenesCsvText(const SceneList &list, std::string *error);
std::optional<std::string> FfmetadataChaptersText(const SceneList &list, std::string *error);
std::optional<std::string> MkvChaptersText(const SceneList &list, std::string *error);
std::optional<std::string> QpfileText(const SceneList &list, std::string *error);
std::optional<std::string> OtioText(const SceneList &list, std::string *error);
// The XML interchange format of Final Cut Pro 7 and the editors that import
// it (xmeml version 4): only at whole and NTSC rates, which it can count.
std::optional<std::string> FcpXmlText(const SceneList &list, std::string *error);

std::optional<std::string> ExportText(ExportFormat format, const SceneList &list, std::string *error);

}  // namespace scdetect

#endif  // SCDETECT_EXPORTS_H
