#include "blur_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "report_judge.h"
#include "thresholds.h"

namespace scd::analysis {

double GridSharpness(const Cell *g, const GridLayout &layout) {
    const GridSums sums = Sums(g, layout.cells());
    return GridSharpness(g, layout, std::max(0.0, CenteredProduct(sums.squares, sums.sum, sums.sum, layout.cells())));
}

double GridSharpness(const Cell *g, const GridLayout &layout, double spread) {
    const int32_t columns = layout.columns, rows = layout.rows, n = layout.cells();
    if (columns < 2 || rows < 2 || spread <= 0) return 0;
    // Integers throughout, so the figure does not depend on the order: each
    // cell against the one below it, and against the next one along, which
    // across a row's end is the next row's first (those pairs taken out).
    uint64_t steps = AbsDiff(g, g + columns, n - columns) + AbsDiff(g, g + 1, n - 1);
    for (int32_t y = 1; y < rows; ++y) {
        const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(y) * columns;
        steps -= static_cast<uint64_t>(std::llabs(static_cast<int64_t>(g[end]) - g[end - 1]));
    }
    const int64_t pairs = static_cast<int64_t>(rows) * (columns - 1) + static_cast<int64_t>(rows - 1) * columns;
    // The cells' standard deviation: spread is n^2 times their variance.
    return (static_cast<double>(steps) / static_cast<double>(pairs)) / (std::sqrt(spread) / n);
}

double Sharpness(const FrameHistory &h, int64_t frame) {
    if (!h.HasGrid(frame) || h.Flat(frame)) return 0;
    return GridSharpness(h.Cells(frame), h.layout(), h.Info(frame).spread);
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

double SmearedShare(const FrameHistory &h, int64_t a, int64_t b, bool all) {
    constexpr double kNone = std::numeric_limits<double>::infinity();
    // The frame next to the step on either side may still be smeared: the
    // shot's own sharpness is taken one frame further out.
    const int64_t before = a - 1 - kSmearReferenceFrames, after = b + 1 + kSmearReferenceFrames;
    if (b <= a || !h.HasGrid(before) || !h.HasGrid(after)) return kNone;
    // One side at a time: most steps are sharp on the first.
    const double own_before = Sharpest(h, before, a - 2), old_side = LeastSharp(h, a, b - 1);
    if (own_before <= 0 || old_side <= 0) return kNone;
    if (old_side > kSmearedShare * own_before && !all) return old_side / own_before;
    const double own_after = Sharpest(h, b + 2, after), new_side = LeastSharp(h, a + 1, b);
    if (own_after <= 0 || new_side <= 0) return kNone;
    return std::max(old_side / own_before, new_side / own_after);
}

bool SmearedThroughStep(const FrameHistory &h, int64_t a, int64_t b, float confidence) {
    if (b - a < 1 || !WeakStep(h, a, b, confidence, kMotionIsolation)) return false;
    return SmearedShare(h, a, b, false) <= kSmearedShare;
}

}  // namespace scd::analysis
