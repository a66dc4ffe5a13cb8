#include "coarse_grid.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

namespace scd::analysis {

namespace {

constexpr int32_t kTargetColumns = 64;
constexpr int32_t kTargetRows = 36;
// Cells at least this wide are sampled from one row of their band.
constexpr int32_t kWideCell = 16;

// psadbw of 16 (or 8) samples at x of each row of a band, added: two
// 8-sample sums in the 64-bit lanes (the second 0 for 8 samples).
template <int kRows>
__m128i Sad16(const uint8_t *const rows[], int32_t x) {
    const __m128i zero = _mm_setzero_si128();
    __m128i s = _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[0] + x)), zero);
    if (kRows > 1)
        s = _mm_add_epi64(s, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[1] + x)), zero));
    return s;
}
template <int kRows>
__m128i Sad8(const uint8_t *const rows[], int32_t x) {
    const __m128i zero = _mm_setzero_si128();
    __m128i s = _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(rows[0] + x)), zero);
    if (kRows > 1)
        s = _mm_add_epi64(s, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(rows[1] + x)), zero));
    return s;
}

// The sums of a cell of kGroups * 8 samples at x, spread over two 64-bit
// lanes (their total is the cell's sum).
template <int kRows, int kGroups>
__m128i CellHalves(const uint8_t *const rows[], int32_t x, int32_t groups) {
    const int32_t g = kGroups > 0 ? kGroups : groups;
    __m128i s = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 2 <= g; i += 2) s = _mm_add_epi64(s, Sad16<kRows>(rows, x + 8 * i));
    if (i < g) s = _mm_add_epi64(s, Sad8<kRows>(rows, x + 8 * i));
    return s;
}

// Running sums of the cells, in 64-bit lanes: integers, so the order in
// which cells are added does not matter.
struct Totals {
    __m128i sum = _mm_setzero_si128();
    __m128i squares = _mm_setzero_si128();
    uint64_t one_sum = 0, one_squares = 0;  // of cells taken one at a time
};

// Two cells, one in the low 32 bits of each 64-bit lane, stored and counted.
inline void TakePair(__m128i p, Cell *out, Totals *t) {
    t->sum = _mm_add_epi64(t->sum, p);
    t->squares = _mm_add_epi64(t->squares, _mm_mul_epu32(p, p));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi32(p, _MM_SHUFFLE(3, 1, 2, 0)));
}
inline void TakeOne(__m128i halves, Cell *out, Totals *t) {
    const auto c = static_cast<Cell>(_mm_cvtsi128_si64(_mm_add_epi64(halves, _mm_unpackhi_epi64(halves, halves))));
    *out = c;
    t->one_sum += c;
    t->one_squares += static_cast<uint64_t>(c) * c;
}

