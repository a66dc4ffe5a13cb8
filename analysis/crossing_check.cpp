#include "crossing_check.h"

#include <algorithm>

#include "cell_steps.h"
#include "thresholds.h"

namespace scd::analysis {

namespace {

uint32_t AbsDiff(Cell p, Cell q) { return p > q ? p - q : q - p; }

// The least step that is not still, in whole levels of a cell sum.
uint64_t Floor(const FrameHistory &h) { return StepFloor(kCrossedStepFloor * h.layout().cell_samples()); }

}  // namespace

void CrossingCheck::Clear() {
    steps_.clear();
    largest_.clear();
}

const CrossingCheck::Step &CrossingCheck::StepAt(const FrameHistory &h, int64_t m) {
    if (steps_.empty()) steps_.resize(static_cast<std::size_t>(FrameHistory::kGridRing));
    Step &s = steps_[static_cast<std::size_t>(m % FrameHistory::kGridRing)];
    if (s.frame == m) return s;
    const int32_t n = h.layout().cells();
    // The sum of whole steps, below 2^53 for any grid, is the same in
    // integers as added one by one in doubles.
    const CellSteps c = StepsOf(h.Cells(m - 1), h.Cells(m), n, Floor(h));
    s = Step{m, static_cast<double>(c.sum), c.still};
    return s;
}

// Most windows over moving pictures fail on the still cells, which the
// kept steps tell; only the others need each cell's largest step.
bool CrossingCheck::Crossed(const FrameHistory &h, int64_t a, int64_t b) {
    if (b - a < 2) return false;
    for (int64_t m = a; m <= b; ++m)
        if (!h.HasGrid(m)) return false;
    const int32_t n = h.layout().cells();
    double total = 0, largest_step = 0;
    int64_t still_in_largest = n;
    for (int64_t m = a + 1; m <= b; ++m) {
        const Step &s = StepAt(h, m);
        total += s.sum;
        if (s.sum > largest_step) {
            largest_step = s.sum;
            still_in_largest = s.still;
        }
    }
    if (total <= 0 || static_cast<double>(still_in_largest) < kCrossedStill * n) return false;
    const uint64_t floor = Floor(h);
    largest_.assign(static_cast<std::size_t>(n), 0);
    for (int64_t m = a + 1; m <= b; ++m) {
        const Cell *p = h.Cells(m - 1), *q = h.Cells(m);
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t d = AbsDiff(p[i], q[i]);
            if (d >= floor) largest_[static_cast<std::size_t>(i)] = std::max(largest_[static_cast<std::size_t>(i)], d);
        }
    }
    double at_once = 0;
    for (const uint32_t d : largest_) at_once += d;
    return at_once >= kCrossedAtOnce * total;
}

}  // namespace scd::analysis
