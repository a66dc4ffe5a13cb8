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

}  // namespace
}  // namespace scd::analysis
