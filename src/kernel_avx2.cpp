// Compiled with -mavx2 (this file only); called only when the CPU has AVX2.
// Everything here but the entry point has internal linkage, so no AVX2 copy
// of an inline function can be merged into the baseline code.
#include <immintrin.h>

#include <cstring>

#include "kernels.h"

namespace {

// One row: SAD over the first `n` bytes, copy of all `copy` bytes (n <= copy).
// The 64-bit lanes of vpsadbw cannot overflow.
inline __m256i Row(const uint8_t *cur, uint8_t *prev, std::size_t n, std::size_t copy,
                   __m256i acc, uint64_t *tail) {
    std::size_t x = 0;
    for (; x + 64 <= n; x += 64) {
        const __m256i c0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cur + x));
        const __m256i c1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(cur + x + 32));
        __m256i *p = reinterpret_cast<__m256i *>(prev + x);
        const __m256i s = _mm256_add_epi64(_mm256_sad_epu8(c0, _mm256_loadu_si256(p)),
                                           _mm256_sad_epu8(c1, _mm256_loadu_si256(p + 1)));
        acc = _mm256_add_epi64(acc, s);
        _mm256_storeu_si256(p, c0);
        _mm256_storeu_si256(p + 1, c1);
    }
    for (; x + 16 <= n; x += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + x));
        __m128i *p = reinterpret_cast<__m128i *>(prev + x);
        const __m128i s = _mm_sad_epu8(c, _mm_loadu_si128(p));
        acc = _mm256_add_epi64(acc, _mm256_zextsi128_si256(s));
        _mm_storeu_si128(p, c);
    }
    for (std::size_t i = x; i < n; ++i) {
        const int d = int{cur[i]} - int{prev[i]};
        *tail += static_cast<uint64_t>(d < 0 ? -d : d);
    }
    std::memcpy(prev + x, cur + x, copy - x);
    return acc;
}

}  // namespace

uint64_t SadCopy_AVX2(const uint8_t *cur, uint8_t *prev, std::ptrdiff_t stride, int32_t width,
                      int32_t height) {
    if (height <= 0) return 0;
    __m256i acc = _mm256_setzero_si256();
    uint64_t tail = 0;
    const auto row = static_cast<std::size_t>(stride);
    if (row == static_cast<std::size_t>(width)) {
        // Unpadded rows: the frame is one long row.
        acc = Row(cur, prev, row * static_cast<std::size_t>(height),
                  row * static_cast<std::size_t>(height), acc, &tail);
    } else {
        for (int32_t y = 0; y < height; ++y, cur += stride, prev += stride)
            acc = Row(cur, prev, static_cast<std::size_t>(width), row, acc, &tail);
    }
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s)))) +
           tail;
}
