// The motion check's block matching: each block of a grid moved to its best
// match in the grid before. The block loop is a template over the sum of
// one block, instantiated with a plain sum here and with vector sums in
// motion_check.cpp (SSE2) and motion_avx2.cpp (built with -mavx2). All of
// it has internal linkage, so no AVX2 copy is merged into the baseline code.
#ifndef SCD_ANALYSIS_MOTION_MOVES_H
#define SCD_ANALYSIS_MOTION_MOVES_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "motion_check.h"

namespace scd::analysis {
namespace {

// A block: its cells' columns x0 to x1 and rows y0 to y1.
struct Block {
    int32_t x0, x1, y0, y1;
};

// The sum of absolute differences of a block of g against p moved by
// (dx, dy), plain; stops once the sum reaches `limit` (what it returns
// then is at least `limit`, which is all a caller needing the smallest sum
// asks of it).
inline uint64_t PlainDistance(const Cell *g, const Cell *p, int32_t columns, const Block &b, int32_t dx, int32_t dy,
                              uint64_t limit) {
    uint64_t sad = 0;
    for (int32_t y = b.y0; y < b.y1 && sad < limit; ++y) {
        const Cell *row = g + static_cast<std::ptrdiff_t>(y) * columns;
        const Cell *ref = p + static_cast<std::ptrdiff_t>(y + dy) * columns + dx;
        for (int32_t x = b.x0; x < b.x1; ++x)
            sad += row[x] > ref[x] ? static_cast<uint64_t>(row[x] - ref[x]) : static_cast<uint64_t>(ref[x] - row[x]);
    }
    return sad;
}

struct PlainSums {
    uint64_t operator()(const Cell *g, const Cell *p, int32_t columns, const Block &b, int32_t dx, int32_t dy,
                        uint64_t limit) const {
        return PlainDistance(g, p, columns, b, dx, dy, limit);
    }
};

// Neighbouring blocks mostly move alike: the move of the block before is
// tried first, so that most others stop early. The smallest sum is the
// same in any order, and a sum stopped early is no smaller than the best.
template <typename Sums>
MoveSums MovesWith(const Sums &sums, const Cell *g, const Cell *p, int32_t columns, int32_t rows, int32_t block,
                   int32_t reach, uint64_t stop = std::numeric_limits<uint64_t>::max()) {
    MoveSums out;
    for (int32_t y0 = 0; y0 < rows && out.moved <= stop; y0 += block) {
        const int32_t y1 = std::min(rows, y0 + block);
        int32_t last_dx = 0, last_dy = 0;
        for (int32_t x0 = 0; x0 < columns; x0 += block) {
            const Block b{x0, std::min(columns, x0 + block), y0, y1};
            const auto fits = [&](int32_t dx, int32_t dy) {
                return y0 + dy >= 0 && y1 + dy <= rows && x0 + dx >= 0 && b.x1 + dx <= columns;
            };
            const uint64_t unmoved = sums(g, p, columns, b, 0, 0, std::numeric_limits<uint64_t>::max());
            uint64_t best = unmoved;
            int32_t best_dx = 0, best_dy = 0;
            if ((last_dx != 0 || last_dy != 0) && fits(last_dx, last_dy)) {
                const uint64_t d = sums(g, p, columns, b, last_dx, last_dy, best);
                if (d < best) {
                    best = d;
                    best_dx = last_dx;
                    best_dy = last_dy;
                }
            }
            // The moves that keep the block inside the grid, in the same
            // order; nothing is smaller than 0, so the rest need not be
            // tried.
            const int32_t dx0 = std::max(-reach, -x0), dx1 = std::min(reach, columns - b.x1);
            const int32_t dy0 = std::max(-reach, -y0), dy1 = std::min(reach, rows - y1);
            for (int32_t dy = dy0; dy <= dy1 && best > 0; ++dy) {
                for (int32_t dx = dx0; dx <= dx1 && best > 0; ++dx) {
                    if ((dx == 0 && dy == 0) || (dx == last_dx && dy == last_dy)) continue;
                    const uint64_t d = sums(g, p, columns, b, dx, dy, best);
                    if (d < best) {
                        best = d;
                        best_dx = dx;
                        best_dy = dy;
                    }
                }
            }
            last_dx = best_dx;
            last_dy = best_dy;
            out.moved += best;
            out.still += unmoved;
        }
    }
    return out;
}

}  // namespace
}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_MOTION_MOVES_H
