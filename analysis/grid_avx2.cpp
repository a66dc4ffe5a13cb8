// The coarse grid's cells with 256-bit psadbw, four cells a step: the
// baseline's two cells a step (coarse_grid.cpp) in each 128-bit half.
// Compiled with -mavx2 (this file only) and called only when the CPU has
// AVX2. Everything here but the entry point has internal linkage, so no
// AVX2 copy of an inline function can be merged into the baseline code.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>

#include "coarse_grid.h"

namespace scd::analysis {

namespace {

// psadbw of 16 samples at x (low half) and x + far (high half) of each row
// of a band, added: two 8-sample sums in each half's 64-bit lanes.
template <int kRows>
__m256i Sad16x2(const uint8_t *const rows[], int32_t x, int32_t far) {
    const __m256i zero = _mm256_setzero_si256();
    const auto load = [&](const uint8_t *p) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + x))),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + x + far)), 1);
    };
    __m256i s = _mm256_sad_epu8(load(rows[0]), zero);
    if (kRows > 1) s = _mm256_add_epi64(s, _mm256_sad_epu8(load(rows[1]), zero));
    return s;
}
template <int kRows>
__m256i Sad8x2(const uint8_t *const rows[], int32_t x, int32_t far) {
    const __m256i zero = _mm256_setzero_si256();
    const auto load = [&](const uint8_t *p) {
        return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + x))),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + x + far)), 1);
    };
    __m256i s = _mm256_sad_epu8(load(rows[0]), zero);
    if (kRows > 1) s = _mm256_add_epi64(s, _mm256_sad_epu8(load(rows[1]), zero));
    return s;
}

// A cell of `groups` 8-sample groups at x and one at x + far, each spread
// over the two 64-bit lanes of its half.
template <int kRows, int kGroups>
__m256i CellHalves(const uint8_t *const rows[], int32_t x, int32_t far, int32_t groups) {
    const int32_t g = kGroups > 0 ? kGroups : groups;
    __m256i s = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 2 <= g; i += 2) s = _mm256_add_epi64(s, Sad16x2<kRows>(rows, x + 8 * i, far));
    if (i < g) s = _mm256_add_epi64(s, Sad8x2<kRows>(rows, x + 8 * i, far));
    return s;
}

struct Totals {
    __m256i sum = _mm256_setzero_si256();
    __m256i squares = _mm256_setzero_si256();
    uint64_t one_sum = 0, one_squares = 0;
};

// Cells c to c + 3 of a band, in order: c and c + 1 in the low half, c + 2
// and c + 3 in the high half, one in the low 32 bits of each 64-bit lane.
template <int kRows, int kGroups>
__m256i FourCells(const uint8_t *const rows[], int32_t x, int32_t width, int32_t groups) {
    const int32_t far = 2 * width;
    if (kGroups == 1) {
        const __m256i zero = _mm256_setzero_si256();
        __m256i s = _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[0] + x)), zero);
        if (kRows > 1)
            s = _mm256_add_epi64(
                s, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[1] + x)), zero));
        return s;
    }
    if (kGroups == 3) {
        // In each half, groups 0 1 | 2 3 | 4 5: cells 0+1+2 and 3+4+5.
        const __m256i v0 = Sad16x2<kRows>(rows, x, far), v1 = Sad16x2<kRows>(rows, x + 16, far),
                      v2 = Sad16x2<kRows>(rows, x + 32, far);
        return _mm256_add_epi64(_mm256_add_epi64(_mm256_unpacklo_epi64(v0, v2), _mm256_unpackhi_epi64(v0, v2)), v1);
    }
    const __m256i a = CellHalves<kRows, kGroups>(rows, x, far, groups);
    const __m256i b = CellHalves<kRows, kGroups>(rows, x + width, far, groups);
    return _mm256_add_epi64(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
}

template <int kRows, int kGroups>
void AddBand(const uint8_t *const rows[], int32_t groups, int32_t columns, Cell *cells, Totals *t) {
    const int32_t width = 8 * (kGroups > 0 ? kGroups : groups);
    const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    int32_t c = 0;
    for (; c + 4 <= columns; c += 4) {
        const __m256i four = FourCells<kRows, kGroups>(rows, c * width, width, groups);
        t->sum = _mm256_add_epi64(t->sum, four);
        t->squares = _mm256_add_epi64(t->squares, _mm256_mul_epu32(four, four));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(cells + c),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(four, order)));
    }
    for (; c < columns; ++c) {  // at most three cells left
        Cell s = 0;
        for (int32_t i = 0; i < kRows; ++i) {
            const uint8_t *p = rows[i] + static_cast<std::ptrdiff_t>(c) * width;
            for (int32_t x = 0; x < width; ++x) s += p[x];
        }
        cells[c] = s;
        t->one_sum += s;
        t->one_squares += static_cast<uint64_t>(s) * s;
    }
}

