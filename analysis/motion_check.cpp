#include "motion_check.h"

#include <algorithm>
#include <limits>

#include "coarse_grid.h"

namespace scd::analysis {

namespace {

uint64_t BlockDistance(const Cell *g, const Cell *p, int32_t columns, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                       int32_t dx, int32_t dy) {
    uint64_t sad = 0;
    for (int32_t y = y0; y < y1; ++y) {
        const Cell *row = g + static_cast<std::ptrdiff_t>(y) * columns;
        const Cell *ref = p + static_cast<std::ptrdiff_t>(y + dy) * columns + dx;
        for (int32_t x = x0; x < x1; ++x)
            sad += row[x] > ref[x] ? static_cast<uint64_t>(row[x] - ref[x]) : static_cast<uint64_t>(ref[x] - row[x]);
    }
    return sad;
}

}  // namespace

void MotionCheck::Clear() { steps_.clear(); }

const MotionCheck::Step &MotionCheck::StepAt(const FrameHistory &h, int64_t m) {
    if (steps_.empty()) steps_.resize(static_cast<std::size_t>(FrameHistory::kGridRing));
    Step &s = steps_[static_cast<std::size_t>(m % FrameHistory::kGridRing)];
    if (s.frame == m) return s;
    const GridLayout &l = h.layout();
    const Cell *g = h.Cells(m), *p = h.Cells(m - 1);
    s = Step{m, 0, 0};
    for (int32_t y0 = 0; y0 < l.rows; y0 += kMotionBlock) {
        const int32_t y1 = std::min(l.rows, y0 + kMotionBlock);
        for (int32_t x0 = 0; x0 < l.columns; x0 += kMotionBlock) {
            const int32_t x1 = std::min(l.columns, x0 + kMotionBlock);
            const uint64_t still = BlockDistance(g, p, l.columns, x0, x1, y0, y1, 0, 0);
            uint64_t best = still;
            for (int32_t dy = -kMotionReach; dy <= kMotionReach; ++dy) {
                if (y0 + dy < 0 || y1 + dy > l.rows) continue;
                for (int32_t dx = -kMotionReach; dx <= kMotionReach; ++dx) {
                    if (x0 + dx < 0 || x1 + dx > l.columns || (dx == 0 && dy == 0)) continue;
                    best = std::min(best, BlockDistance(g, p, l.columns, x0, x1, y0, y1, dx, dy));
                }
            }
            s.moved += best;
            s.still += still;
        }
    }
    return s;
}

MotionFigures MotionCheck::Measure(const FrameHistory &h, int64_t a, int64_t b) {
    MotionFigures f;
    uint64_t moved = 0, still = 0;
    for (int64_t m = a + 1; m <= b; ++m) {
        const Step &s = StepAt(h, m);
        moved += s.moved;
        still += s.still;
    }
    const uint64_t across = Pair(h.Cells(a), h.Cells(b), h.layout().cells()).abs_diff;
    f.across = across > 0 ? static_cast<double>(moved) / static_cast<double>(across)
                          : (moved > 0 ? std::numeric_limits<double>::infinity() : 0);
    f.moved = still > 0 ? static_cast<double>(moved) / static_cast<double>(still) : 1;
    uint64_t moved_beside = 0, still_beside = 0;
    const int64_t span = b - a;
    for (int64_t m = a - span + 1; m <= b + span; m = m == a ? b + 1 : m + 1) {
        if (!h.HasGrid(m - 1) || !h.HasGrid(m)) continue;
        const Step &s = StepAt(h, m);
        moved_beside += s.moved;
        still_beside += s.still;
    }
    f.beside = still_beside > 0 ? static_cast<double>(moved_beside) / static_cast<double>(still_beside) : 1;
    return f;
}

bool MotionCheck::InsideShot(const FrameHistory &h, int64_t a, int64_t b) {
    const MotionFigures f = Measure(h, a, b);
    return f.across <= kMotionAcrossShare && f.moved <= kMotionMovedShare && f.moved <= kMotionBesideShare * f.beside;
}

}  // namespace scd::analysis
