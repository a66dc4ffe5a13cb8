// The coarse grid's cells against a plain sum of their samples; the grid's
// profile: quantiles of its cell means, and distances between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "coarse_grid.h"

namespace scd::analysis {
namespace {

// Each cell summed sample by sample from the rows the layout names.
std::vector<Cell> PlainGrid(const GridLayout &l, const std::vector<uint8_t> &plane, int32_t stride) {
    std::vector<Cell> cells;
    for (int32_t r = 0; r < l.rows; ++r)
        for (int32_t c = 0; c < l.columns; ++c) {
            Cell s = 0;
            for (int32_t i = 0; i < l.sampled_rows; ++i) {
                const int64_t y = static_cast<int64_t>(r) * l.cell_height + l.row_offset[i];
                for (int32_t x = 0; x < l.cell_width; ++x)
                    s += plane[static_cast<std::size_t>(y * stride + static_cast<int64_t>(c) * l.cell_width + x)];
            }
            cells.push_back(s);
        }
    return cells;
}

TEST(Grid, CellsAndSumsAreThePlainSumsOfTheirSamples) {
    // Widths that give every kind of cell: narrower than 8 samples, 8 to 32
    // (one to four groups of 8, one or two rows a band), wider (4K's 56 and
    // more), an odd number of columns; strides wider than the frame whose
    // padding must not be read into any cell; random planes, and planes at
    // both ends of the range.
    struct Case {
        int32_t width, height, padding;
    };
    const Case cases[] = {{1, 1, 0},       {7, 3, 5},        {100, 37, 3},    {320, 180, 0},  {511, 71, 1},
                          {512, 72, 0},    {640, 360, 13},   {700, 100, 0},   {1023, 40, 0},  {1024, 576, 7},
                          {1280, 720, 0},  {1536, 864, 2},   {1600, 900, 0},  {1920, 1080, 0}, {1920, 1080, 64},
                          {2048, 80, 9},   {2560, 1440, 0},  {3000, 50, 3},   {3840, 2160, 0}, {5000, 40, 0},
                          {7680, 40, 1},    {1040, 30, 0},    {1560, 36, 5},   {2080, 40, 0},  {1680, 40, 0},
                          {1200, 40, 0},   {600, 80, 0}};
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> sample(0, 255);
    for (const Case &c : cases) {
        const GridLayout l = GridLayout::For(c.width, c.height);
        ASSERT_GT(l.cells(), 0) << c.width << "x" << c.height;
        const int32_t stride = c.width + c.padding;
        for (const int fill : {-1, 0, 255}) {
            std::vector<uint8_t> plane(static_cast<std::size_t>(stride) * c.height);
            for (int32_t y = 0; y < c.height; ++y)
                for (int32_t x = 0; x < stride; ++x) {
                    // Padding the cells must not see: the opposite extreme.
                    const bool pad = x >= l.columns * l.cell_width;
                    plane[static_cast<std::size_t>(y) * stride + x] = static_cast<uint8_t>(
                        pad ? (fill == 0 ? 255 : 0) : fill < 0 ? sample(rng) : fill);
                }
            const std::vector<Cell> expected = PlainGrid(l, plane, stride);
            GridSums plain;
            for (const Cell v : expected) plain.sum += v, plain.squares += static_cast<uint64_t>(v) * v;
            // Every kernel this CPU runs, and the one SampleGrid picks.
            for (const GridKernel kernel : {GridKernel::kBaseline, GridKernel::kAvx2, GridKernel::kBest}) {
                if (!GridKernelAvailable(kernel)) continue;
                std::vector<Cell> cells(static_cast<std::size_t>(l.cells()), 0xdeadbeef);
                const GridSums sums = SampleGrid(l, plane.data(), stride, cells.data(), kernel);
                ASSERT_EQ(cells, expected) << c.width << "x" << c.height << " stride " << stride << " fill " << fill
                                           << " (cells of " << l.cell_width << " x " << l.sampled_rows << "), kernel "
                                           << static_cast<int>(kernel);
                EXPECT_EQ(sums.sum, plain.sum) << c.width << "x" << c.height << " fill " << fill;
                EXPECT_EQ(sums.squares, plain.squares) << c.width << "x" << c.height << " fill " << fill;
            }
        }
    }
}

std::vector<ProfilePoint> ProfileOf(const std::vector<Cell> &cells, int32_t samples) {
    std::vector<ProfilePoint> p(kProfilePoints);
    std::vector<uint32_t> histogram;
    const std::vector<ProfilePoint> levels = ProfileLevels(samples);
    SampleProfile(cells.data(), static_cast<int32_t>(cells.size()), levels.data(), p.data(), &histogram);
    return p;
}

TEST(Profile, QuantilesOfTheCellMeansInQuarterLevels) {
    // Counting must give what sorting the cell means gives, for grids of
    // several sizes and cells of several sample counts.
    std::mt19937 rng(3);
    for (const int32_t samples : {1, 10, 64, 120}) {
        for (const int32_t n : {1, 255, 2304, 4000}) {
            std::uniform_int_distribution<Cell> sum(0, 255u * samples);
            std::vector<Cell> cells(n);
            for (Cell &c : cells) c = sum(rng);
            const std::vector<ProfilePoint> p = ProfileOf(cells, samples);
            std::sort(cells.begin(), cells.end());
            for (int32_t q = 0; q < kProfilePoints; ++q) {
                const int64_t rank = (2 * static_cast<int64_t>(q) + 1) * n / (2 * kProfilePoints);
                ASSERT_EQ(p[q], cells[rank] * kProfileScale / samples) << samples << " samples, " << n << " cells, quantile " << q;
            }
        }
    }
    // No cells at all: a profile of zeros.
    const std::vector<ProfilePoint> none = ProfileOf({}, 10);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](ProfilePoint v) { return v == 0; }));
    // Flat grids at both ends of the range.
    for (const Cell level : {0u, 255u}) {
        const std::vector<ProfilePoint> flat = ProfileOf(std::vector<Cell>(2304, level * 10), 10);
        EXPECT_TRUE(std::all_of(flat.begin(), flat.end(), [&](ProfilePoint v) { return v == level * kProfileScale; }));
    }
}