template <int kRows>
void AddBandOf(const uint8_t *const rows[], int32_t groups, int32_t columns, Cell *cells, Totals *t) {
    switch (groups) {
        case 1: AddBand<kRows, 1>(rows, groups, columns, cells, t); return;
        case 2: AddBand<kRows, 2>(rows, groups, columns, cells, t); return;
        case 3: AddBand<kRows, 3>(rows, groups, columns, cells, t); return;
        case 4: AddBand<kRows, 4>(rows, groups, columns, cells, t); return;
        default: AddBand<kRows, 0>(rows, groups, columns, cells, t); return;
    }
}

uint64_t Total(__m256i v) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s))));
}

inline __m256i Load8(const Cell *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }

// Eight cells' products, as four 64-bit sums of two: the even cells'
// and the odd cells' full 32 x 32-bit products.
inline __m256i Products8(__m256i x, __m256i y) {
    return _mm256_add_epi64(_mm256_mul_epu32(x, y), _mm256_mul_epu32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(y, 32)));
}
// Eight cells' |x - y| (unsigned, so max - min), as four 64-bit sums of two.
inline __m256i AbsDiff8(__m256i x, __m256i y) {
    const __m256i d = _mm256_sub_epi32(_mm256_max_epu32(x, y), _mm256_min_epu32(x, y));
    const __m256i low = _mm256_set1_epi64x(0xffffffff);
    return _mm256_add_epi64(_mm256_and_si256(d, low), _mm256_srli_epi64(d, 32));
}

// Integer sums: the vector lanes and the tail add up to the plain loop's
// value in any order.
template <bool kProducts, bool kAbsDiff>
PairSums Sums8(const Cell *a, const Cell *b, int32_t n) {
    __m256i products = _mm256_setzero_si256(), abs_diff = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i x = Load8(a + i), y = Load8(b + i);
        if (kProducts) products = _mm256_add_epi64(products, Products8(x, y));
        if (kAbsDiff) abs_diff = _mm256_add_epi64(abs_diff, AbsDiff8(x, y));
    }
    PairSums s{kProducts ? Total(products) : 0, kAbsDiff ? Total(abs_diff) : 0};
    for (; i < n; ++i) {
        if (kProducts) s.products += static_cast<uint64_t>(a[i]) * b[i];
        if (kAbsDiff) s.abs_diff += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    }
    return s;
}

}  // namespace

GridSums SampleGridAvx2(const GridLayout &l, const uint8_t *plane, int32_t stride, Cell *cells) {
    Totals t;
    for (int32_t r = 0; r < l.rows; ++r) {
        const uint8_t *rows[2];
        for (int32_t i = 0; i < l.sampled_rows; ++i)
            rows[i] = plane + (static_cast<int64_t>(r) * l.cell_height + l.row_offset[i]) * stride;
        Cell *band = cells + static_cast<std::ptrdiff_t>(r) * l.columns;
        if (l.sampled_rows > 1)
            AddBandOf<2>(rows, l.cell_width / 8, l.columns, band, &t);
        else
            AddBandOf<1>(rows, l.cell_width / 8, l.columns, band, &t);
    }
    return GridSums{Total(t.sum) + t.one_sum, Total(t.squares) + t.one_squares};
}

