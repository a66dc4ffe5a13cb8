#include "zoom_check.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "motion_check.h"
#include "report_judge.h"
#include "thresholds.h"

namespace scd::analysis {

namespace {

// The scales tried, as the factor by which the later frame magnifies the
// earlier one (1 is the moves alone): zooms of up to about 20 % a frame,
// either way.
constexpr double kScales[] = {1 / 1.20, 1 / 1.15, 1 / 1.10, 1 / 1.06, 1 / 1.03,
                              1.03,     1.06,     1.10,     1.15,     1.20};

// Where each output cell's centre falls in the source, along one axis of n
// cells, at scale s about the middle: the cell before it and the weight
// (of 64) of the cell after. Points outside take the edge cell.
struct Tap {
    int32_t at = 0;
    uint32_t weight = 0;
};
void Taps(int32_t n, double s, std::vector<Tap> *taps) {
    taps->resize(static_cast<std::size_t>(n));
    const double middle = 0.5 * n;
    for (int32_t x = 0; x < n; ++x) {
        const double u = std::clamp((x + 0.5 - middle) / s + middle - 0.5, 0.0, static_cast<double>(n - 1));
        auto at = static_cast<int32_t>(std::floor(u));
        auto weight = static_cast<uint32_t>(std::lround((u - at) * 64));
        if (at >= n - 1) {
            at = n - 2;
            weight = 64;
        }
        (*taps)[static_cast<std::size_t>(x)] = {std::max(at, 0), n > 1 ? weight : 0};
    }
}

// Grid g (columns x rows) resampled at scale s, bilinearly, in integers.
void Resample(const Cell *g, int32_t columns, int32_t rows, double s, std::vector<Tap> *tx, std::vector<Tap> *ty,
              Cell *out) {
    Taps(columns, s, tx);
    Taps(rows, s, ty);
    for (int32_t y = 0; y < rows; ++y) {
        const Tap v = (*ty)[static_cast<std::size_t>(y)];
        const Cell *r0 = g + static_cast<std::ptrdiff_t>(v.at) * columns;
        const Cell *r1 = rows > 1 ? r0 + columns : r0;
        for (int32_t x = 0; x < columns; ++x) {
            const Tap u = (*tx)[static_cast<std::size_t>(x)];
            const int32_t x1 = columns > 1 ? u.at + 1 : u.at;
            const uint64_t top = uint64_t{r0[u.at]} * (64 - u.weight) + uint64_t{r0[x1]} * u.weight;
            const uint64_t bottom = uint64_t{r1[u.at]} * (64 - u.weight) + uint64_t{r1[x1]} * u.weight;
            out[static_cast<std::ptrdiff_t>(y) * columns + x] =
                static_cast<Cell>((top * (64 - v.weight) + bottom * v.weight + 2048) / 4096);
        }
    }
}

}  // namespace

ScaleSums ScaledMoves(const FrameHistory &h, int64_t a, int64_t b) {
    const GridLayout &l = h.layout();
    const Cell largest = static_cast<Cell>(std::min<int64_t>(int64_t{255} * l.cell_samples(), kMoveValueLimit));
    const Cell *g = h.Cells(b), *p = h.Cells(a);
    const MoveSums plain = BlockMoves(g, p, l.columns, l.rows, kMotionBlock, kMotionReach, largest);
    ScaleSums out;
    out.still = plain.still;
    out.unscaled = out.scaled = plain.moved;
    if (l.columns < 2 || l.rows < 2) return out;
    std::vector<Cell> scaled(static_cast<std::size_t>(l.cells()));
    std::vector<Tap> tx, ty;
    for (const double s : kScales) {
        Resample(p, l.columns, l.rows, s, &tx, &ty, scaled.data());
        // Past the best so far, a sum stops: it cannot be the best.
        const MoveSums m = BlockMoves(g, scaled.data(), l.columns, l.rows, kMotionBlock, kMotionReach, largest,
                                      MoveKernel::kBest, out.scaled);
        if (m.moved < out.scaled) {
            out.scaled = m.moved;
            out.scale = s;
        }
    }
    return out;
}

bool ZoomedAcross(const FrameHistory &h, int64_t a, int64_t b, float confidence) {
    if (!WeakStep(h, a, b, confidence, kMotionIsolation)) return false;
    for (int64_t m = a + 1; m <= b; ++m) {
        const ScaleSums s = ScaledMoves(h, m - 1, m);
        if (static_cast<double>(s.scaled) > kZoomMovedShare * static_cast<double>(s.still) ||
            static_cast<double>(s.scaled) > kZoomReportGain * static_cast<double>(s.unscaled))
            return false;
    }
    return true;
}

}  // namespace scd::analysis