TEST(Profile, DistanceIsTheSumOfAbsoluteDifferences) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> point(0, 255 * kProfileScale);
    for (int round = 0; round < 50; ++round) {
        std::vector<ProfilePoint> a(kProfilePoints), b(kProfilePoints);
        for (auto &v : a) v = static_cast<ProfilePoint>(point(rng));
        for (auto &v : b) v = static_cast<ProfilePoint>(point(rng));
        if (round == 0) std::fill(b.begin(), b.end(), 0), std::fill(a.begin(), a.end(), 255 * kProfileScale);
        uint64_t expected = 0;
        for (int32_t q = 0; q < kProfilePoints; ++q) expected += static_cast<uint64_t>(std::abs(a[q] - b[q]));
        EXPECT_EQ(ProfileDistance(a.data(), b.data()), expected);
        EXPECT_EQ(ProfileDistance(b.data(), a.data()), expected);
        EXPECT_EQ(ProfileDistance(a.data(), a.data()), 0u);
    }
}

TEST(Levels, PooledCellsAreThePlainSumsOfTheirPools) {
    // Pools of several shapes (4 wide takes the vector path) over grids
    // whose columns and rows do not divide evenly, with the cells at their
    // largest and at random; what follows the pooled values is not written.
    struct Case {
        int32_t columns, rows, pool_columns, pool_rows;
    };
    const Case cases[] = {{80, 36, 4, 3}, {64, 36, 4, 3}, {127, 40, 4, 3}, {83, 37, 4, 4}, {17, 6, 4, 3},
                          {15, 9, 4, 3},  {80, 36, 3, 3}, {66, 36, 2, 2}, {30, 10, 5, 1}, {68, 36, 4, 1}};
    std::mt19937 rng(7);
    for (const Case &c : cases) {
        for (const int32_t samples : {24, 120}) {
            // The shift that brings the largest pooled sum to kLevelMax, as the blend windows choose it.
            const uint64_t largest = static_cast<uint64_t>(c.pool_columns) * c.pool_rows * samples * 255;
            int32_t shift = 0;
            while ((largest >> shift) > static_cast<uint64_t>(kLevelMax)) ++shift;
            for (const bool full : {false, true}) {
                std::uniform_int_distribution<Cell> cell(0, 255u * samples);
                std::vector<Cell> g(static_cast<std::size_t>(c.columns) * c.rows);
                for (Cell &v : g) v = full ? 255u * samples : cell(rng);
                const int32_t pc = c.columns / c.pool_columns, pr = c.rows / c.pool_rows;
                std::vector<Level> expected(static_cast<std::size_t>(pc * pr) + 8, -7);
                GridSums plain;
                for (int32_t r = 0; r < pr; ++r)
                    for (int32_t x = 0; x < pc; ++x) {
                        Cell s = 0;
                        for (int32_t i = 0; i < c.pool_rows; ++i)
                            for (int32_t j = 0; j < c.pool_columns; ++j)
                                s += g[static_cast<std::size_t>((r * c.pool_rows + i) * c.columns + x * c.pool_columns + j)];
                        const auto v = static_cast<Level>(s >> shift);
                        expected[static_cast<std::size_t>(r * pc + x)] = v;
                        plain.sum += static_cast<uint64_t>(v);
                        plain.squares += static_cast<uint64_t>(v) * static_cast<uint64_t>(v);
                    }
                std::vector<Level> out(expected.size(), -7);
                const GridSums sums = PoolLevels(g.data(), c.columns, c.pool_columns, c.pool_rows, pc, pr, shift, out.data());
                ASSERT_EQ(out, expected) << c.columns << "x" << c.rows << " pooled " << c.pool_columns << "x" << c.pool_rows
                                         << " full " << full;
                EXPECT_EQ(sums.sum, plain.sum) << c.columns << "x" << c.rows;
                EXPECT_EQ(sums.squares, plain.squares) << c.columns << "x" << c.rows;
            }
        }
    }
}

