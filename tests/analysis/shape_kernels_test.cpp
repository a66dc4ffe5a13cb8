// The standardised differences of two profiles with AVX2 are the plain
// loop's doubles to the last bit, point by point: profiles at the ends of
// the range, flat ones (the smallest spread), and means and spreads that
// do not divide evenly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "coarse_grid.h"
#include "test_frames.h"

namespace scd::analysis {
namespace {

using test_frames::Bits;

TEST(ShapeKernels, TheVectorDifferencesAreThePlainOnes) {
    if (!GridKernelAvailable(GridKernel::kAvx2)) GTEST_SKIP() << "no AVX2 on this CPU";
    struct Case {
        int top_a, top_b;  // the points up to these
        double mean_a, sd_a, mean_b, sd_b;
    };
    const Case cases[] = {
        {1020, 1020, 510.25, 294.1, 498.7, 301.3}, {0, 1020, 0, 4, 512, 296.0}, {1020, 0, 1020, 4, 0, 4},
        {100, 900, 51.3, 28.9, 450.1, 259.7},      {7, 7, 3.5, 4, 3.5, 4},
    };
    std::mt19937 random(11);
    for (const Case &c : cases) {
        std::uniform_int_distribution<int> pa(0, c.top_a), pb(0, c.top_b);
        std::vector<ProfilePoint> a(kProfilePoints), b(kProfilePoints);
        for (int32_t q = 0; q < kProfilePoints; ++q) {
            a[q] = static_cast<ProfilePoint>(pa(random));
            b[q] = static_cast<ProfilePoint>(pb(random));
        }
        double d[kProfilePoints];
        ShapeDifferencesAvx2(a.data(), c.mean_a, c.sd_a, b.data(), c.mean_b, c.sd_b, d);
        for (int32_t q = 0; q < kProfilePoints; ++q) {
            const double want = std::fabs((a[q] - c.mean_a) / c.sd_a - (b[q] - c.mean_b) / c.sd_b);
            EXPECT_EQ(Bits(d[q]), Bits(want)) << "point " << q << ": " << d[q] << " against " << want;
        }
    }
}

}  // namespace
}  // namespace scd::analysis
