// Runs one input through the scene analysis and reports its boundaries and
// scenes.
#ifndef SCDETECT_ANALYZE_H
#define SCDETECT_ANALYZE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "input/frame_source.h"
#include "report/report.h"
#include "scene_analysis.h"
#include "input/time_range.h"

namespace scdetect {

struct AnalyzeOptions {
    scd::analysis::Options analysis = scd::analysis::DefaultOptions();
    // Counts frames as they are read, for the progress line.
    std::atomic<int64_t> *frames_done = nullptr;
    // When set, receives the per-frame statistics as CSV rows (no header).
    const TextSink *stats = nullptr;
    std::string stats_input;  // the input's name in those rows
    // When set, receives each analysed frame's grid change, by frame index.
    std::vector<std::pair<int64_t, float>> *changes = nullptr;
    // Only this part of the input is analysed; indices and times stay those
    // of the whole input.
    std::optional<TimeRange> range;
    // Asked every kStopCheckFrames frames; true ends the input with the
    // error "interrupted".
    std::function<bool()> stop;
};

constexpr int64_t kStopCheckFrames = 16;

// Reads the input (or its range). Boundaries and flashes go to `writer` as soon as
// the analysis decides them; the scene list at the end.
InputEnd Analyze(FrameSource &source, const AnalyzeOptions &options, ReportWriter &writer,
                 const TextSink &out);

}  // namespace scdetect

#endif  // SCDETECT_ANALYZE_H