TEST(Levels, ProductsAreTheExactSumWhateverTheLength) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> level(0, kLevelMax);
    // Up to the largest levels, and past the length at which the 32-bit
    // lanes must be widened (2048 values).
    for (const int32_t n : {8, 24, 192, 2048, 2056, 6000}) {
        for (const bool largest : {false, true}) {
            std::vector<Level> a(static_cast<std::size_t>(n)), b(a.size());
            for (std::size_t i = 0; i < a.size(); ++i) {
                a[i] = static_cast<Level>(largest ? kLevelMax : level(rng));
                b[i] = static_cast<Level>(largest ? kLevelMax : level(rng));
            }
            uint64_t expected = 0;
            for (std::size_t i = 0; i < a.size(); ++i) expected += static_cast<uint64_t>(a[i]) * static_cast<uint64_t>(b[i]);
            const int32_t padded = (n + kLevelBlock - 1) / kLevelBlock * kLevelBlock;
            a.resize(static_cast<std::size_t>(padded), 0);
            b.resize(a.size(), 0);
            EXPECT_EQ(LevelProducts(a.data(), b.data(), padded), expected) << n << " " << largest;
            // Two at once: the same sums.
            std::vector<Level> twice(b.rbegin(), b.rend());
            uint64_t both[2] = {0, 0};
            LevelProducts2(a.data(), b.data(), twice.data(), padded, both);
            EXPECT_EQ(both[0], expected) << n;
            EXPECT_EQ(both[1], LevelProducts(a.data(), twice.data(), padded)) << n;
        }
    }
}


