// The motion check's block sums with 256-bit vectors: a row of 8 cells, or
// two rows of 4, a step. Compiled with -mavx2 (this file only) and called
// only when the CPU has AVX2; everything here but the entry point has
// internal linkage.
#include <immintrin.h>

#include <cstddef>

#include "motion_moves.h"

namespace scd::analysis {

namespace {

inline __m256i Load8(const Cell *a) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a)); }
inline __m128i Load4(const Cell *a) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(a)); }

inline uint64_t Total(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}
inline uint64_t Total(__m256i v) {
    return Total(_mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// Cells below kMoveValueLimit: differences exact as signed 32-bit values,
// a block's sum within 32 bits.
struct Avx2Sums {
    uint64_t operator()(const Cell *g, const Cell *p, int32_t columns, const Block &b, int32_t dx, int32_t dy,
                        uint64_t limit) const {
        const int32_t width = b.x1 - b.x0;
        const Cell *row = g + static_cast<std::ptrdiff_t>(b.y0) * columns + b.x0;
        const Cell *ref = p + static_cast<std::ptrdiff_t>(b.y0 + dy) * columns + b.x0 + dx;
        uint64_t total = 0;
        if (width == 8) {
            // The sum checked against the limit every four rows: a check
            // costs about as much as a row.
            __m256i sum = _mm256_setzero_si256();
            int32_t y = b.y0;
            for (; y + 4 <= b.y1; y += 4) {
                for (int i = 0; i < 4; ++i, row += columns, ref += columns)
                    sum = _mm256_add_epi32(sum, _mm256_abs_epi32(_mm256_sub_epi32(Load8(row), Load8(ref))));
                total = Total(sum);
                if (total >= limit) return total;
            }
            if (y == b.y1) return total;
            for (; y < b.y1; ++y, row += columns, ref += columns)
                sum = _mm256_add_epi32(sum, _mm256_abs_epi32(_mm256_sub_epi32(Load8(row), Load8(ref))));
            return Total(sum);
        }
        if (width != 4) return PlainDistance(g, p, columns, b, dx, dy, limit);
        const std::ptrdiff_t two = 2 * static_cast<std::ptrdiff_t>(columns);
        __m256i sum = _mm256_setzero_si256();
        int32_t y = b.y0;
        for (; y + 2 <= b.y1; y += 2, row += two, ref += two) {
            const __m256i r = _mm256_inserti128_si256(_mm256_castsi128_si256(Load4(row)), Load4(row + columns), 1);
            const __m256i f = _mm256_inserti128_si256(_mm256_castsi128_si256(Load4(ref)), Load4(ref + columns), 1);
            sum = _mm256_add_epi32(sum, _mm256_abs_epi32(_mm256_sub_epi32(r, f)));
            total = Total(sum);
            if (total >= limit) return total;
        }
        if (y < b.y1) {
            const __m128i d = _mm_abs_epi32(_mm_sub_epi32(Load4(row), Load4(ref)));
            total = Total(_mm_add_epi32(_mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1)), d));
        }
        return total;
    }
};

}  // namespace

MoveSums BlockMovesAvx2(const Cell *g, const Cell *p, int32_t columns, int32_t rows, int32_t block, int32_t reach) {
    return MovesWith(Avx2Sums{}, g, p, columns, rows, block, reach);
}

}  // namespace scd::analysis