// The cells of one band whose width is a whole number of 8-sample groups
// (kGroups of them, or `groups` when kGroups is 0), two at a time: psadbw
// sums each group, and the groups are added in registers.
template <int kRows, int kGroups>
void AddBand(const uint8_t *const rows[], int32_t groups, int32_t columns, Cell *cells, Totals *t) {
    const int32_t width = 8 * (kGroups > 0 ? kGroups : groups);
    int32_t c = 0;
    for (; c + 2 <= columns; c += 2) {
        const int32_t x = c * width;
        __m128i pair;
        if (kGroups == 1) {
            pair = Sad16<kRows>(rows, x);  // one cell a lane already
        } else if (kGroups == 3) {
            // Groups 0 1 | 2 3 | 4 5: cells 0+1+2 and 3+4+5.
            const __m128i v0 = Sad16<kRows>(rows, x), v1 = Sad16<kRows>(rows, x + 16), v2 = Sad16<kRows>(rows, x + 32);
            pair = _mm_add_epi64(_mm_add_epi64(_mm_unpacklo_epi64(v0, v2), _mm_unpackhi_epi64(v0, v2)), v1);
        } else {
            const __m128i a = CellHalves<kRows, kGroups>(rows, x, groups);
            const __m128i b = CellHalves<kRows, kGroups>(rows, x + width, groups);
            pair = _mm_add_epi64(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
        }
        TakePair(pair, cells + c, t);
    }
    if (c < columns) TakeOne(CellHalves<kRows, kGroups>(rows, c * width, groups), cells + c, t);
}

template <int kRows>
void AddBandOf(const uint8_t *const rows[], int32_t groups, int32_t columns, Cell *cells, Totals *t) {
    // Fixed group counts for the common cell widths (8 to 32 samples) let
    // the compiler unroll the sums.
    switch (groups) {
        case 1: AddBand<kRows, 1>(rows, groups, columns, cells, t); return;
        case 2: AddBand<kRows, 2>(rows, groups, columns, cells, t); return;
        case 3: AddBand<kRows, 3>(rows, groups, columns, cells, t); return;
        case 4: AddBand<kRows, 4>(rows, groups, columns, cells, t); return;
        default: AddBand<kRows, 0>(rows, groups, columns, cells, t); return;
    }
}

// Cells narrower than 8 samples (frames under 512 wide), sample by sample.
void AddNarrowBand(const uint8_t *const rows[], int32_t count, int32_t cell_width, int32_t columns, Cell *sums) {
    for (int32_t c = 0; c < columns; ++c) {
        Cell s = 0;
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t *p = rows[i] + static_cast<std::ptrdiff_t>(c) * cell_width;
            for (int32_t x = 0; x < cell_width; ++x) s += p[x];
        }
        sums[c] = s;
    }
}

}  // namespace

GridLayout GridLayout::For(int32_t width, int32_t height) {
    GridLayout l;
    l.width = width;
    l.height = height;
    if (width <= 0 || height <= 0) return l;
    l.cell_width = std::max(1, width / kTargetColumns);
    if (l.cell_width >= 8) l.cell_width -= l.cell_width % 8;
    l.cell_height = std::max(1, height / kTargetRows);
    l.columns = width / l.cell_width;
    l.rows = height / l.cell_height;
    // Enough samples per cell to average noise away; the rows read are
    // most of the cost.
    l.sampled_rows = l.cell_height >= 2 && l.cell_width < kWideCell ? 2 : 1;
    if (l.sampled_rows == 1) {
        l.row_offset[0] = l.cell_height / 2;
    } else {
        l.row_offset[0] = l.cell_height / 4;
        l.row_offset[1] = l.cell_height - 1 - l.cell_height / 4;
    }
    return l;
}

bool GridKernelAvailable(GridKernel kernel) {
    // The CPU's AVX2, and the OS saving its registers, checked once (the
    // init, for a call before the runtime's own constructor has run).
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return kernel != GridKernel::kAvx2 || avx2;
}

GridSums SampleGrid(const GridLayout &l, const uint8_t *plane, int32_t stride, Cell *cells, GridKernel kernel) {
    const bool grouped = l.cell_width % 8 == 0;
    if (grouped && kernel != GridKernel::kBaseline && GridKernelAvailable(GridKernel::kAvx2))
        return SampleGridAvx2(l, plane, stride, cells);
    Totals t;
    for (int32_t r = 0; r < l.rows; ++r) {
        const uint8_t *rows[2];
        for (int32_t i = 0; i < l.sampled_rows; ++i)
            rows[i] = plane + (static_cast<int64_t>(r) * l.cell_height + l.row_offset[i]) * stride;
        Cell *band = cells + static_cast<std::ptrdiff_t>(r) * l.columns;
        if (!grouped)
            AddNarrowBand(rows, l.sampled_rows, l.cell_width, l.columns, band);
        else if (l.sampled_rows > 1)
            AddBandOf<2>(rows, l.cell_width / 8, l.columns, band, &t);
        else
            AddBandOf<1>(rows, l.cell_width / 8, l.columns, band, &t);
    }
    if (!grouped) return Sums(cells, l.cells());
    alignas(16) uint64_t sum[2], squares[2];
    _mm_store_si128(reinterpret_cast<__m128i *>(sum), t.sum);
    _mm_store_si128(reinterpret_cast<__m128i *>(squares), t.squares);
    return GridSums{sum[0] + sum[1] + t.one_sum, squares[0] + squares[1] + t.one_squares};
}

