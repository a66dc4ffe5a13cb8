// SSE2 is the x86-64 baseline: this file needs no extra target flags.
#include <emmintrin.h>

#include <cstring>

#include "kernels.h"

namespace {

// One row: SAD over the first `n` bytes, copy of all `copy` bytes (n <= copy).
// The 64-bit lanes of psadbw cannot overflow.
inline __m128i Row(const uint8_t *cur, uint8_t *prev, std::size_t n, std::size_t copy,
                   __m128i acc, uint64_t *tail) {
    std::size_t x = 0;
    for (; x + 64 <= n; x += 64) {
        const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + x));
        const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + x + 16));
        const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + x + 32));
        const __m128i c3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + x + 48));
        __m128i *p = reinterpret_cast<__m128i *>(prev + x);
        const __m128i s01 = _mm_add_epi64(_mm_sad_epu8(c0, _mm_loadu_si128(p)),
                                          _mm_sad_epu8(c1, _mm_loadu_si128(p + 1)));
        const __m128i s23 = _mm_add_epi64(_mm_sad_epu8(c2, _mm_loadu_si128(p + 2)),
                                          _mm_sad_epu8(c3, _mm_loadu_si128(p + 3)));
        acc = _mm_add_epi64(acc, _mm_add_epi64(s01, s23));
        _mm_storeu_si128(p, c0);
        _mm_storeu_si128(p + 1, c1);
        _mm_storeu_si128(p + 2, c2);
        _mm_storeu_si128(p + 3, c3);
    }
    for (; x + 16 <= n; x += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + x));
        __m128i *p = reinterpret_cast<__m128i *>(prev + x);
        acc = _mm_add_epi64(acc, _mm_sad_epu8(c, _mm_loadu_si128(p)));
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

uint64_t SadCopy_SSE2(const uint8_t *cur, uint8_t *prev, std::ptrdiff_t stride, int32_t width,
                      int32_t height) {
    if (height <= 0) return 0;
    __m128i acc = _mm_setzero_si128();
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
    acc = _mm_add_epi64(acc, _mm_unpackhi_epi64(acc, acc));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(acc)) + tail;
}
