/*
 * Splits the steps between two grids at a floor, eight cells at a time, and leaves the remainder
 * to the plain loop. The edge floors are settled first, because the vector test needs floor - 1 to
 * fit 32 bits.
 */
#include <immintrin.h>

#include "cell_steps.h"

namespace scd::analysis {

CellSteps StepsOfAvx2(const Cell *p, const Cell *q, int32_t n, uint64_t floor) {
    CellSteps s;
    if (n <= 0) return s;
    if (floor > 0xffffffffu) {
        s.still = n;
        return s;
    }
    // Nothing is still: every step is summed.
    if (floor == 0) return StepsOf(p, q, n, 0, GridKernel::kBaseline);
    // d < floor is d <= floor - 1, which max(d, floor - 1) tells unsigned.
    const __m256i last = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(floor - 1)));
    const __m256i low = _mm256_set1_epi64x(0xffffffff);
    __m256i sum = _mm256_setzero_si256(), still = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(q + i));
        const __m256i d = _mm256_sub_epi32(_mm256_max_epu32(x, y), _mm256_min_epu32(x, y));
        // With floor 5, last is 4: a step of 4 leaves the maximum at 4 and is still, a step of 5
        // raises it.
        const __m256i is_still = _mm256_cmpeq_epi32(_mm256_max_epu32(d, last), last);
        still = _mm256_sub_epi32(still, is_still);  // all ones is -1
        const __m256i moved = _mm256_andnot_si256(is_still, d);
        // Even and odd lanes are added as 64-bit values, so large steps do not overflow.
        sum = _mm256_add_epi64(sum, _mm256_add_epi64(_mm256_and_si256(moved, low), _mm256_srli_epi64(moved, 32)));
    }
    alignas(32) uint64_t sums[4];
    alignas(32) uint32_t counts[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(sums), sum);
    _mm256_store_si256(reinterpret_cast<__m256i *>(counts), still);
    s.sum = sums[0] + sums[1] + sums[2] + sums[3];
    for (const uint32_t c : counts) s.still += c;
    // Must ask for the baseline: the default would call back here with the same few cells
    // endlessly.
    const CellSteps rest = StepsOf(p + i, q + i, n - i, floor, GridKernel::kBaseline);
    s.sum += rest.sum;
    s.still += rest.still;
    return s;
}

}  // namespace scd::analysis