GridSums Sums(const Cell *g, int32_t n) {
    GridSums s;
    for (int32_t i = 0; i < n; ++i) {
        s.sum += g[i];
        s.squares += static_cast<uint64_t>(g[i]) * g[i];
    }
    return s;
}

// Short runs (the shifted rows' products) stay in the baseline loop: the
// check and the call would cost more than the vectors save.
constexpr int32_t kVectorRun = 16;

PairSums Pair(const Cell *a, const Cell *b, int32_t n, GridKernel kernel) {
    if (n >= kVectorRun && kernel != GridKernel::kBaseline && GridKernelAvailable(GridKernel::kAvx2))
        return PairAvx2(a, b, n);
    PairSums s;
    for (int32_t i = 0; i < n; ++i) {
        s.products += static_cast<uint64_t>(a[i]) * b[i];
        s.abs_diff += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    }
    return s;
}

uint64_t Products(const Cell *a, const Cell *b, int32_t n, GridKernel kernel) {
    if (n >= kVectorRun && kernel != GridKernel::kBaseline && GridKernelAvailable(GridKernel::kAvx2))
        return ProductsAvx2(a, b, n);
    uint64_t s = 0;
    for (int32_t i = 0; i < n; ++i) s += static_cast<uint64_t>(a[i]) * b[i];
    return s;
}

void Products3(const Cell *a, const Cell *b, const Cell *c, int32_t n, uint64_t out[3], GridKernel kernel) {
    if (n >= kVectorRun && kernel != GridKernel::kBaseline && GridKernelAvailable(GridKernel::kAvx2))
        return Products3Avx2(a, b, c, n, out);
    out[0] = Products(a, b, n, kernel);
    out[1] = Products(a, c, n, kernel);
    out[2] = Products(b, c, n, kernel);
}

uint64_t RowProducts(const Cell *a, const Cell *b, int32_t n, int32_t rows, int32_t stride, GridKernel kernel) {
    // Runs that follow on in memory are one run.
    if (n == stride) return Products(a, b, n * rows, kernel);
    if (n >= 8 && kernel != GridKernel::kBaseline && GridKernelAvailable(GridKernel::kAvx2))
        return RowProductsAvx2(a, b, n, rows, stride);
    uint64_t s = 0;
    for (int32_t y = 0; y < rows; ++y) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * stride;
        s += Products(a + at, b + at, n, kernel);
    }
    return s;
}

uint64_t AbsDiff(const Cell *a, const Cell *b, int32_t n, GridKernel kernel) {
    if (n >= kVectorRun && kernel != GridKernel::kBaseline && GridKernelAvailable(GridKernel::kAvx2))
        return AbsDiffAvx2(a, b, n);
    uint64_t s = 0;
    for (int32_t i = 0; i < n; ++i) s += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    return s;
}

double CenteredProduct(uint64_t products, uint64_t sum_a, uint64_t sum_b, int32_t n) {
    const __int128 v = static_cast<__int128>(n) * products -
                       static_cast<__int128>(sum_a) * static_cast<__int128>(sum_b);
    return static_cast<double>(v);
}

