// The motion check's block matching: every kernel this CPU runs against
// the plain one, which sums every move to its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "motion_check.h"

namespace scd::analysis {
namespace {

constexpr MoveKernel kFast[] = {MoveKernel::kScalar, MoveKernel::kSse2, MoveKernel::kAvx2, MoveKernel::kBest};

// p made from g moved by (dx, dy) with noise of up to `noise` and, where g
// has nothing there, fresh random cells; values up to `largest`.
std::vector<Cell> Moved(const std::vector<Cell> &g, int32_t columns, int32_t rows, int32_t dx, int32_t dy,
                        Cell noise, Cell largest, std::mt19937_64 *random) {
    std::uniform_int_distribution<Cell> any(0, largest), jitter(0, noise);
    std::vector<Cell> p(g.size());
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x) {
            const int32_t sx = x - dx, sy = y - dy;
            Cell v = any(*random);
            if (sx >= 0 && sx < columns && sy >= 0 && sy < rows) {
                const Cell c = g[static_cast<std::size_t>(sy * columns + sx)], j = jitter(*random);
                v = (*random)() & 1 ? (c > largest - j ? largest : c + j) : (c < j ? 0 : c - j);
            }
            p[static_cast<std::size_t>(y * columns + x)] = v;
        }
    return p;
}

TEST(MotionMoves, EveryKernelGivesThePlainSums) {
    // Grids of whole blocks and with narrower blocks at the right and lower
    // edges (widths of 1 to 7 and 9 cells left over), smaller than a block,
    // the grid's own blocks (8) and the pooled grid's (4); cells from small
    // to the largest the vector kernels take; the picture moved by every
    // move the search reaches and beyond it, exactly (best sums of 0) and
    // with noise, and grids unrelated to each other.
    struct Case {
        int32_t columns, rows, block, reach;
    };
    const Case cases[] = {{64, 36, 8, 3}, {32, 18, 4, 3}, {65, 37, 8, 3}, {71, 43, 8, 3}, {33, 19, 4, 3},
                          {35, 21, 4, 3}, {5, 3, 8, 3},   {9, 9, 8, 3},   {30, 17, 4, 6}, {48, 27, 8, 1}};
    const Cell largests[] = {255 * 60, 4 * 255 * 112, kMoveValueLimit - 1};
    std::mt19937_64 random(16);
    for (const Case &c : cases)
        for (const Cell largest : largests)
            for (int32_t dy = -c.reach - 1; dy <= c.reach + 1; ++dy)
                for (int32_t dx = -c.reach - 1; dx <= c.reach + 1; ++dx)
                    for (const Cell noise : {Cell{0}, largest / 50, largest}) {
                        std::uniform_int_distribution<Cell> any(0, largest);
                        std::vector<Cell> g(static_cast<std::size_t>(c.columns * c.rows));
                        for (Cell &v : g) v = any(random);
                        const std::vector<Cell> p = Moved(g, c.columns, c.rows, dx, dy, noise, largest, &random);
                        const MoveSums plain =
                            BlockMoves(g.data(), p.data(), c.columns, c.rows, c.block, c.reach, largest,
                                       MoveKernel::kPlain);
                        for (const MoveKernel k : kFast) {
                            if (!MoveKernelAvailable(k)) continue;
                            const MoveSums fast =
                                BlockMoves(g.data(), p.data(), c.columns, c.rows, c.block, c.reach, largest, k);
                            ASSERT_EQ(fast.moved, plain.moved) << c.columns << "x" << c.rows << " move " << dx
                                                               << "," << dy << " noise " << noise << " kernel "
                                                               << static_cast<int>(k);
                            ASSERT_EQ(fast.still, plain.still) << c.columns << "x" << c.rows;
                        }
                    }
}

TEST(MotionMoves, PlainSumsFindTheMove) {
    // The reference itself: a picture moved right within reach leaves only
    // what its rightmost blocks, whose match lies beyond the grid, leave.
    // That is what the same grids leave with every other block made equal
    // to the picture before (nothing left there); moved beyond reach, the
    // others leave something too.
    const int32_t columns = 64, rows = 36, block = 8, reach = 3;
    std::mt19937_64 random(7);
    std::uniform_int_distribution<Cell> any(0, 255 * 60);
    std::vector<Cell> g(static_cast<std::size_t>(columns * rows));
    for (Cell &v : g) v = any(random);
    for (const int32_t d : {1, 3, 4}) {
        const std::vector<Cell> p = Moved(g, columns, rows, d, 0, 0, 255 * 60, &random);
        std::vector<Cell> edge = g;
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < columns - block; ++x)
                edge[static_cast<std::size_t>(y * columns + x)] = p[static_cast<std::size_t>(y * columns + x)];
        const MoveSums s = BlockMoves(g.data(), p.data(), columns, rows, block, reach, 255 * 60, MoveKernel::kPlain);
        const MoveSums e =
            BlockMoves(edge.data(), p.data(), columns, rows, block, reach, 255 * 60, MoveKernel::kPlain);
        ASSERT_GT(e.moved, 0u) << d;
        if (d <= reach) {
            EXPECT_EQ(s.moved, e.moved) << d;
            EXPECT_GT(s.still, 4 * s.moved) << d;
        } else {
            EXPECT_GT(s.moved, e.moved) << d;
        }
    }
}

TEST(MotionMoves, CellsBeyondTheVectorKernelsGetTheScalarSums) {
    // Cells of up to 2^32 - 1 would wrap the vector kernels' 32-bit sums:
    // BlockMoves must not hand them to those.
    const int32_t columns = 64, rows = 36;
    std::mt19937_64 random(9);
    std::uniform_int_distribution<Cell> any(0, UINT32_MAX);
    std::vector<Cell> g(static_cast<std::size_t>(columns * rows)), p(g.size());
    for (Cell &v : g) v = any(random);
    for (Cell &v : p) v = any(random);
    const MoveSums plain = BlockMoves(g.data(), p.data(), columns, rows, 8, 3, UINT32_MAX, MoveKernel::kPlain);
    ASSERT_GT(plain.still, uint64_t{1} << 32);
    for (const MoveKernel k : kFast) {
        if (!MoveKernelAvailable(k)) continue;
        const MoveSums fast = BlockMoves(g.data(), p.data(), columns, rows, 8, 3, UINT32_MAX, k);
        EXPECT_EQ(fast.moved, plain.moved) << static_cast<int>(k);
        EXPECT_EQ(fast.still, plain.still) << static_cast<int>(k);
    }
}

}  // namespace
}  // namespace scd::analysis
