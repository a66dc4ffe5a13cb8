// The products of runs of cells taken row by row are the plain sum of
// each cell's product, with every kernel, for runs of any length against
// any row stride and for cells large enough that the sum wraps.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "coarse_grid.h"
#include "test_frames.h"

namespace scd::analysis {
namespace {

uint64_t Plain(const Cell *a, const Cell *b, int32_t n, int32_t rows, int32_t stride) {
    uint64_t s = 0;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < n; ++x) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * stride + x;
            s += static_cast<uint64_t>(a[at]) * b[at];
        }
    return s;
}

TEST(RowProducts, EveryKernelGivesThePlainSum) {
    struct Case {
        const char *what;
        Cell largest;
        int32_t stride, rows;
    };
    // A grid's cells at 1080p (24 samples), pooled sums, and cells whose
    // products and sums pass 64 bits; strides even and odd; one row and
    // many.
    const Case cases[] = {
        {"cells of 24 samples, 80 a row", 255 * 24, 80, 36},
        {"cells up to 2^26, 37 a row", Cell{1} << 26, 37, 11},
        {"cells up to 2^32 - 1, 40 a row", 0xffffffffu, 40, 9},
        {"one row of 64", 255 * 24, 64, 1},
    };
    std::vector<GridKernel> kernels = {GridKernel::kBaseline, GridKernel::kBest};
    if (GridKernelAvailable(GridKernel::kAvx2)) kernels.push_back(GridKernel::kAvx2);
    test_frames::XorShift next;
    for (const Case &c : cases) {
        // Room for runs starting a few cells in.
        const std::size_t size = static_cast<std::size_t>(c.stride) * c.rows + 16;
        std::vector<Cell> a(size), b(size);
        for (std::size_t i = 0; i < size; ++i) {
            a[i] = c.largest == 0xffffffffu ? next() : next() % (c.largest + 1);
            b[i] = c.largest == 0xffffffffu ? next() : next() % (c.largest + 1);
        }
        // Runs of every length from every start up to 9 cells in (the
        // shifted correlation's overlaps start anywhere on a row).
        for (int32_t start = 0; start <= 9; ++start)
            for (int32_t n = 1; start + n <= c.stride; ++n)
                for (const GridKernel k : kernels) {
                    const Cell *pa = a.data() + start, *pb = b.data() + (start * 7) % 5;
                    EXPECT_EQ(RowProducts(pa, pb, n, c.rows, c.stride, k), Plain(pa, pb, n, c.rows, c.stride))
                        << c.what << ", run of " << n << " from " << start << ", kernel " << static_cast<int>(k);
                }
    }
}

}  // namespace
}  // namespace scd::analysis
