// The cells' steps split at a floor: every kernel gives what the plain
// loop in doubles gives (the floor compared as a double, the moved steps
// added one by one), for any length, floors on and between whole steps,
// and cells up to 2^32 - 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cell_steps.h"
#include "test_frames.h"

namespace scd::analysis {
namespace {

struct Plain {
    double sum = 0;
    int64_t still = 0;
};

Plain PlainSteps(const Cell *p, const Cell *q, int32_t n, double floor) {
    Plain s;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t d = p[i] > q[i] ? p[i] - q[i] : q[i] - p[i];
        if (d < floor)
            ++s.still;
        else
            s.sum += d;
    }
    return s;
}

TEST(StepFloor, TellsTheStepsBelowTheFloorAsTheDoubleDoes) {
    const double floors[] = {-1.0, 0.0, 0.25, 1.0, 72.0, 72.5, 72.999, 6120.0, 4294967294.5, 4294967295.0,
                             4294967296.0, 1e12};
    for (const double f : floors) {
        const uint64_t t = StepFloor(f);
        // Steps about the floor and at the ends of the range.
        std::vector<uint64_t> steps = {0, 1, 2, 0xfffffffeu, 0xffffffffu};
        for (int64_t d = -3; d <= 3; ++d) {
            const double at = f + static_cast<double>(d);
            if (at >= 0 && at <= 4294967295.0) steps.push_back(static_cast<uint64_t>(at));
        }
        for (const uint64_t d : steps) EXPECT_EQ(static_cast<double>(d) < f, d < t) << "floor " << f << " step " << d;
    }
}

TEST(CellSteps, EveryKernelGivesThePlainLoopsFigures) {
    struct Case {
        const char *what;
        Cell largest;    // cells up to this
        uint32_t spread; // steps mostly up to this
        double floor;
    };
    // A 1080p grid's floor (3 levels of 24 samples), a floor between whole
    // steps, floors of 0 and 1, one past every step, and cells whose steps
    // reach 2^32 - 1.
    const Case cases[] = {
        {"1080p cells, floor 72", 255 * 24, 150, 72.0},
        {"1080p cells, floor 72.5", 255 * 24, 150, 72.5},
        {"small cells, floor 1", 255, 3, 1.0},
        {"floor 0: nothing still", 255 * 24, 150, 0.0},
        {"floor past every step", 0xffffffffu, 0xffffffffu, 1e12},
        {"cells up to 2^32 - 1", 0xffffffffu, 0xffffffffu, 2147483648.0},
        {"cells up to 2^32 - 1, floor at the largest step", 0xffffffffu, 0xffffffffu, 4294967295.0},
    };
    std::vector<GridKernel> kernels = {GridKernel::kBaseline, GridKernel::kBest};
    const bool avx2 = GridKernelAvailable(GridKernel::kAvx2);
    test_frames::XorShift next;
    for (const Case &c : cases) {
        constexpr int32_t kSize = 2880 + 40;
        std::vector<Cell> p(kSize), q(kSize);
        for (int32_t i = 0; i < kSize; ++i) {
            p[i] = c.largest == 0xffffffffu ? next() : next() % (c.largest + 1);
            // Steps on and about the floor, none, and the largest there are.
            const uint32_t pick = next() % 8;
            if (pick == 0) {
                q[i] = p[i];
            } else if (pick == 1 && c.largest == 0xffffffffu) {
                p[i] = next() % 2 ? 0u : 0xffffffffu;
                q[i] = 0xffffffffu - p[i];
            } else {
                uint64_t step = pick == 2 && c.floor >= 1 && c.floor < 4294967296.0
                                    ? static_cast<uint64_t>(c.floor) + next() % 3 - 1
                                    : next() % (static_cast<uint64_t>(c.spread) + 1);
                const bool up = next() % 2;
                if (up && p[i] + step > c.largest) step = c.largest - p[i];
                if (!up && step > p[i]) step = p[i];
                q[i] = up ? p[i] + static_cast<Cell>(step) : p[i] - static_cast<Cell>(step);
            }
        }
        const uint64_t floor = StepFloor(c.floor);
        // Every length up to 40 from a few starts, and the whole grid.
        std::vector<std::pair<int32_t, int32_t>> runs;
        for (int32_t start = 0; start < 3; ++start)
            for (int32_t n = 0; n <= 40; ++n) runs.emplace_back(start, n);
        runs.emplace_back(0, 2880);
        runs.emplace_back(3, 2880 + 33);
        for (const auto &[start, n] : runs) {
            const Plain want = PlainSteps(p.data() + start, q.data() + start, n, c.floor);
            std::vector<CellSteps> got;
            for (const GridKernel k : kernels) got.push_back(StepsOf(p.data() + start, q.data() + start, n, floor, k));
            if (avx2) got.push_back(StepsOfAvx2(p.data() + start, q.data() + start, n, floor));
            for (std::size_t k = 0; k < got.size(); ++k) {
                EXPECT_EQ(static_cast<double>(got[k].sum), want.sum) << c.what << " start " << start << " n " << n
                                                                     << " kernel " << k;
                EXPECT_EQ(got[k].still, want.still) << c.what << " start " << start << " n " << n << " kernel " << k;
            }
        }
    }
}

}  // namespace
}  // namespace scd::analysis
