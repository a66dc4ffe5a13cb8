// The blend fit two cells a step against the plain fit: the same doubles
// to the last bit, on grids that leave a cell (and pairs of cells) over or
// not, on the fit's degenerate cases (an end flat,
// the ends alike) and on cells past 2^31, which signed conversion would
// get wrong.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "blend_left.h"
#include "test_frames.h"

namespace scd::analysis {
namespace {

using test_frames::Bits;

enum class Ends { kRandom, kFlatA, kFlatB, kSame, kScaled };

struct Case {
    int32_t n;
    Cell largest;
    Ends ends;
};

TEST(BlendLeft, SameDoublesAsThePlainFit) {
    const Case cases[] = {
        {1, 255, Ends::kRandom},         {2, 255, Ends::kRandom},          {3, 4080, Ends::kRandom},
        {7, 4080, Ends::kRandom},        {64, 4080, Ends::kRandom},        {2304, 4080, Ends::kRandom},
        {2305, 65535, Ends::kRandom},    {999, 0xffffffffu, Ends::kRandom}, {1000, 0xffffffffu, Ends::kScaled},
        {513, 4080, Ends::kFlatA},       {512, 4080, Ends::kFlatB},        {301, 4080, Ends::kSame},
        {300, 1u << 26, Ends::kScaled},
    };
    std::mt19937_64 random(16);
    int compared = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " largest " << c.largest << " ends "
                                        << static_cast<int>(c.ends));
        std::uniform_int_distribution<Cell> any(0, c.largest);
        const std::size_t n = static_cast<std::size_t>(c.n);
        std::vector<Cell> a(n), b(n);
        for (std::size_t i = 0; i < n; ++i) {
            a[i] = any(random);
            b[i] = any(random);
            switch (c.ends) {
            case Ends::kRandom: break;
            case Ends::kFlatA: a[i] = c.largest / 3; break;
            case Ends::kFlatB: b[i] = c.largest / 5; break;
            case Ends::kSame: b[i] = a[i]; break;
            case Ends::kScaled: b[i] = a[i] / 2; break;
            }
        }
        // Frames between: mixes of the ends with noise, one end, a flat
        // frame, an unrelated one.
        for (int k = 0; k < 6; ++k) {
            std::vector<Cell> m(n);
            for (std::size_t i = 0; i < n; ++i) {
                const double w = k / 5.0;
                const double mix = (1 - w) * a[i] + w * b[i];
                const Cell noise = any(random) / 16;
                switch (k) {
                case 0: m[i] = a[i]; break;
                case 5: m[i] = any(random); break;
                case 3: m[i] = c.largest / 2; break;
                default: m[i] = static_cast<Cell>(mix / 2 + noise / 2); break;
                }
            }
            const double want = BlendLeftPlain(m.data(), a.data(), b.data(), c.n);
            const double got = BlendLeft(m.data(), a.data(), b.data(), c.n);
            EXPECT_EQ(Bits(got), Bits(want)) << "frame " << k << ": " << got << " against " << want;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 6 * static_cast<int>(sizeof cases / sizeof cases[0]));
}

// A frame that is exactly a blend of the ends leaves (nearly) nothing;
// one unrelated to them leaves much: the figure the kernel returns is the
// fit's, not merely equal to a reference that could be wrong alike.
TEST(BlendLeft, ABlendLeavesLittleAndAnUnrelatedFrameMuch) {
    const int32_t n = 1000;
    std::mt19937_64 random(7);
    std::uniform_int_distribution<Cell> any(0, 4000);
    std::vector<Cell> a(n), b(n), blend(n), other(n);
    for (int32_t i = 0; i < n; ++i) {
        a[i] = any(random);
        b[i] = any(random);
        blend[i] = 100 + a[i] / 2 + b[i] / 4;
        other[i] = any(random);
    }
    const double mixed = BlendLeft(blend.data(), a.data(), b.data(), n);
    const double unrelated = BlendLeft(other.data(), a.data(), b.data(), n);
    EXPECT_LT(mixed, 2.0 * n);  // only the rounding of the halves and quarters
    EXPECT_GT(unrelated, 500.0 * n);
}

}  // namespace
}  // namespace scd::analysis
