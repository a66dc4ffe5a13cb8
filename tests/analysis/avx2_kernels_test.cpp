// The AVX2 kernels against the baseline and plain sums: the 16-bit block
// sums of the motion check, the profiles' distance, the pooled levels and
// their products. Each must give the baseline's integers exactly, on every
// shape it takes apart (whole vectors, the pieces left over) and at the
// extremes of the values it is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "coarse_grid.h"
#include "motion_check.h"

namespace scd::analysis {
namespace {

bool HaveAvx2() { return GridKernelAvailable(GridKernel::kAvx2); }

// Grids for the block sums: p is g moved by (dx, dy) with noise, or
// unrelated, or the extremes: all `largest` against all 0, and a
// checkerboard of the two against its opposite.
enum class Fill { kMoved, kUnrelated, kHighLow, kCheckers };

void MakeGrids(Fill fill, int32_t columns, int32_t rows, Cell largest, std::mt19937_64 *random, std::vector<Cell> *g,
               std::vector<Cell> *p) {
    const std::size_t n = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
    g->assign(n, 0);
    p->assign(n, 0);
    std::uniform_int_distribution<Cell> any(0, largest);
    std::uniform_int_distribution<int32_t> move(-4, 4);
    const int32_t dx = move(*random), dy = move(*random);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * columns + x;
            switch (fill) {
            case Fill::kMoved:
            case Fill::kUnrelated:
                (*g)[i] = any(*random);
                break;
            case Fill::kHighLow:
                (*g)[i] = largest;
                break;
            case Fill::kCheckers:
                (*g)[i] = (x + y) % 2 == 0 ? largest : 0;
                (*p)[i] = largest - (*g)[i];
                break;
            }
        }
    if (fill == Fill::kUnrelated)
        for (Cell &v : *p) v = any(*random);
    if (fill != Fill::kMoved) return;
    const Cell noise = largest / 20 + 1;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < columns; ++x) {
            const int32_t sx = x - dx, sy = y - dy;
            Cell v = any(*random);
            if (sx >= 0 && sx < columns && sy >= 0 && sy < rows) {
                const Cell c = (*g)[static_cast<std::size_t>(sy) * columns + sx];
                const Cell j = static_cast<Cell>((*random)() % (noise + 1));
                v = (*random)() & 1 ? (c > largest - j ? largest : c + j) : (c < j ? 0 : c - j);
            }
            (*p)[static_cast<std::size_t>(y) * columns + x] = v;
        }
}

TEST(Avx2Kernels, ShortBlockSumsAreThePlainSums) {
    if (!HaveAvx2()) GTEST_SKIP() << "no AVX2";
    // The grid's blocks of 8 (one to a vector) and the pooled grid's of 4
    // (two to a vector): grids of whole units, with narrower blocks and a
    // lone block of 4 left at the right edge, with an odd number of rows
    // left at the bottom, smaller than a unit; reaches 1 to 7 and 8 (past
    // the listed moves). Cells whose sums fit 16 bits before they are
    // widened and just do not (8191 / 8192 for 4 pairs of rows, 16383 /
    // 16384 for 2), up to 32767, and 32768, which the 16-bit sums must not
    // take.
    struct Case {
        int32_t columns, rows, block, reach;
    };
    const Case cases[] = {{80, 36, 8, 3}, {40, 18, 4, 3}, {64, 36, 8, 3}, {83, 37, 8, 3}, {44, 19, 4, 3},
                          {46, 17, 4, 3}, {13, 7, 4, 2},  {8, 2, 8, 1},   {16, 4, 4, 1},  {30, 20, 8, 7},
                          {28, 14, 4, 7}, {24, 16, 8, 8}, {9, 3, 8, 3}};
    const Cell largests[] = {1, 255, 6120, 8191, 8192, 16383, 16384, 24480, 32767, 32768};
    std::mt19937_64 random(41);
    std::vector<Cell> g, p;
    for (const Case &c : cases)
        for (const Cell largest : largests)
            for (const Fill fill : {Fill::kMoved, Fill::kMoved, Fill::kUnrelated, Fill::kHighLow, Fill::kCheckers})
                for (const bool swap : {false, true}) {
                    MakeGrids(fill, c.columns, c.rows, largest, &random, &g, &p);
                    if (swap) g.swap(p);
                    const MoveSums plain = BlockMoves(g.data(), p.data(), c.columns, c.rows, c.block, c.reach,
                                                      largest, MoveKernel::kPlain);
                    const MoveSums fast =
                        BlockMovesAvx2(g.data(), p.data(), c.columns, c.rows, c.block, c.reach, largest);
                    ASSERT_EQ(fast.still, plain.still) << c.columns << "x" << c.rows << " block " << c.block
                                                       << " reach " << c.reach << " largest " << largest
                                                       << " fill " << static_cast<int>(fill);
                    ASSERT_EQ(fast.moved, plain.moved) << c.columns << "x" << c.rows << " block " << c.block
                                                       << " reach " << c.reach << " largest " << largest
                                                       << " fill " << static_cast<int>(fill);
                }
}