namespace {

// Four pooled sums from the column sums of four pools (a, b, c, d: four
// cells' columns each): a transposed add.
inline __m128i AddAcross(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

Level PoolOne(const Cell *top, int32_t columns, int32_t pool_columns, int32_t pool_rows, int32_t shift) {
    Cell s = 0;
    for (int32_t i = 0; i < pool_rows; ++i)
        for (int32_t j = 0; j < pool_columns; ++j) s += top[static_cast<std::ptrdiff_t>(i) * columns + j];
    return static_cast<Level>(s >> shift);
}

// The pools four cells wide of one row of pools, four pools a step, for
// kPoolRows rows of cells (or pool_rows when 0); returns how many were done.
template <int kPoolRows>
int32_t PoolRowBy4(const Cell *top, int32_t columns, int32_t pool_rows, int32_t pooled_columns, __m128i count,
                   Level *row, __m128i *sum, __m128i *squares) {
    const int32_t rows = kPoolRows > 0 ? kPoolRows : pool_rows;
    const __m128i low = _mm_set_epi32(0, -1, 0, -1);
    int32_t x = 0;
    for (; x + 4 <= pooled_columns; x += 4) {
        __m128i pools[4];
        for (int32_t p = 0; p < 4; ++p) {
            const Cell *at = top + 4 * (x + p);
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            for (int32_t i = 1; i < rows; ++i) {
                const Cell *below = at + static_cast<std::ptrdiff_t>(i) * columns;
                v = _mm_add_epi32(v, _mm_loadu_si128(reinterpret_cast<const __m128i *>(below)));
            }
            pools[p] = v;
        }
        const __m128i levels = _mm_srl_epi32(AddAcross(pools[0], pools[1], pools[2], pools[3]), count);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(row + x), _mm_packs_epi32(levels, levels));
        const __m128i even = _mm_and_si128(levels, low), odd = _mm_srli_epi64(levels, 32);
        *sum = _mm_add_epi64(*sum, _mm_add_epi64(even, odd));
        *squares = _mm_add_epi64(*squares, _mm_add_epi64(_mm_mul_epu32(even, even), _mm_mul_epu32(odd, odd)));
    }
    return x;
}

}  // namespace

void PoolPairs(const Cell *g, int32_t columns, int32_t pooled_columns, int32_t pooled_rows, Cell *out) {
    for (int32_t y = 0; y < pooled_rows; ++y) {
        const Cell *top = g + static_cast<std::ptrdiff_t>(2 * y) * columns, *below = top + columns;
        Cell *row = out + static_cast<std::ptrdiff_t>(y) * pooled_columns;
        int32_t x = 0;
        // Four pools a step: the two rows added, then each even cell to the
        // odd one beside it (a shuffle of the lanes, as floats move them).
        for (; x + 4 <= pooled_columns; x += 4) {
            const auto load = [](const Cell *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
            const __m128i v0 = _mm_add_epi32(load(top + 2 * x), load(below + 2 * x));
            const __m128i v1 = _mm_add_epi32(load(top + 2 * x + 4), load(below + 2 * x + 4));
            const __m128 f0 = _mm_castsi128_ps(v0), f1 = _mm_castsi128_ps(v1);
            const __m128i even = _mm_castps_si128(_mm_shuffle_ps(f0, f1, _MM_SHUFFLE(2, 0, 2, 0)));
            const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(f0, f1, _MM_SHUFFLE(3, 1, 3, 1)));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + x), _mm_add_epi32(even, odd));
        }
        for (; x < pooled_columns; ++x) row[x] = top[2 * x] + top[2 * x + 1] + below[2 * x] + below[2 * x + 1];
    }
}

GridSums PoolLevels(const Cell *g, int32_t columns, int32_t pool_columns, int32_t pool_rows, int32_t pooled_columns,
                    int32_t pooled_rows, int32_t shift, Level *out, GridKernel kernel) {
    if (pool_columns == 4 && kernel != GridKernel::kBaseline && GridKernelAvailable(GridKernel::kAvx2))
        return PoolLevelsAvx2(g, columns, pool_rows, pooled_columns, pooled_rows, shift, out);
    GridSums t;
    const __m128i count = _mm_cvtsi32_si128(shift);
    __m128i sum = _mm_setzero_si128(), squares = _mm_setzero_si128();
    for (int32_t r = 0; r < pooled_rows; ++r) {
        const Cell *top = g + static_cast<std::ptrdiff_t>(pool_rows) * r * columns;
        Level *row = out + static_cast<std::ptrdiff_t>(r) * pooled_columns;
        int32_t x = 0;
        // Pools four cells wide are one vector of cells a row.
        if (pool_columns == 4) {
            switch (pool_rows) {
                case 3: x = PoolRowBy4<3>(top, columns, pool_rows, pooled_columns, count, row, &sum, &squares); break;
                case 4: x = PoolRowBy4<4>(top, columns, pool_rows, pooled_columns, count, row, &sum, &squares); break;
                default: x = PoolRowBy4<0>(top, columns, pool_rows, pooled_columns, count, row, &sum, &squares); break;
            }
        }
        for (; x < pooled_columns; ++x) {
            const Level v =
                PoolOne(top + static_cast<std::ptrdiff_t>(pool_columns) * x, columns, pool_columns, pool_rows, shift);
            row[x] = v;
            t.sum += static_cast<uint64_t>(v);
            t.squares += static_cast<uint64_t>(v) * static_cast<uint64_t>(v);
        }
    }
    alignas(16) uint64_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), sum);
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes + 2), squares);
    t.sum += lanes[0] + lanes[1];
    t.squares += lanes[2] + lanes[3];
    return t;
}

