#include "blur_check.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "report_judge.h"
#include "thresholds.h"

namespace scd::analysis {

double GridSharpness(const Cell *g, const GridLayout &layout) {
    const int32_t columns = layout.columns, rows = layout.rows;
    if (columns < 2 || rows < 2) return 0;
    // Integers throughout, so the figure does not depend on the order.
    uint64_t steps = 0;
    for (int32_t y = 0; y < rows; ++y) {
        const Cell *row = g + static_cast<std::ptrdiff_t>(y) * columns;
        for (int32_t x = 0; x + 1 < columns; ++x)
            steps += static_cast<uint64_t>(std::llabs(static_cast<int64_t>(row[x + 1]) - row[x]));
        if (y + 1 < rows)
            for (int32_t x = 0; x < columns; ++x)
                steps += static_cast<uint64_t>(std::llabs(static_cast<int64_t>(row[x + columns]) - row[x]));
    }
    const int64_t n = layout.cells();
    uint64_t sum = 0;
    for (int64_t i = 0; i < n; ++i) sum += g[i];
    // n times each cell's deviation from the mean.
    uint64_t deviation = 0;
    for (int64_t i = 0; i < n; ++i)
        deviation += static_cast<uint64_t>(std::llabs(n * static_cast<int64_t>(g[i]) - static_cast<int64_t>(sum)));
    if (deviation == 0) return 0;
    const int64_t pairs = static_cast<int64_t>(rows) * (columns - 1) + static_cast<int64_t>(rows - 1) * columns;
    return (static_cast<double>(steps) / static_cast<double>(pairs)) /
           (static_cast<double>(deviation) / static_cast<double>(n * n));
}

double Sharpness(const FrameHistory &h, int64_t frame) {
    if (!h.HasGrid(frame) || h.Flat(frame)) return 0;
    return GridSharpness(h.Cells(frame), h.layout());
}

// The sharpest of frames first to last.
static double Sharpest(const FrameHistory &h, int64_t first, int64_t last) {
    double best = 0;
    for (int64_t k = first; k <= last; ++k) best = std::max(best, Sharpness(h, k));
    return best;
}

// The least sharp of frames first to last (0 when one is flat or not kept).
static double LeastSharp(const FrameHistory &h, int64_t first, int64_t last) {
    double least = std::numeric_limits<double>::infinity();
    for (int64_t k = first; k <= last; ++k) least = std::min(least, Sharpness(h, k));
    return least;
}

double SmearedShare(const FrameHistory &h, int64_t a, int64_t b) {
    constexpr double kNone = std::numeric_limits<double>::infinity();
    // The frame next to the step on either side may still be smeared: the
    // shot's own sharpness is taken one frame further out.
    const int64_t before = a - 1 - kSmearReferenceFrames, after = b + 1 + kSmearReferenceFrames;
    if (b <= a || !h.HasGrid(before) || !h.HasGrid(after)) return kNone;
    const double own_before = Sharpest(h, before, a - 2), own_after = Sharpest(h, b + 2, after);
    const double old_side = LeastSharp(h, a, b - 1), new_side = LeastSharp(h, a + 1, b);
    if (own_before <= 0 || own_after <= 0 || old_side <= 0 || new_side <= 0) return kNone;
    return std::max(old_side / own_before, new_side / own_after);
}

bool SmearedThroughStep(const FrameHistory &h, int64_t a, int64_t b, float confidence) {
    if (confidence >= kMotionMaxConfidence || b - a < 1 || b - a > 2 || !h.HasGrid(a) || !h.HasGrid(b) ||
        Isolation(h, a, b) >= kMotionIsolation)
        return false;
    return SmearedShare(h, a, b) <= kSmearedShare;
}

}  // namespace scd::analysis
