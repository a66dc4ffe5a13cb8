#include "motion_check.h"

#include <algorithm>
#include <limits>

#include "coarse_grid.h"

namespace scd::analysis {

namespace {

// Stops once the sum reaches `limit`: a move no better than the best so far
// need not be summed to its end.
template <typename T>
uint64_t BlockDistance(const T *g, const T *p, int32_t columns, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                       int32_t dx, int32_t dy, uint64_t limit = std::numeric_limits<uint64_t>::max()) {
    uint64_t sad = 0;
    for (int32_t y = y0; y < y1 && sad < limit; ++y) {
        const T *row = g + static_cast<std::ptrdiff_t>(y) * columns;
        const T *ref = p + static_cast<std::ptrdiff_t>(y + dy) * columns + dx;
        for (int32_t x = x0; x < x1; ++x)
            sad += row[x] > ref[x] ? static_cast<uint64_t>(row[x] - ref[x]) : static_cast<uint64_t>(ref[x] - row[x]);
    }
    return sad;
}

// The sums of absolute differences of g against p, block by block, moved
// to each block's best match within `reach` and unmoved.
template <typename T>
void Moves(const T *g, const T *p, int32_t columns, int32_t rows, int32_t block, int32_t reach, uint64_t *moved,
           uint64_t *still) {
    for (int32_t y0 = 0; y0 < rows; y0 += block) {
        const int32_t y1 = std::min(rows, y0 + block);
        // Neighbouring blocks mostly move alike: the move of the block
        // before is tried first, so that most others stop early. The
        // smallest sum is the same in any order.
        int32_t last_dx = 0, last_dy = 0;
        for (int32_t x0 = 0; x0 < columns; x0 += block) {
            const int32_t x1 = std::min(columns, x0 + block);
            const auto fits = [&](int32_t dx, int32_t dy) {
                return y0 + dy >= 0 && y1 + dy <= rows && x0 + dx >= 0 && x1 + dx <= columns;
            };
            const uint64_t unmoved = BlockDistance(g, p, columns, x0, x1, y0, y1, 0, 0);
            uint64_t best = unmoved;
            int32_t best_dx = 0, best_dy = 0;
            if ((last_dx != 0 || last_dy != 0) && fits(last_dx, last_dy)) {
                const uint64_t d = BlockDistance(g, p, columns, x0, x1, y0, y1, last_dx, last_dy, best);
                if (d < best) {
                    best = d;
                    best_dx = last_dx;
                    best_dy = last_dy;
                }
            }
            for (int32_t dy = -reach; dy <= reach; ++dy) {
                for (int32_t dx = -reach; dx <= reach; ++dx) {
                    if (!fits(dx, dy) || (dx == 0 && dy == 0) || (dx == last_dx && dy == last_dy)) continue;
                    const uint64_t d = BlockDistance(g, p, columns, x0, x1, y0, y1, dx, dy, best);
                    if (d < best) {
                        best = d;
                        best_dx = dx;
                        best_dy = dy;
                    }
                }
            }
            last_dx = best_dx;
            last_dy = best_dy;
            *moved += best;
            *still += unmoved;
        }
    }
}

}  // namespace

double MovedShare(const FrameHistory &h, int64_t a, int64_t b, bool pooled) {
    const GridLayout &l = h.layout();
    uint64_t moved = 0, still = 0;
    if (!pooled) {
        Moves(h.Cells(b), h.Cells(a), l.columns, l.rows, kMotionBlock, kMotionReach, &moved, &still);
    } else {
        const int32_t columns = l.columns / 2, rows = l.rows / 2;
        std::vector<Cell> cells(static_cast<std::size_t>(2 * columns * rows));
        for (int k = 0; k < 2; ++k) {
            const Cell *g = h.Cells(k == 0 ? b : a);
            Cell *out = cells.data() + static_cast<std::ptrdiff_t>(k) * columns * rows;
            for (int32_t y = 0; y < rows; ++y)
                for (int32_t x = 0; x < columns; ++x) {
                    const Cell *c = g + static_cast<std::ptrdiff_t>(2 * y) * l.columns + 2 * x;
                    out[y * columns + x] = c[0] + c[1] + c[l.columns] + c[l.columns + 1];
                }
        }
        Moves(cells.data(), cells.data() + static_cast<std::ptrdiff_t>(columns) * rows, columns, rows,
              kMotionBlock / 2, kMotionReach, &moved, &still);
    }
    return still > 0 ? static_cast<double>(moved) / static_cast<double>(still) : 1;
}

void MotionCheck::Clear() { steps_.clear(); }

const Cell *MotionCheck::Pooled(const FrameHistory &h, int64_t m, int32_t slot) {
    const GridLayout &l = h.layout();
    const int32_t columns = l.columns / 2, rows = l.rows / 2;
    pooled_.resize(static_cast<std::size_t>(2 * columns * rows));
    Cell *out = pooled_.data() + static_cast<std::ptrdiff_t>(slot) * columns * rows;
    const Cell *g = h.Cells(m);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x) {
            const Cell *c = g + static_cast<std::ptrdiff_t>(2 * y) * l.columns + 2 * x;
            out[y * columns + x] = c[0] + c[1] + c[l.columns] + c[l.columns + 1];
        }
    return out;
}

const MotionCheck::Step &MotionCheck::StepAt(const FrameHistory &h, int64_t m) {
    if (steps_.empty()) steps_.resize(static_cast<std::size_t>(FrameHistory::kGridRing));
    Step &s = steps_[static_cast<std::size_t>(m % FrameHistory::kGridRing)];
    if (s.frame == m) return s;
    const GridLayout &l = h.layout();
    s = Step{};
    s.frame = m;
    Moves(h.Cells(m), h.Cells(m - 1), l.columns, l.rows, kMotionBlock, kMotionReach, &s.moved, &s.still);
    // Blocks of as many pixels, moved twice as far.
    const Cell *g = Pooled(h, m, 0), *p = Pooled(h, m - 1, 1);
    Moves(g, p, l.columns / 2, l.rows / 2, kMotionBlock / 2, kMotionReach, &s.coarse_moved, &s.coarse_still);
    return s;
}

MotionFigures MotionCheck::Measure(const FrameHistory &h, int64_t a, int64_t b) {
    MotionFigures f;
    uint64_t moved = 0, still = 0, coarse_moved = 0, coarse_still = 0;
    for (int64_t m = a + 1; m <= b; ++m) {
        const Step &s = StepAt(h, m);
        moved += s.moved;
        still += s.still;
        coarse_moved += s.coarse_moved;
        coarse_still += s.coarse_still;
    }
    f.coarse = coarse_still > 0 ? static_cast<double>(coarse_moved) / static_cast<double>(coarse_still) : 1;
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
    return (f.across <= kMotionAcrossShare && f.moved <= kMotionMovedShare && f.moved <= kMotionBesideShare * f.beside) ||
           f.coarse <= kMotionCoarseShare;
}

}  // namespace scd::analysis