std::vector<ProfilePoint> ProfileLevels(int32_t cell_samples) {
    const int64_t samples = std::max(cell_samples, 1);
    std::vector<ProfilePoint> levels(static_cast<std::size_t>(255 * samples + 1));
    for (int64_t sum = 0; sum <= 255 * samples; ++sum)
        levels[static_cast<std::size_t>(sum)] = static_cast<ProfilePoint>(sum * kProfileScale / samples);
    return levels;
}

void SampleProfile(const Cell *g, int32_t n, const ProfilePoint *levels, ProfilePoint *profile,
                   std::vector<uint32_t> *histogram) {
    // Cell means counted, then read off at the ranks of the quantiles: no
    // sort, exact integers.
    constexpr int64_t kLevels = 255 * kProfileScale + 1;
    if (n <= 0) {
        std::fill(profile, profile + kProfilePoints, ProfilePoint{0});
        return;
    }
    histogram->assign(kLevels, 0);
    uint32_t *h = histogram->data();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        ++h[levels[g[i]]];
        ++h[levels[g[i + 1]]];
        ++h[levels[g[i + 2]]];
        ++h[levels[g[i + 3]]];
        ++h[levels[g[i + 4]]];
        ++h[levels[g[i + 5]]];
        ++h[levels[g[i + 6]]];
        ++h[levels[g[i + 7]]];
    }
    for (; i < n; ++i) ++h[levels[g[i]]];
    // Every rank is below n, the count at the highest level: the walk stops
    // there without a bound of its own.
    uint64_t level = 0, below = h[0];  // cells at or below `level`
    for (uint64_t q = 0; q < kProfilePoints; ++q) {
        const uint64_t rank = (2 * q + 1) * static_cast<uint64_t>(n) / (2 * kProfilePoints);
        while (below <= rank) below += h[++level];
        profile[q] = static_cast<ProfilePoint>(level);
    }
}

ProfileSums SumProfile(const ProfilePoint *p) {
    // Points up to 1,020: pairs of squares fit 32-bit lanes 32 times over.
    const __m128i ones = _mm_set1_epi16(1);
    __m128i sum = _mm_setzero_si128(), squares = _mm_setzero_si128();
    for (int32_t q = 0; q < kProfilePoints; q += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + q));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(x, ones));
        squares = _mm_add_epi32(squares, _mm_madd_epi16(x, x));
    }
    alignas(16) uint32_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), sum);
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes + 4), squares);
    return ProfileSums{uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3],
                       uint64_t{lanes[4]} + lanes[5] + lanes[6] + lanes[7]};
}

uint64_t ProfileDistance(const ProfilePoint *a, const ProfilePoint *b, GridKernel kernel) {
    if (kernel != GridKernel::kBaseline && GridKernelAvailable(GridKernel::kAvx2)) return ProfileDistanceAvx2(a, b);
    static_assert(kProfilePoints % 8 == 0, "eight points a vector");
    // |a - b| of 16-bit points from two saturating differences; pairs of
    // them summed into 32-bit lanes, which cannot overflow at 1020 a point.
    const __m128i ones = _mm_set1_epi16(1);
    __m128i acc = _mm_setzero_si128();
    for (int32_t q = 0; q < kProfilePoints; q += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + q));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + q));
        const __m128i d = _mm_or_si128(_mm_subs_epu16(x, y), _mm_subs_epu16(y, x));
        acc = _mm_add_epi32(acc, _mm_madd_epi16(d, ones));
    }
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), acc);
    return static_cast<uint64_t>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
}

}  // namespace scd::analysis
