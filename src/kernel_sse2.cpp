// SSE2 is the x86-64 baseline: this file needs no extra target flags.
#include <emmintrin.h>

#include "kernel_rows.h"
#include "kernels.h"

namespace {

// SAD and copy of the whole 16-byte blocks among the first n bytes; returns
// how many bytes it did. psadbw's 64-bit lanes cannot overflow.
inline std::size_t Blocks(const uint8_t *cur, uint8_t *prev, std::size_t n, __m128i *acc) {
    std::size_t x = 0;
    __m128i sum = *acc;
    // With n = 100, this loop does bytes 0 to 63, the next one 64 to 95, and the 96 returned
    // leaves four samples to FinishRow.
    for (; x + 64 <= n; x += 64) {
        const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + x));
        const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + x + 16));
        const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + x + 32));
        const __m128i c3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + x + 48));
        __m128i *p = reinterpret_cast<__m128i *>(prev + x);
        // The old samples must be summed before the stores below overwrite them.
        const __m128i s01 = _mm_add_epi64(_mm_sad_epu8(c0, _mm_loadu_si128(p)),
                                          _mm_sad_epu8(c1, _mm_loadu_si128(p + 1)));
        const __m128i s23 = _mm_add_epi64(_mm_sad_epu8(c2, _mm_loadu_si128(p + 2)),
                                          _mm_sad_epu8(c3, _mm_loadu_si128(p + 3)));
        sum = _mm_add_epi64(sum, _mm_add_epi64(s01, s23));
        _mm_storeu_si128(p, c0);
        _mm_storeu_si128(p + 1, c1);
        _mm_storeu_si128(p + 2, c2);
        _mm_storeu_si128(p + 3, c3);
    }
    // At most three blocks are left here.
    for (; x + 16 <= n; x += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(cur + x));
        __m128i *p = reinterpret_cast<__m128i *>(prev + x);
        sum = _mm_add_epi64(sum, _mm_sad_epu8(c, _mm_loadu_si128(p)));
        _mm_storeu_si128(p, c);
    }
    *acc = sum;
    return x;
}

}  // namespace

uint64_t SadCopy_SSE2(const uint8_t *cur, uint8_t *prev, std::ptrdiff_t stride, int32_t width,
                      int32_t height) {
    // Blocks adds to these two lanes across all rows, so they are folded only once, after the last
    // row.
    __m128i acc = _mm_setzero_si128();
    uint64_t tail = 0;
    ForEachRow(cur, prev, stride, width, height,
               [&](const uint8_t *c, uint8_t *p, std::size_t n, std::size_t copy) {
                   // Blocks stops at or before n, so it never sums padding. FinishRow sums the
                   // last n % 16 samples and copies everything from there to the end of the
                   // stride.
                   tail += FinishRow(c, p, Blocks(c, p, n, &acc), n, copy);
               });
    // psadbw puts the sum of bytes 0 to 7 in the low lane and 8 to 15 in the high one; add both
    // before reading the low 64 bits.
    acc = _mm_add_epi64(acc, _mm_unpackhi_epi64(acc, acc));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(acc)) + tail;
}
