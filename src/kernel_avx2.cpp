// Compiled with -mavx2 (this file only); called only when the CPU has AVX2.
// Everything here but the entry point has internal linkage, so no AVX2 copy
// of an inline function can be merged into the baseline code.
#include <immintrin.h>

#include "kernel_rows.h"
#include "kernels.h"

namespace {

// SAD and copy of the whole 16-byte blocks among the first n bytes, 64 at a
// time while they last; returns how many bytes it did. vpsadbw's 64-bit
// lanes cannot overflow.
inline std::size_t Blocks(const uint8_t *cur, uint8_t *prev, std::size_t n, __m256i *acc) {
    std::size_t x = 0;
    __m256i sum = *acc;
    for (; x + 64 <= n; x += 64) {
        const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cur + x));
        const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cur + x + 32));
        __m256i *p = reinterpret_cast<__m256i *>(prev + x);
        const __m256i s = _mm256_add_epi64(_mm256_sad_epu8(c0, _mm256_loadu_si256(p)),
                                           _mm256_sad_epu8(c1, _mm256_loadu_si256(p + 1)));
        sum = _mm256_add_epi64(sum, s);
        _mm256_storeu_si256(p, c0);
        _mm256_storeu_si256(p + 1, c1);
    }
    for (; x + 16 <= n; x += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + x));
        __m128i *p = reinterpret_cast<__m128i *>(prev + x);
        sum = _mm256_add_epi64(sum, _mm256_zextsi128_si256(_mm_sad_epu8(c, _mm_loadu_si128(p))));
        _mm_storeu_si128(p, c);
    }
    *acc = sum;
    return x;
}

}  // namespace

uint64_t SadCopy_AVX2(const uint8_t *cur, uint8_t *prev, std::ptrdiff_t stride, int32_t width,
                      int32_t height) {
    __m256i acc = _mm256_setzero_si256();
    uint64_t tail = 0;
    ForEachRow(cur, prev, stride, width, height,
               [&](const uint8_t *c, uint8_t *p, std::size_t n, std::size_t copy) {
                   tail += FinishRow(c, p, Blocks(c, p, n, &acc), n, copy);
               });
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s)))) +
           tail;
}
