// Block moves that stop once the moved sum is past a bound: up to the bound
// the whole sum exactly, past it a sum past the bound and no larger than
// the whole one, for each kernel (the 16-bit sums, the 32-bit ones on 8 x 8
// blocks of large cells, SSE2, scalar) and shapes with blocks left over at
// the right and bottom edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "motion_check.h"

namespace scd::analysis {
namespace {

TEST(MovesStop, WholeUpToTheBoundAndPastItAfter) {
    struct Shape {
        int32_t columns, rows, block, reach;
        Cell largest;
    };
    const Shape shapes[] = {
        {64, 36, 8, 3, 255 * 60}, {61, 37, 8, 3, 255 * 60}, {32, 18, 4, 3, 4 * 255 * 60}, {64, 36, 8, 3, 1 << 20},
    };
    const MoveKernel kernels[] = {MoveKernel::kScalar, MoveKernel::kSse2, MoveKernel::kAvx2, MoveKernel::kBest};
    std::mt19937_64 random(5);
    for (const Shape &s : shapes) {
        std::uniform_int_distribution<Cell> any(0, s.largest);
        const std::size_t n = static_cast<std::size_t>(s.columns) * static_cast<std::size_t>(s.rows);
        std::vector<Cell> g(n), p(n);
        for (std::size_t i = 0; i < n; ++i) {
            g[i] = any(random);
            p[i] = any(random);
        }
        const uint64_t whole =
            BlockMoves(g.data(), p.data(), s.columns, s.rows, s.block, s.reach, s.largest, MoveKernel::kPlain).moved;
        ASSERT_GT(whole, 0u);
        const uint64_t stops[] = {0, whole / 5, whole / 2, whole - 1, whole, whole + 1,
                                  std::numeric_limits<uint64_t>::max()};
        for (const MoveKernel k : kernels) {
            if (!MoveKernelAvailable(k)) continue;
            for (const uint64_t stop : stops) {
                const uint64_t got =
                    BlockMoves(g.data(), p.data(), s.columns, s.rows, s.block, s.reach, s.largest, k, stop).moved;
                SCOPED_TRACE(testing::Message() << s.columns << "x" << s.rows << " block " << s.block << " kernel "
                                                << static_cast<int>(k) << " stop " << stop << " whole " << whole);
                if (stop >= whole) {
                    EXPECT_EQ(got, whole);
                } else {
                    EXPECT_GT(got, stop);
                    EXPECT_LE(got, whole);
                    // A fifth of the sum is past after two of the five rows
                    // of blocks of these random grids: the search stops.
                    if (stop == whole / 5) {
                        EXPECT_LT(got, whole);
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace scd::analysis
