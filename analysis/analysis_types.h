// What the analysis' units hand one another: detector reports, decisions
// about them, and the delays the detector's reporting imposes.
#ifndef SCD_ANALYSIS_ANALYSIS_TYPES_H
#define SCD_ANALYSIS_ANALYSIS_TYPES_H

#include <cstdint>
#include <limits>

#include "scene_analysis.h"
#include "thresholds.h"

namespace scd::analysis {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// The most frames an event, or a stats row, comes out after its own frame:
// a report waits for the longest dissolve after it, a fade holds back what
// may fall in it until it is over (its ramps and at most kMaxHeldRunFrames
// of uniform frames); the dissolve scan holds a window until no window
// still to come can touch it (the longest blend window and the steady
// frames after it) and decides a chain of touching windows once it is
// longer than its limit (DissolveScanner::kMaxChainFrames).
constexpr int64_t kMaxScanDelay =
    (8 * kScanLongest > 2 * kBlendLongest ? 8 * kScanLongest : 2 * kBlendLongest) + kBlendLongest + 2 * kBlendSteady + 5;
constexpr int64_t kMaxFadeDelay = kMaxHeldRunFrames + 2 * kMaxFadeRampFrames + 2 * kMaxDissolveFrames;
constexpr int64_t kMaxDeliveryDelay = kMaxFadeDelay > kMaxScanDelay ? kMaxFadeDelay : kMaxScanDelay;

// A detector report, by the frame it names as the first of a new shot.
struct Report {
    int64_t frame = 0;
    float confidence = 0;
    int32_t duration = 0;
    int32_t grid_frame = 0;
};

// What became of a report (the --stats column).
enum class Decision {
    kNone,
    kBoundary,
    kBelowMinConfidence,
    kSameShot,
    kFlash,
    kInFade,
    kInDissolve,
    kDuplicate,
    kMinSceneLen,
};

// The --stats words: "boundary", "below-min-confidence", ..., "" for kNone.
const char *DecisionName(Decision decision);

// An event made from a report as it stands: at its frame, over its frames.
inline Event EventFromReport(EventKind kind, const Report &r, int64_t time_us) {
    Event e;
    e.kind = kind;
    e.frame = r.frame;
    e.time_us = time_us;
    e.first_frame = r.frame - r.duration;
    e.last_frame = r.frame;
    e.confidence = r.confidence;
    e.has_report = true;
    e.duration = r.duration;
    e.grid_frame = r.grid_frame;
    return e;
}

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_ANALYSIS_TYPES_H
