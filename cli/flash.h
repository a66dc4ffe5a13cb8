// Tells a single bright or dark frame inside one shot (a flash) from a cut
// through one intermediate frame, which the detector reports alike.
#ifndef SCDETECT_FLASH_H
#define SCDETECT_FLASH_H

#include "frame_source.h"

namespace scdetect {

// Mean absolute difference of the luma planes; frames of different sizes
// are infinitely far apart.
double MeanAbsDiff(const FrameView &a, const FrameView &b);

struct FlashMeasure {
    double before_middle;  // frame before the intermediate one -> intermediate
    double middle_after;   // intermediate -> first frame after it
    double before_after;   // frame before -> frame after, skipping the intermediate
};

FlashMeasure MeasureFlash(const FrameView &before, const FrameView &middle, const FrameView &after);

// True when the frames on both sides of the intermediate frame belong to the
// same shot: the shot came back.
bool IsFlash(const FlashMeasure &m);

}  // namespace scdetect

#endif  // SCDETECT_FLASH_H
