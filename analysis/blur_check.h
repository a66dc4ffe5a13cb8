// Motion blur: a camera jolted in low light smears its picture over the
// frames of the jolt, so their fine detail drops and comes back once the
// camera is steady again; across a cut at least one side stays as sharp
// as its own shot.
#ifndef SCD_ANALYSIS_BLUR_CHECK_H
#define SCD_ANALYSIS_BLUR_CHECK_H

#include <cstdint>

#include "coarse_grid.h"
#include "frame_history.h"

namespace scd::analysis {

// How sharp a grid is: the mean absolute difference of neighbouring cells
// over the standard deviation of its cells. Brightness and contrast scale
// both alike; a smear lowers only the first. 0 for a grid with no
// deviation or of fewer than 2 x 2 cells.
double GridSharpness(const Cell *g, const GridLayout &layout);
// The same with the grid's spread known (n^2 times its cells' variance,
// FrameInfo::spread).
double GridSharpness(const Cell *g, const GridLayout &layout, double spread);
// The same of a frame kept in `h` (0 when it is flat or not kept).
double Sharpness(const FrameHistory &h, int64_t frame);

// How sharp the frames of a step from a to b (one or two frames on) are
// against their shot: the larger of the sharpest frame on either side
// (a's side: a to b - 1 against the kSmearReferenceFrames frames before
// a - 1; b's side: a + 1 to b against as many after b + 1), each taken at
// its least sharp. Below 1 when both sides are smeared. Infinite when a
// frame it needs is not kept or is flat. Unless `all`, a's side alone when
// it is already above kSmearedShare.
double SmearedShare(const FrameHistory &h, int64_t a, int64_t b, bool all = true);

// A report named below kMotionMaxConfidence across a step from a to b (one
// or two frames on) that stands out less than kMotionIsolation times is a
// jolt of the camera when the frames on both sides of the step are
// smeared: SmearedShare at most kSmearedShare.
bool SmearedThroughStep(const FrameHistory &h, int64_t a, int64_t b, float confidence);

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_BLUR_CHECK_H
