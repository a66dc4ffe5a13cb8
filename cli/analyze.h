// Runs one input through one detector and reports its cuts and scenes.
#ifndef SCDETECT_ANALYZE_H
#define SCDETECT_ANALYZE_H

#include <atomic>
#include <cstdint>
#include <string>

#include "frame_source.h"
#include "report.h"

namespace scdetect {

struct AnalyzeOptions {
    bool keep_flashes = false;
    // When set, one PNG per scene: <dir>/<stem>-scene-0001.png, ...
    std::string thumbnail_dir;
    std::string thumbnail_stem;
    // Counts frames as they are read, for the progress line.
    std::atomic<int64_t> *frames_done = nullptr;
};

// Reads the whole input. Cuts and flashes go to `writer` as soon as the
// detector decides them; the scene list at the end.
InputEnd Analyze(FrameSource &source, const AnalyzeOptions &options, ReportWriter &writer,
                 const TextSink &out);

std::string ThumbnailPath(const AnalyzeOptions &options, int64_t scene);

}  // namespace scdetect

#endif  // SCDETECT_ANALYZE_H
