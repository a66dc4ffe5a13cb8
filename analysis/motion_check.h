// Motion inside one shot told from a dissolve between two. Over a span from
// a (the old shot's last frame) to b (the new shot's first), each frame's
// change from the frame before is measured twice: as it stands, and with
// each block of cells moved by up to a few cells to where it matches best
// (the picture's own motion taken out). What no move explains is the part
// a dissolve brings: frame after frame it adds up to at least the change
// from a to b. A jolt, a whip pan, a zoom or something crossing close is
// mostly explained by the moves, and what is left adds up to less; and the
// moves explain it about as well as they explain the shot's own motion
// just before and after (a dissolve between two moving shots brings change
// they explain worse). Moves faster than the search reaches (a whip pan,
// a car crossing close) are looked for again on cells pooled two by two.
#ifndef SCD_ANALYSIS_MOTION_CHECK_H
#define SCD_ANALYSIS_MOTION_CHECK_H

#include <cstdint>
#include <vector>

#include "frame_history.h"

namespace scd::analysis {

struct MotionFigures {
    // What the moves leave, summed over the span's steps, over the change
    // from a to b (a steady dissolve: about 1 or more).
    double across = 0;
    // The same over the steps' own change, unmoved (no motion: 1).
    double moved = 0;
    // `moved` over as many steps just before a and just after b.
    double beside = 1;
    // `moved` on cells pooled two by two, moved twice as far.
    double coarse = 1;
};

// What the moves leave of the change from frame a to frame b (two frames
// with grids), over that change unmoved: blocks of kMotionBlock cells moved
// by up to kMotionReach cells, or (pooled) cells pooled two by two and
// moved twice as far. 1 when nothing changes or no move helps.
double MovedShare(const FrameHistory &h, int64_t a, int64_t b, bool pooled);

class MotionCheck {
public:
    void Clear();
    // Needs the grids of frames a to b; uses those of b - a frames on
    // either side that it has.
    MotionFigures Measure(const FrameHistory &h, int64_t a, int64_t b);
    // Whether the change from a to b is motion inside one shot.
    bool InsideShot(const FrameHistory &h, int64_t a, int64_t b);

private:
    // The change of frame m from m - 1 (sums of absolute differences of the
    // cells), each block moved to its best match and unmoved; kept per
    // frame, as windows of many lengths share their steps.
    struct Step {
        int64_t frame = -1;
        uint64_t moved = 0, still = 0;
        uint64_t coarse_moved = 0, coarse_still = 0;
    };
    const Step &StepAt(const FrameHistory &h, int64_t m);
    // Frame m's cells pooled two by two (four cells' sums fit a Cell).
    const Cell *Pooled(const FrameHistory &h, int64_t m, int32_t slot);
    std::vector<Step> steps_;
    std::vector<Cell> pooled_;
};

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_MOTION_CHECK_H
