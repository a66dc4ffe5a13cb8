#include "coarse_grid.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace scd::analysis {

namespace {

constexpr int32_t kTargetColumns = 96;
constexpr int32_t kTargetRows = 54;

// Adds the sums of the first `columns` cells of `cell_width` samples of one
// row to `sums`. SSE2's psadbw sums 8 samples at a time when the cells are
// whole multiples of 8; integer sums, so both paths agree exactly.
void AddRow(const uint8_t *row, int32_t cell_width, int32_t columns, uint32_t *sums) {
    if (cell_width % 8 == 0) {
        const __m128i zero = _mm_setzero_si128();
        const int32_t groups = cell_width / 8;
        for (int32_t c = 0; c < columns; ++c) {
            const uint8_t *p = row + static_cast<std::ptrdiff_t>(c) * cell_width;
            __m128i acc = zero;
            for (int32_t g = 0; g < groups; ++g) {
                const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 8 * g));
                acc = _mm_add_epi64(acc, _mm_sad_epu8(v, zero));
            }
            sums[c] += static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
        }
        return;
    }
    for (int32_t c = 0; c < columns; ++c) {
        const uint8_t *p = row + static_cast<std::ptrdiff_t>(c) * cell_width;
        uint32_t s = 0;
        for (int32_t x = 0; x < cell_width; ++x) s += p[x];
        sums[c] += s;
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
    l.sampled_rows = l.cell_height >= 2 ? 2 : 1;
    l.row_offset[0] = l.cell_height / 4;
    l.row_offset[1] = l.cell_height - 1 - l.cell_height / 4;
    return l;
}

void SampleGrid(const GridLayout &l, const uint8_t *plane, int32_t stride, float *cells) {
    std::vector<uint32_t> sums(static_cast<std::size_t>(l.columns));
    const float scale = 1.0f / static_cast<float>(l.cell_width * l.sampled_rows);
    for (int32_t r = 0; r < l.rows; ++r) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int32_t i = 0; i < l.sampled_rows; ++i) {
            const int64_t y = static_cast<int64_t>(r) * l.cell_height + l.row_offset[i];
            AddRow(plane + y * stride, l.cell_width, l.columns, sums.data());
        }
        float *out = cells + static_cast<std::ptrdiff_t>(r) * l.columns;
        for (int32_t c = 0; c < l.columns; ++c) out[c] = static_cast<float>(sums[c]) * scale;
    }
}

GridMoments Moments(const float *g, int32_t n) {
    GridMoments m;
    if (n <= 0) return m;
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += g[i];
    m.mean = sum / n;
    double sq = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double d = g[i] - m.mean;
        sq += d * d;
    }
    m.deviation = std::sqrt(sq / n);
    return m;
}

double MeanAbsDiff(const float *a, const float *b, int32_t n) {
    if (n <= 0) return 0;
    double sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += std::fabs(static_cast<double>(a[i]) - b[i]);
    return sum / n;
}

namespace {

// Second moments about the means: sum of (a - mean a)(b - mean b) etc.
double CrossMoment(const float *a, const float *b, int32_t n, double ma, double mb) {
    double s = 0;
    for (int32_t i = 0; i < n; ++i) s += (a[i] - ma) * (b[i] - mb);
    return s;
}

double Mean(const float *a, int32_t n) {
    double s = 0;
    for (int32_t i = 0; i < n; ++i) s += a[i];
    return s / n;
}

// Below this cell variance (luma levels squared) a grid counts as flat.
constexpr double kFlatVariance = 1e-6;

}  // namespace

double Correlation(const float *a, const float *b, int32_t n) {
    if (n <= 1) return 0;
    const double ma = Mean(a, n), mb = Mean(b, n);
    const double aa = CrossMoment(a, a, n, ma, ma), bb = CrossMoment(b, b, n, mb, mb);
    if (aa <= kFlatVariance * n || bb <= kFlatVariance * n) return 0;
    return CrossMoment(a, b, n, ma, mb) / std::sqrt(aa * bb);
}

BlendFit FitBlend(const float *y, const float *a, const float *b, int32_t n) {
    BlendFit fit;
    if (n <= 2) return fit;
    const double my = Mean(y, n), ma = Mean(a, n), mb = Mean(b, n);
    const double aa = CrossMoment(a, a, n, ma, ma), bb = CrossMoment(b, b, n, mb, mb);
    const double ab = CrossMoment(a, b, n, ma, mb);
    const double ay = CrossMoment(a, y, n, ma, my), by = CrossMoment(b, y, n, mb, my);
    const double yy = CrossMoment(y, y, n, my, my);
    const double det = aa * bb - ab * ab;
    // Nearly collinear references (one is a brightness change of the other)
    // cannot be told apart by a fit.
    if (yy <= kFlatVariance * n || det <= 1e-6 * aa * bb) return fit;
    fit.wa = (ay * bb - by * ab) / det;
    fit.wb = (by * aa - ay * ab) / det;
    const double left = std::max(0.0, yy - fit.wa * ay - fit.wb * by);
    fit.residual = std::sqrt(left / yy);
    fit.valid = true;
    return fit;
}

}  // namespace scd::analysis
