// The grid's profile: quantiles of its cell means, and distances between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "coarse_grid.h"

namespace scd::analysis {
namespace {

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

}  // namespace
}  // namespace scd::analysis