namespace {

// PoolLevelsAvx2 for kPoolRows rows of cells a pool (pool_rows when 0).
template <int kPoolRows>
GridSums PoolLevelsOf(const Cell *g, int32_t columns, int32_t rows_of_pool, int32_t pooled_columns, int32_t pooled_rows,
                      int32_t shift, Level *out) {
    const int32_t pool_rows = kPoolRows > 0 ? kPoolRows : rows_of_pool;
    // Pools of 4 cells a row, as the baseline: eight a step (two to a
    // vector of cells), then four, then one at a time.
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i low = _mm256_set1_epi64x(0xffffffff), order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i sum = _mm256_setzero_si256(), squares = sum;
    GridSums t;
    const auto add = [&](__m256i levels) {
        const __m256i even = _mm256_and_si256(levels, low), odd = _mm256_srli_epi64(levels, 32);
        sum = _mm256_add_epi64(sum, _mm256_add_epi64(even, odd));
        squares = _mm256_add_epi64(squares, _mm256_add_epi64(_mm256_mul_epu32(even, even), _mm256_mul_epu32(odd, odd)));
    };
    for (int32_t r = 0; r < pooled_rows; ++r) {
        const Cell *top = g + static_cast<std::ptrdiff_t>(pool_rows) * r * columns;
        Level *row = out + static_cast<std::ptrdiff_t>(r) * pooled_columns;
        int32_t x = 0;
        for (; x + 8 <= pooled_columns; x += 8) {
            __m256i v[4];
            for (int32_t p = 0; p < 4; ++p) {
                const Cell *at = top + 4 * x + 8 * p;
                v[p] = Load8(at);
                for (int32_t i = 1; i < pool_rows; ++i)
                    v[p] = _mm256_add_epi32(v[p], Load8(at + static_cast<std::ptrdiff_t>(i) * columns));
            }
            // Pools 0 2 4 6 in the low half, 1 3 5 7 in the high, put in order.
            const __m256i pools = _mm256_hadd_epi32(_mm256_hadd_epi32(v[0], v[1]), _mm256_hadd_epi32(v[2], v[3]));
            const __m256i levels = _mm256_srl_epi32(_mm256_permutevar8x32_epi32(pools, order), count);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + x),
                             _mm_packs_epi32(_mm256_castsi256_si128(levels), _mm256_extracti128_si256(levels, 1)));
            add(levels);
        }
        if (x + 4 <= pooled_columns) {
            __m128i v[4];
            for (int32_t p = 0; p < 4; ++p) {
                const Cell *at = top + 4 * (x + p);
                v[p] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
                for (int32_t i = 1; i < pool_rows; ++i) {
                    const Cell *below = at + static_cast<std::ptrdiff_t>(i) * columns;
                    v[p] = _mm_add_epi32(v[p], _mm_loadu_si128(reinterpret_cast<const __m128i *>(below)));
                }
            }
            const __m128i pools = _mm_hadd_epi32(_mm_hadd_epi32(v[0], v[1]), _mm_hadd_epi32(v[2], v[3]));
            const __m128i levels = _mm_srl_epi32(pools, count);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(row + x), _mm_packs_epi32(levels, levels));
            add(_mm256_zextsi128_si256(levels));
            x += 4;
        }
        for (; x < pooled_columns; ++x) {
            Cell s = 0;
            for (int32_t i = 0; i < pool_rows; ++i)
                for (int32_t j = 0; j < 4; ++j) s += top[static_cast<std::ptrdiff_t>(i) * columns + 4 * x + j];
            const auto v = static_cast<Level>(s >> shift);
            row[x] = v;
            t.sum += static_cast<uint64_t>(v);
            t.squares += static_cast<uint64_t>(v) * static_cast<uint64_t>(v);
        }
    }
    t.sum += Total(sum);
    t.squares += Total(squares);
    return t;
}

}  // namespace

GridSums PoolLevelsAvx2(const Cell *g, int32_t columns, int32_t pool_rows, int32_t pooled_columns, int32_t pooled_rows,
                        int32_t shift, Level *out) {
    switch (pool_rows) {
        case 3: return PoolLevelsOf<3>(g, columns, pool_rows, pooled_columns, pooled_rows, shift, out);
        case 4: return PoolLevelsOf<4>(g, columns, pool_rows, pooled_columns, pooled_rows, shift, out);
        default: return PoolLevelsOf<0>(g, columns, pool_rows, pooled_columns, pooled_rows, shift, out);
    }
}

void LevelProducts2Avx2(const Level *a, const Level *b0, const Level *b1, int32_t n, uint64_t out[2]) {
    // As the baseline, 16 levels a step: pmaddwd's 32-bit lanes take 256
    // steps of at most 2 * kLevelMax^2 before they are widened.
    constexpr int32_t kSteps = 256;
    const __m256i zero = _mm256_setzero_si256();
    const auto load = [](const Level *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); };
    const auto widen = [&](__m256i acc) {
        return _mm256_add_epi64(_mm256_unpacklo_epi32(acc, zero), _mm256_unpackhi_epi32(acc, zero));
    };
    __m256i wide0 = zero, wide1 = zero;
    for (int32_t i = 0; i < n;) {
        const int32_t end = std::min(n, i + kSteps * 16);
        __m256i acc0 = zero, acc1 = zero;
        for (; i + 32 <= end; i += 32) {
            const __m256i x = load(a + i), y = load(a + i + 16);
            acc0 = _mm256_add_epi32(acc0, _mm256_add_epi32(_mm256_madd_epi16(x, load(b0 + i)),
                                                           _mm256_madd_epi16(y, load(b0 + i + 16))));
            acc1 = _mm256_add_epi32(acc1, _mm256_add_epi32(_mm256_madd_epi16(x, load(b1 + i)),
                                                           _mm256_madd_epi16(y, load(b1 + i + 16))));
        }
        if (i + 16 <= end) {
            const __m256i x = load(a + i);
            acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(x, load(b0 + i)));
            acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(x, load(b1 + i)));
            i += 16;
        }
        if (i < end) {  // the last 8 (n is a multiple of 8)
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
            const auto load8 = [](const Level *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
            acc0 = _mm256_add_epi32(acc0, _mm256_zextsi128_si256(_mm_madd_epi16(x, load8(b0 + i))));
            acc1 = _mm256_add_epi32(acc1, _mm256_zextsi128_si256(_mm_madd_epi16(x, load8(b1 + i))));
            i += 8;
        }
        wide0 = _mm256_add_epi64(wide0, widen(acc0));
        wide1 = _mm256_add_epi64(wide1, widen(acc1));
    }
    out[0] = Total(wide0);
    out[1] = Total(wide1);
}

