/*
 * Rounds a fractional floor up to a whole step and splits cell differences at it; the plain loop
 * here also finishes the AVX2 kernel's tail.
 */
#include "cell_steps.h"

#include <cmath>

namespace scd::analysis {

uint64_t StepFloor(double floor) {
    // Steps are below 2^32; a floor past every step leaves them all still.
    if (!(floor > 0)) return 0;
    if (floor > 4294967296.0) return uint64_t{1} << 32;
    // A floor of 2.3 becomes 3: step 2 is still, step 3 is summed.
    return static_cast<uint64_t>(std::ceil(floor));
}

CellSteps StepsOf(const Cell *p, const Cell *q, int32_t n, uint64_t floor, GridKernel kernel) {
    if (kernel != GridKernel::kBaseline && GridKernelAvailable(GridKernel::kAvx2)) return StepsOfAvx2(p, q, n, floor);
    CellSteps s;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t d = p[i] > q[i] ? p[i] - q[i] : q[i] - p[i];
        if (d < floor)
            ++s.still;
        else
            s.sum += d;
    }
    return s;
}

}  // namespace scd::analysis
