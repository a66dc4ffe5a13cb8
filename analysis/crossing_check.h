// Something crossing close in front of the camera told from a dissolve: a
// blend moves each cell a little each frame towards the new picture;
// something crossing changes a cell when its edge passes over it, and
// leaves the rest of the picture as it was.
#ifndef SCD_ANALYSIS_CROSSING_CHECK_H
#define SCD_ANALYSIS_CROSSING_CHECK_H

#include <cstdint>
#include <vector>

#include "frame_history.h"

namespace scd::analysis {

class CrossingCheck {
public:
    void Clear();
    // Whether the change from frame a to b (two frames apart at least, with
    // grids) is something crossing the frame rather than a blend: of all
    // the cells' steps from a to b (each below kCrossedStepFloor levels
    // taken as still), the largest step of each cell makes at least
    // kCrossedAtOnce of the whole, and the frame's largest step leaves at
    // least kCrossedStill of the cells still (a cut changes nearly all of
    // them at once).
    bool Crossed(const FrameHistory &h, int64_t a, int64_t b);

private:
    // Frame m's change from m - 1 over the cells that moved past the floor,
    // and how many stayed below it; kept per frame, as windows of many
    // lengths share their steps.
    struct Step {
        int64_t frame = -1;
        double sum = 0;
        int64_t still = 0;
    };
    const Step &StepAt(const FrameHistory &h, int64_t m);
    std::vector<Step> steps_;
    std::vector<uint32_t> largest_;
};

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_CROSSING_CHECK_H