// Products and absolute differences of cells, every kernel against a plain
// sum in 128 bits (so that a wrapped sum shows as the modulus it must be).
TEST(Cells, PairSumsAreThePlainSumsWhateverTheKernel) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<uint32_t> any(0, 0xffffffffu), small(0, 255 * 56);
    enum Fill { kRandomSmall, kRandomAny, kZeroAgainstLargest, kLargestAgainstZero, kLargestBoth, kBothAlternating };
    // Every remainder by eight, around the vector run, and long grids.
    std::vector<int32_t> sizes;
    for (int32_t n = 0; n <= 40; ++n) sizes.push_back(n);
    for (const int32_t n : {255, 256, 257, 2304, 9216, 9223}) sizes.push_back(n);
    for (const int32_t n : sizes) {
        for (const Fill fill : {kRandomSmall, kRandomAny, kZeroAgainstLargest, kLargestAgainstZero, kLargestBoth,
                                kBothAlternating}) {
            // One cell past each end, so a kernel reading beyond n shows.
            std::vector<Cell> a(static_cast<std::size_t>(n) + 2), b(a.size());
            for (std::size_t i = 0; i < a.size(); ++i) {
                switch (fill) {
                    case kRandomSmall: a[i] = small(rng), b[i] = small(rng); break;
                    case kRandomAny: a[i] = any(rng), b[i] = any(rng); break;
                    case kZeroAgainstLargest: a[i] = 0, b[i] = 0xffffffffu; break;
                    case kLargestAgainstZero: a[i] = 0xffffffffu, b[i] = 0; break;
                    case kLargestBoth: a[i] = b[i] = 0xffffffffu; break;
                    case kBothAlternating: a[i] = i % 2 ? 0xffffffffu : 1, b[i] = i % 3 ? 0xfffffffeu : 0; break;
                }
            }
            a.front() = a.back() = b.front() = 0x7fffffffu;
            b.back() = 0;
            const Cell *x = a.data() + 1, *y = b.data() + 1;
            unsigned __int128 products = 0, abs_diff = 0;
            for (int32_t i = 0; i < n; ++i) {
                products += static_cast<unsigned __int128>(x[i]) * y[i];
                abs_diff += x[i] > y[i] ? x[i] - y[i] : y[i] - x[i];
            }
            const auto want_products = static_cast<uint64_t>(products), want_abs = static_cast<uint64_t>(abs_diff);
            for (const GridKernel kernel : {GridKernel::kBaseline, GridKernel::kAvx2, GridKernel::kBest}) {
                if (!GridKernelAvailable(kernel)) continue;
                const PairSums p = Pair(x, y, n, kernel);
                EXPECT_EQ(p.products, want_products) << n << " " << fill << " " << static_cast<int>(kernel);
                EXPECT_EQ(p.abs_diff, want_abs) << n << " " << fill << " " << static_cast<int>(kernel);
                EXPECT_EQ(Products(x, y, n, kernel), want_products) << n << " " << fill;
                EXPECT_EQ(AbsDiff(x, y, n, kernel), want_abs) << n << " " << fill;
            }
            if (GridKernelAvailable(GridKernel::kAvx2)) {  // the vector kernels themselves, also below the run
                EXPECT_EQ(PairAvx2(x, y, n).products, want_products) << n << " " << fill;
                EXPECT_EQ(PairAvx2(x, y, n).abs_diff, want_abs) << n << " " << fill;
                EXPECT_EQ(ProductsAvx2(x, y, n), want_products) << n << " " << fill;
                EXPECT_EQ(AbsDiffAvx2(x, y, n), want_abs) << n << " " << fill;
            }
        }
    }
}


// 2 x 2 pools against a plain sum: every remainder by four pools a row, an
// odd cell left over at the right and a row below, extremes that wrap.
TEST(Cells, PairPoolsAreThePlainSumsOfTheirFourCells) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<uint32_t> any(0, 0xffffffffu), small(0, 255 * 56);
    for (int32_t pooled_columns = 1; pooled_columns <= 13; ++pooled_columns)
        for (const int32_t pooled_rows : {1, 2, 5})
            for (const int32_t extra : {0, 1})
                for (int fill = 0; fill < 3; ++fill) {
                    const int32_t columns = 2 * pooled_columns + extra, rows = 2 * pooled_rows + extra;
                    std::vector<Cell> g(static_cast<std::size_t>(columns) * rows);
                    for (Cell &c : g) c = fill == 0 ? small(rng) : fill == 1 ? any(rng) : 0xffffffffu;
                    // One value past the end, which must stay as it is.
                    std::vector<Cell> out(static_cast<std::size_t>(pooled_columns) * pooled_rows + 1, 77);
                    PoolPairs(g.data(), columns, pooled_columns, pooled_rows, out.data());
                    for (int32_t y = 0; y < pooled_rows; ++y)
                        for (int32_t x = 0; x < pooled_columns; ++x) {
                            const auto at = [&](int32_t r, int32_t c) { return g[static_cast<std::size_t>(r) * columns + c]; };
                            const Cell want = at(2 * y, 2 * x) + at(2 * y, 2 * x + 1) + at(2 * y + 1, 2 * x) +
                                              at(2 * y + 1, 2 * x + 1);
                            EXPECT_EQ(out[static_cast<std::size_t>(y) * pooled_columns + x], want)
                                << pooled_columns << "x" << pooled_rows << " +" << extra << " fill " << fill << " at "
                                << x << "," << y;
                        }
                    EXPECT_EQ(out.back(), 77u) << pooled_columns << "x" << pooled_rows;
                }
}

}  // namespace
}  // namespace scd::analysis
