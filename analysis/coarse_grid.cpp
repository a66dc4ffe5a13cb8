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

template <int kGroups>
void AddGroups(const uint64_t *groups, int32_t columns, Cell *sums) {
    for (int32_t c = 0; c < columns; ++c) {
        uint64_t s = 0;
        for (int g = 0; g < kGroups; ++g) s += groups[c * kGroups + g];
        sums[c] = static_cast<Cell>(s);
    }
}

// Adds the sums of the `columns` cells of `cell_width` samples of the rows
// of one band to `sums`. With cells of whole multiples of 8 samples, psadbw
// sums 16 samples of each row at a time into two 8-sample groups, and the
// groups are added up per cell; integer sums, so both paths agree exactly.
void AddBand(const uint8_t *const rows[], int32_t count, int32_t cell_width, int32_t columns,
             uint64_t *groups, Cell *sums) {
    if (cell_width % 8 == 0) {
        const __m128i zero = _mm_setzero_si128();
        const int32_t bytes = cell_width * columns;
        int32_t x = 0;
        for (; x + 16 <= bytes; x += 16) {
            __m128i acc = _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[0] + x)), zero);
            if (count > 1)
                acc = _mm_add_epi64(
                    acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[1] + x)), zero));
            // psadbw leaves each 8-sample sum in a 64-bit lane: both go out at once.
            _mm_storeu_si128(reinterpret_cast<__m128i *>(groups + x / 8), acc);
        }
        if (x < bytes) {  // one group of 8 left
            __m128i acc = _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(rows[0] + x)), zero);
            if (count > 1)
                acc = _mm_add_epi64(
                    acc, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(rows[1] + x)), zero));
            groups[x / 8] = static_cast<uint64_t>(_mm_cvtsi128_si64(acc));
        }
        // Fixed group counts for the common cell widths let the compiler
        // unroll the sums.
        switch (cell_width / 8) {
            case 1: AddGroups<1>(groups, columns, sums); return;
            case 2: AddGroups<2>(groups, columns, sums); return;
            case 3: AddGroups<3>(groups, columns, sums); return;
            case 4: AddGroups<4>(groups, columns, sums); return;
            default: break;
        }
        const int32_t per_cell = cell_width / 8;
        for (int32_t c = 0; c < columns; ++c) {
            uint64_t s = 0;
            for (int32_t g = 0; g < per_cell; ++g) s += groups[c * per_cell + g];
            sums[c] = static_cast<Cell>(s);
        }
        return;
    }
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

GridSums SampleGrid(const GridLayout &l, const uint8_t *plane, int32_t stride, Cell *cells,
                    std::vector<uint64_t> *scratch) {
    scratch->resize(static_cast<std::size_t>(l.columns) * l.cell_width / 8 + 1);
    for (int32_t r = 0; r < l.rows; ++r) {
        const uint8_t *rows[2];
        for (int32_t i = 0; i < l.sampled_rows; ++i)
            rows[i] = plane + (static_cast<int64_t>(r) * l.cell_height + l.row_offset[i]) * stride;
        AddBand(rows, l.sampled_rows, l.cell_width, l.columns, scratch->data(),
                cells + static_cast<std::ptrdiff_t>(r) * l.columns);
    }
    return Sums(cells, l.cells());
}

GridSums Sums(const Cell *g, int32_t n) {
    GridSums s;
    for (int32_t i = 0; i < n; ++i) {
        s.sum += g[i];
        s.squares += static_cast<uint64_t>(g[i]) * g[i];
    }
    return s;
}

PairSums Pair(const Cell *a, const Cell *b, int32_t n) {
    PairSums s;
    for (int32_t i = 0; i < n; ++i) {
        s.products += static_cast<uint64_t>(a[i]) * b[i];
        s.abs_diff += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    }
    return s;
}

uint64_t Products(const Cell *a, const Cell *b, int32_t n) {
    uint64_t s = 0;
    for (int32_t i = 0; i < n; ++i) s += static_cast<uint64_t>(a[i]) * b[i];
    return s;
}

double CenteredProduct(uint64_t products, uint64_t sum_a, uint64_t sum_b, int32_t n) {
    const __int128 v = static_cast<__int128>(n) * products -
                       static_cast<__int128>(sum_a) * static_cast<__int128>(sum_b);
    return static_cast<double>(v);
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
    histogram->assign(kLevels, 0);
    uint32_t *h = histogram->data();
    for (int32_t i = 0; i < n; ++i) ++h[levels[g[i]]];
    int64_t level = 0, below = h[0];  // cells at or below `level`
    for (int32_t q = 0; q < kProfilePoints; ++q) {
        const int64_t rank = (2 * static_cast<int64_t>(q) + 1) * n / (2 * kProfilePoints);
        while (below <= rank && level + 1 < kLevels) below += h[++level];
        profile[q] = static_cast<ProfilePoint>(n > 0 ? level : 0);
    }
}

uint64_t ProfileDistance(const ProfilePoint *a, const ProfilePoint *b) {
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
