// The standardised differences of two profiles four points a step with
// AVX2: each point the same subtraction, division and absolute value as
// the plain loop (FrameHistory::ShapeChange), no operation fused.
#include <immintrin.h>

#include "coarse_grid.h"

namespace scd::analysis {

void ShapeDifferencesAvx2(const ProfilePoint *a, double mean_a, double sd_a, const ProfilePoint *b, double mean_b,
                          double sd_b, double *d) {
    const __m256d ma = _mm256_set1_pd(mean_a), sa = _mm256_set1_pd(sd_a);
    const __m256d mb = _mm256_set1_pd(mean_b), sb = _mm256_set1_pd(sd_b);
    const __m256d sign = _mm256_set1_pd(-0.0);
    for (int32_t q = 0; q < kProfilePoints; q += 4) {
        // Points widened to 32 bits convert exactly.
        const __m256d x = _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(a + q))));
        const __m256d y = _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(b + q))));
        const __m256d v = _mm256_sub_pd(_mm256_div_pd(_mm256_sub_pd(x, ma), sa), _mm256_div_pd(_mm256_sub_pd(y, mb), sb));
        _mm256_storeu_pd(d + q, _mm256_andnot_pd(sign, v));
    }
}

}  // namespace scd::analysis
