#include "flash.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace scdetect {

double MeanAbsDiff(const FrameView &a, const FrameView &b) {
    if (a.width != b.width || a.height != b.height || a.width <= 0 || a.height <= 0)
        return std::numeric_limits<double>::infinity();
    uint64_t sum = 0;
    for (int32_t y = 0; y < a.height; ++y) {
        const uint8_t *p = a.luma + static_cast<std::ptrdiff_t>(y) * a.stride;
        const uint8_t *q = b.luma + static_cast<std::ptrdiff_t>(y) * b.stride;
        uint32_t row = 0;
        for (int32_t x = 0; x < a.width; ++x) row += static_cast<uint32_t>(std::abs(p[x] - q[x]));
        sum += row;
    }
    return static_cast<double>(sum) / (static_cast<double>(a.width) * a.height);
}

FlashMeasure MeasureFlash(const FrameView &before, const FrameView &middle, const FrameView &after) {
    return {MeanAbsDiff(before, middle), MeanAbsDiff(middle, after), MeanAbsDiff(before, after)};
}

bool IsFlash(const FlashMeasure &m) {
    // Measured on generated clips (examples/flash_study.sh): a flash gives
    // before_after / min(steps) of 0.06-0.70 while the shot moves up to about
    // 6 pixels a frame; a cut through one blended frame gives 1.10-2.00 (2 in
    // theory: the blend lies halfway). 0.75 parts them and errs towards
    // keeping a cut; flashes on faster motion stay reported as cuts.
    constexpr double kShotCameBack = 0.75;
    return m.before_after < kShotCameBack * std::min(m.before_middle, m.middle_after);
}

}  // namespace scdetect
