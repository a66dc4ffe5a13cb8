// Transitions beside a reported one that the detector kept quiet about: it
// reports nothing for a few frames around a cut, so a short shot between
// two transitions would lose one of its boundaries. Looked for on the
// grids, next to each boundary a report made.
#ifndef SCD_ANALYSIS_SHORT_SHOTS_H
#define SCD_ANALYSIS_SHORT_SHOTS_H

#include <cstdint>
#include <vector>

#include "analysis_types.h"
#include "frame_history.h"

namespace scd::analysis {

// The transitions just before and just after boundary `e`, each leaving a
// shot of at least two frames between it and `e`, that no report in
// `reports` touches; none with its frame before `earliest`.
std::vector<Event> FindBeside(const FrameHistory &h, const Event &e, const std::vector<Report> &reports,
                              int64_t earliest, const Options &options);

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_SHORT_SHOTS_H