TEST(Avx2Kernels, ProfileDistanceIsTheBaselines) {
    if (!HaveAvx2()) GTEST_SKIP() << "no AVX2";
    // Points as profiles have them (0 to 1020), where both are the plain
    // sum, and any 16-bit points, where the AVX2 sums must still be the
    // baseline's lane for lane.
    std::mt19937 rng(5);
    for (const int top : {255 * kProfileScale, 65535})
        for (int round = 0; round < 40; ++round) {
            std::uniform_int_distribution<int> point(0, top);
            std::vector<ProfilePoint> a(kProfilePoints), b(kProfilePoints);
            for (auto &v : a) v = static_cast<ProfilePoint>(point(rng));
            for (auto &v : b) v = static_cast<ProfilePoint>(point(rng));
            if (round == 0) std::fill(a.begin(), a.end(), top), std::fill(b.begin(), b.end(), 0);
            if (round == 1)
                for (int32_t q = 0; q < kProfilePoints; ++q) a[q] = q % 2 ? top : 0, b[q] = q % 2 ? 0 : top;
            const uint64_t baseline = ProfileDistance(a.data(), b.data(), GridKernel::kBaseline);
            EXPECT_EQ(ProfileDistanceAvx2(a.data(), b.data()), baseline) << top << " round " << round;
            EXPECT_EQ(ProfileDistance(a.data(), b.data()), baseline) << top << " round " << round;
            if (top <= 255 * kProfileScale) {
                uint64_t plain = 0;
                for (int32_t q = 0; q < kProfilePoints; ++q) plain += static_cast<uint64_t>(std::abs(a[q] - b[q]));
                EXPECT_EQ(baseline, plain) << round;
            }
        }
}

TEST(Avx2Kernels, LevelProductsAreTheExactSums) {
    if (!HaveAvx2()) GTEST_SKIP() << "no AVX2";
    // Every length by 8 up to 64, and around the length at which the
    // 32-bit lanes are widened (4,096 levels of 16 a step); random levels
    // and all kLevelMax, the largest the lanes must hold.
    std::vector<int32_t> lengths;
    for (int32_t n = 8; n <= 64; n += 8) lengths.push_back(n);
    for (const int32_t n : {240, 4088, 4096, 4104, 4112, 8192, 8200}) lengths.push_back(n);
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> level(0, kLevelMax);
    for (const int32_t n : lengths)
        for (const bool largest : {false, true}) {
            std::vector<Level> a(static_cast<std::size_t>(n)), b0(a.size()), b1(a.size());
            for (std::size_t i = 0; i < a.size(); ++i) {
                a[i] = static_cast<Level>(largest ? kLevelMax : level(rng));
                b0[i] = static_cast<Level>(largest ? kLevelMax : level(rng));
                b1[i] = static_cast<Level>(level(rng));
            }
            uint64_t want[2] = {0, 0};
            for (std::size_t i = 0; i < a.size(); ++i) {
                want[0] += static_cast<uint64_t>(a[i]) * static_cast<uint64_t>(b0[i]);
                want[1] += static_cast<uint64_t>(a[i]) * static_cast<uint64_t>(b1[i]);
            }
            uint64_t fast[2] = {0, 0}, baseline[2] = {0, 0};
            LevelProducts2Avx2(a.data(), b0.data(), b1.data(), n, fast);
            LevelProducts2(a.data(), b0.data(), b1.data(), n, baseline, GridKernel::kBaseline);
            EXPECT_EQ(fast[0], want[0]) << n << " " << largest;
            EXPECT_EQ(fast[1], want[1]) << n << " " << largest;
            EXPECT_EQ(baseline[0], want[0]) << n << " " << largest;
            EXPECT_EQ(baseline[1], want[1]) << n << " " << largest;
        }
}

TEST(Avx2Kernels, PooledLevelsAreTheBaselines) {
    if (!HaveAvx2()) GTEST_SKIP() << "no AVX2";
    // Pools 4 cells wide, 1 to 21 of them a row (every remainder by 8 and
    // by 4), 1 to 4 cells high and 6 (no kernel of its own); cells as a
    // grid has them with the shift that brings a pool to kLevelMax, all at
    // the largest, and cells up to 2^32 - 1 whose pools wrap and whose
    // levels do not fit 16 bits (the baseline packs those of 4 or more
    // pools a step with saturation and cuts the rest: the kernel must too).
    std::mt19937 rng(23);
    for (const int32_t pooled_columns : {1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15, 16, 17, 20, 21})
        for (const int32_t pool_rows : {1, 2, 3, 4, 6})
            for (int fill = 0; fill < 3; ++fill) {
                const int32_t pooled_rows = 3, columns = 4 * pooled_columns + 3, rows = pool_rows * pooled_rows + 1;
                const uint64_t samples = 24, largest = 4 * static_cast<uint64_t>(pool_rows) * samples * 255;
                int32_t shift = 0;
                while ((largest >> shift) > static_cast<uint64_t>(kLevelMax)) ++shift;
                std::uniform_int_distribution<Cell> cell(0, fill == 2 ? UINT32_MAX : static_cast<Cell>(255 * samples));
                std::vector<Cell> g(static_cast<std::size_t>(columns) * rows);
                for (Cell &v : g) v = fill == 1 ? static_cast<Cell>(255 * samples) : cell(rng);
                const std::size_t n = static_cast<std::size_t>(pooled_columns) * pooled_rows;
                std::vector<Level> fast(n + 8, -7), baseline(n + 8, -7);
                const GridSums f = PoolLevelsAvx2(g.data(), columns, pool_rows, pooled_columns, pooled_rows, shift,
                                                  fast.data());
                const GridSums b = PoolLevels(g.data(), columns, 4, pool_rows, pooled_columns, pooled_rows, shift,
                                              baseline.data(), GridKernel::kBaseline);
                ASSERT_EQ(fast, baseline) << pooled_columns << " pools of 4 x " << pool_rows << " fill " << fill;
                EXPECT_EQ(f.sum, b.sum) << pooled_columns << " x " << pool_rows << " fill " << fill;
                EXPECT_EQ(f.squares, b.squares) << pooled_columns << " x " << pool_rows << " fill " << fill;
            }
}

}  // namespace
}  // namespace scd::analysis
