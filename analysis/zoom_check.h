// A change of scale told from a change of shot. In a fast zoom every block
// of the grid changes its content (its parts grow or shrink away from the
// zoom's centre), so block moves alone explain less of a step the faster
// the zoom; a cut looks much the same to them. The frame before, resampled
// at a few scales about the picture's centre (a centre off it is that scale
// and a move, which the block moves take), explains a zoom's step as well
// as the moves explain a pan's, and far better than the moves alone; across
// a cut or a dissolve no scale brings the new picture in.
#ifndef SCD_ANALYSIS_ZOOM_CHECK_H
#define SCD_ANALYSIS_ZOOM_CHECK_H

#include <cstdint>

#include "frame_history.h"

namespace scd::analysis {

// What block moves of frame a's grid, resampled at its best scale, leave of
// frame b's (both with grids), and what the moves alone leave (`unscaled`);
// `still` is the change of b from a, unmoved and unscaled (sums of absolute
// differences of the cells).
struct ScaleSums {
    uint64_t scaled = 0, unscaled = 0, still = 0;
    double scale = 1;  // the best one (above 1: b magnifies a)
};
ScaleSums ScaledMoves(const FrameHistory &h, int64_t a, int64_t b);

// A change from a to b (one or two frames on) named below
// kMotionMaxConfidence that stands out less than kMotionIsolation times is
// a zoom: for each step, what the scaled moves leave is at most
// kZoomMovedShare of its change and at most kZoomReportGain of what the
// moves alone leave.
bool ZoomedAcross(const FrameHistory &h, int64_t a, int64_t b, float confidence);

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_ZOOM_CHECK_H
