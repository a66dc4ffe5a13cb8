// A profile's sums taken eight points a step are the plain sums.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "coarse_grid.h"

namespace scd::analysis {
namespace {

// A profile's sums in 32-bit lanes against plain 64-bit sums: all points
// at the highest level (where the squares' lanes come nearest their
// bound), all 0, and random ones.
TEST(ProfileSums, SumsOfAProfileAreThePlainSums) {
    constexpr ProfilePoint kTop = 255 * kProfileScale;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> any(0, kTop);
    for (int k = 0; k < 4; ++k) {
        std::vector<ProfilePoint> p(kProfilePoints);
        for (ProfilePoint &v : p) v = k == 0 ? kTop : k == 1 ? 0 : static_cast<ProfilePoint>(any(random));
        uint64_t sum = 0, squares = 0;
        for (const ProfilePoint v : p) {
            sum += v;
            squares += uint64_t{v} * v;
        }
        const ProfileSums got = SumProfile(p.data());
        EXPECT_EQ(got.sum, sum) << "profile " << k;
        EXPECT_EQ(got.squares, squares) << "profile " << k;
    }
}

}  // namespace
}  // namespace scd::analysis