uint64_t ProfileDistanceAvx2(const ProfilePoint *a, const ProfilePoint *b) {
    static_assert(kProfilePoints % 16 == 0, "sixteen points a vector");
    // As the baseline: |a - b| from two saturating differences, pairs of
    // them added into 32-bit lanes by pmaddwd; lane k + 4 holds the points
    // of the baseline's lane k eight points on, so the halves added give
    // its lanes exactly.
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i acc = _mm256_setzero_si256();
    for (int32_t q = 0; q < kProfilePoints; q += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + q));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + q));
        const __m256i d = _mm256_or_si256(_mm256_subs_epu16(x, y), _mm256_subs_epu16(y, x));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(d, ones));
    }
    const __m128i lanes = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(lanes))) +
           static_cast<uint32_t>(_mm_extract_epi32(lanes, 1)) + static_cast<uint32_t>(_mm_extract_epi32(lanes, 2)) +
           static_cast<uint32_t>(_mm_extract_epi32(lanes, 3));
}

PairSums PairAvx2(const Cell *a, const Cell *b, int32_t n) { return Sums8<true, true>(a, b, n); }
uint64_t ProductsAvx2(const Cell *a, const Cell *b, int32_t n) { return Sums8<true, false>(a, b, n).products; }
uint64_t AbsDiffAvx2(const Cell *a, const Cell *b, int32_t n) { return Sums8<false, true>(a, b, n).abs_diff; }

void Products3Avx2(const Cell *a, const Cell *b, const Cell *c, int32_t n, uint64_t out[3]) {
    // Each grid loaded once for its two pairs; integer sums, the same in
    // any order.
    __m256i ab = _mm256_setzero_si256(), ac = ab, bc = ab;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i x = Load8(a + i), y = Load8(b + i), z = Load8(c + i);
        ab = _mm256_add_epi64(ab, Products8(x, y));
        ac = _mm256_add_epi64(ac, Products8(x, z));
        bc = _mm256_add_epi64(bc, Products8(y, z));
    }
    out[0] = Total(ab);
    out[1] = Total(ac);
    out[2] = Total(bc);
    for (; i < n; ++i) {
        out[0] += static_cast<uint64_t>(a[i]) * b[i];
        out[1] += static_cast<uint64_t>(a[i]) * c[i];
        out[2] += static_cast<uint64_t>(b[i]) * c[i];
    }
}

uint64_t RowProductsAvx2(const Cell *a, const Cell *b, int32_t n, int32_t rows, int32_t stride) {
    // A run's last cells, fewer than 8, through a mask: the lanes past the
    // run load as 0 and add nothing (nor is memory past it read).
    alignas(32) static const int32_t kMask[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    const __m256i tail = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kMask + 8 - n % 8));
    const int32_t whole = n - n % 8;
    __m256i products = _mm256_setzero_si256();
    for (int32_t y = 0; y < rows; ++y) {
        const Cell *ra = a + static_cast<std::ptrdiff_t>(y) * stride, *rb = b + static_cast<std::ptrdiff_t>(y) * stride;
        for (int32_t i = 0; i < whole; i += 8)
            products = _mm256_add_epi64(products, Products8(Load8(ra + i), Load8(rb + i)));
        if (whole < n) {
            const __m256i x = _mm256_maskload_epi32(reinterpret_cast<const int *>(ra + whole), tail);
            const __m256i z = _mm256_maskload_epi32(reinterpret_cast<const int *>(rb + whole), tail);
            products = _mm256_add_epi64(products, Products8(x, z));
        }
    }
    return Total(products);
}

}  // namespace scd::analysis
