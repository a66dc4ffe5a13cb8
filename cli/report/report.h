// What the tool reports for one input, and the three ways of writing it.
#ifndef SCDETECT_REPORT_H
#define SCDETECT_REPORT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/option_values.h"
#include "scene_analysis.h"

namespace scdetect {

// A scene boundary (cut, fade or dissolve) or a flash, located in the input.
struct Cut {
    int64_t number = 0;         // 1, 2, ... per input (flashes counted apart)
    const char *kind = "cut";   // "cut", "fade", "dissolve" or "flash"
    int64_t frame = 0;          // index (from 0) of the first frame of the new scene
    int64_t time_us = 0;        // that frame's presentation time
    std::string smpte;          // HH:MM:SS:FF of `frame` at the nominal rate; empty without one
    int64_t first_frame = 0;    // the transition's frames, inclusive
    int64_t last_frame = 0;
    float confidence = 0;
    // From the detector's report, when one is behind the event.
    bool has_report = true;
    int32_t duration = 0;    // 0: adjacent frames; 1: through one intermediate frame
    int32_t grid_frame = 0;  // the detector's FrameNumber (25 fps grid)
};

// The analysis' scenes, their frames counted in the whole input.
using scd::analysis::Scene;

struct InputEnd {
    int64_t frames = 0;
    std::vector<Scene> scenes;
    std::vector<Cut> flashes;
    int64_t cuts = 0;  // boundaries of every kind
    int64_t fades = 0;
    int64_t dissolves = 0;
    std::string error;  // empty when the whole input was read
    std::optional<Rational> rate;  // the input's nominal frame rate, when it has one
    int64_t timeline_offset_us = 0;  // added to times to place them on the file's timeline
};

// "12.345678": seconds with microseconds.
std::string Seconds(int64_t us);
// "HH:MM:SS.mmm", rounded to the millisecond: the reports' "timecode" (the
// frame-counting "smpte" timecodes come from SmpteTimecode, timecode.h).
std::string Timecode(int64_t us);
// SmpteTimecode of frame `index` at `rate`, or empty without a rate (or
// out of its range).
std::string Smpte(int64_t index, const std::optional<Rational> &rate);

// A file name as a line of text shows it, so that no name can make lines
// of its own: control characters escaped as JSON escapes them (\n, \t,
// \u001b), bytes that are not UTF-8 as \xNN (as the JSON's "input").
std::string ShownName(const std::string &name);
// A CSV field: quoted (quotes doubled) when it holds a comma, a quote or a
// line break.
std::string CsvField(const std::string &text);

// Receives text in whole lines; the caller routes it to the output.
using TextSink = std::function<void(std::string_view)>;

class ReportWriter {
public:
    virtual ~ReportWriter() = default;
    // Around the whole run.
    virtual std::string RunStart() const { return {}; }
    virtual std::string RunEnd() const { return {}; }
    // Per input; `index` counts inputs from 0 in command-line order.
    virtual void InputStart(const TextSink &out, std::size_t index, const std::string &input,
                            int32_t width, int32_t height) = 0;
    virtual void OnCut(const TextSink &out, const Cut &cut) = 0;
    virtual void OnFlash(const TextSink &out, const Cut &flash) = 0;
    virtual void InputEnd(const TextSink &out, const struct InputEnd &end) = 0;
    // Instead of all the above, for an input that could not be opened.
    virtual void InputFailed(const TextSink &, std::size_t, const std::string &, const std::string &) {}
};

// kNone writes nothing (the scene list goes out in an export format instead).
enum class Format { kTable, kCsv, kJson, kNone };

// One writer per input (they keep per-input state).
std::unique_ptr<ReportWriter> MakeReportWriter(Format format);

// CSV header line, without newline (documented in the README).
extern const char kCsvHeader[];

// The per-frame statistics file (--stats): its header without newline, and
// one row of it with its newline.
extern const char kStatsHeader[];
std::string StatsRow(const std::string &input, const scd::analysis::FrameStats &row);

}  // namespace scdetect

#endif  // SCDETECT_REPORT_H
