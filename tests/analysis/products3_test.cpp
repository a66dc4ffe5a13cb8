// Three grids' pairwise products in one pass are each pair's Products,
// with every kernel: lengths on both sides of the vector run and of whole
// vectors, a 1080p grid, and cells large enough that the sums wrap.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "coarse_grid.h"

namespace scd::analysis {
namespace {

TEST(Products3, EachPairIsItsPlainProducts) {
    const Cell largests[] = {255 * 24, Cell{1} << 26, 0xffffffffu};
    std::vector<int32_t> lengths;
    for (int32_t n = 0; n <= 40; ++n) lengths.push_back(n);
    lengths.push_back(2880);
    lengths.push_back(2883);
    const bool avx2 = GridKernelAvailable(GridKernel::kAvx2);
    std::mt19937 random(3);
    for (const Cell largest : largests) {
        std::uniform_int_distribution<Cell> any(0, largest);
        std::vector<Cell> a(2883), b(2883), c(2883);
        for (std::size_t i = 0; i < a.size(); ++i) {
            a[i] = any(random);
            b[i] = any(random);
            c[i] = any(random);
        }
        for (const int32_t n : lengths) {
            const uint64_t want[3] = {Products(a.data(), b.data(), n, GridKernel::kBaseline),
                                      Products(a.data(), c.data(), n, GridKernel::kBaseline),
                                      Products(b.data(), c.data(), n, GridKernel::kBaseline)};
            std::vector<std::vector<uint64_t>> got;
            for (const GridKernel k : {GridKernel::kBaseline, GridKernel::kBest}) {
                uint64_t out[3];
                Products3(a.data(), b.data(), c.data(), n, out, k);
                got.push_back({out[0], out[1], out[2]});
            }
            if (avx2) {
                uint64_t out[3];
                Products3Avx2(a.data(), b.data(), c.data(), n, out);
                got.push_back({out[0], out[1], out[2]});
            }
            for (std::size_t k = 0; k < got.size(); ++k)
                for (int j = 0; j < 3; ++j)
                    EXPECT_EQ(got[k][j], want[j]) << "largest " << largest << " n " << n << " kernel " << k
                                                  << " pair " << j;
        }
    }
}

}  // namespace
}  // namespace scd::analysis
