// Each kernel of the blend fit (two cells a step, four with AVX2) gives the
// plain fit's double to the last bit: every count of cells left over after
// whole vectors, a 1080p grid, cells past 2^31 (signed conversion would
// get them wrong), and the fit's degenerate ends (one flat, both alike).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "blend_left.h"
#include "test_frames.h"

namespace scd::analysis {
namespace {

using test_frames::Bits;

TEST(BlendLeftKernels, EachGivesThePlainFitsDouble) {
    enum class Ends { kRandom, kFlatA, kSame };
    struct Case {
        int32_t n;
        Cell largest;
        Ends ends;
    };
    std::vector<Case> cases;
    for (int32_t n = 1; n <= 17; ++n) cases.push_back({n, 4080, Ends::kRandom});
    cases.push_back({2880, 255 * 24, Ends::kRandom});
    cases.push_back({2883, 0xffffffffu, Ends::kRandom});
    cases.push_back({1001, 0x80000000u, Ends::kRandom});
    cases.push_back({515, 4080, Ends::kFlatA});
    cases.push_back({302, 4080, Ends::kSame});
    std::vector<double (*)(const Cell *, const Cell *, const Cell *, int32_t)> kernels = {
        [](const Cell *m, const Cell *a, const Cell *b, int32_t n) {
            return BlendLeft(m, a, b, n, GridKernel::kBaseline);
        },
        [](const Cell *m, const Cell *a, const Cell *b, int32_t n) { return BlendLeft(m, a, b, n); },
    };
    if (GridKernelAvailable(GridKernel::kAvx2)) kernels.push_back(BlendLeftAvx2);
    std::mt19937_64 random(8);
    for (const Case &c : cases) {
        std::uniform_int_distribution<Cell> any(c.largest >= 0x80000000u ? c.largest - 4096 : 0, c.largest);
        const std::size_t n = static_cast<std::size_t>(c.n);
        std::vector<Cell> a(n), b(n), mix(n), other(n);
        for (std::size_t i = 0; i < n; ++i) {
            a[i] = c.ends == Ends::kFlatA ? c.largest / 3 : any(random);
            b[i] = c.ends == Ends::kSame ? a[i] : any(random);
            // Most of the way to b, with a little noise.
            mix[i] = static_cast<Cell>(0.3 * a[i] + 0.6 * b[i] + 0.1 * static_cast<double>(any(random)));
            other[i] = any(random);
        }
        for (const std::vector<Cell> *m : {&mix, &other, &a}) {
            const double want = BlendLeftPlain(m->data(), a.data(), b.data(), c.n);
            for (std::size_t k = 0; k < kernels.size(); ++k) {
                const double got = kernels[k](m->data(), a.data(), b.data(), c.n);
                EXPECT_EQ(Bits(got), Bits(want)) << "n " << c.n << " largest " << c.largest << " kernel " << k
                                                 << ": " << got << " against " << want;
            }
        }
    }
}

}  // namespace
}  // namespace scd::analysis
