// A coarse picture of a frame: the sum of each cell of a grid of about
// 64 x 36 cells, taken from one or two rows of each cell's band. It costs a read
// of a few percent of the plane, smooths sensor noise and small motion
// away, and keeps the layout that tells one shot from another. Sums and
// moments are integers, exact and in any order the compiler likes.
#ifndef SCD_ANALYSIS_COARSE_GRID_H
#define SCD_ANALYSIS_COARSE_GRID_H

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace scd::analysis {

using Cell = uint32_t;

struct GridLayout {
    int32_t width = 0, height = 0;
    int32_t cell_width = 0, cell_height = 0;
    int32_t columns = 0, rows = 0;
    // Rows sampled inside each band of cell_height rows (1 or 2 of them).
    int32_t sampled_rows = 0;
    int32_t row_offset[2] = {0, 0};

    static GridLayout For(int32_t width, int32_t height);
    int32_t cells() const { return columns * rows; }
    // Samples summed into one cell.
    int32_t cell_samples() const { return cell_width * sampled_rows; }
};

// Sum and sum of squares of one grid.
struct GridSums {
    uint64_t sum = 0;
    uint64_t squares = 0;
};
GridSums Sums(const Cell *g, int32_t n);

// The instruction sets the grid's sampling may use: every one gives the
// same cells and sums.
enum class GridKernel { kBaseline, kAvx2, kBest };
// Whether this CPU (and its OS) can run that kernel.
bool GridKernelAvailable(GridKernel kernel);

// Fills `cells` (layout.cells() values) with the cell sums of the plane and
// returns their sums, in one pass over the rows it reads. With a kernel
// this CPU cannot run, the baseline.
GridSums SampleGrid(const GridLayout &layout, const uint8_t *plane, int32_t stride, Cell *cells,
                    GridKernel kernel = GridKernel::kBest);
// The AVX2 kernel for cells of whole 8-sample groups (grid_avx2.cpp).
GridSums SampleGridAvx2(const GridLayout &layout, const uint8_t *plane, int32_t stride, Cell *cells);

// Sum of products and sum of absolute differences of two grids.
struct PairSums {
    uint64_t products = 0;
    uint64_t abs_diff = 0;
};
// Every kernel gives the same integers (sums wrap as uint64_t would); with
// one this CPU cannot run, the baseline.
PairSums Pair(const Cell *a, const Cell *b, int32_t n, GridKernel kernel = GridKernel::kBest);
uint64_t Products(const Cell *a, const Cell *b, int32_t n, GridKernel kernel = GridKernel::kBest);
// Pair's sum of absolute differences alone.
uint64_t AbsDiff(const Cell *a, const Cell *b, int32_t n, GridKernel kernel = GridKernel::kBest);
// The AVX2 kernels of the three (grid_avx2.cpp).
PairSums PairAvx2(const Cell *a, const Cell *b, int32_t n);
uint64_t ProductsAvx2(const Cell *a, const Cell *b, int32_t n);
// The products of three grids' pairs in one pass: out = {a.b, a.c, b.c},
// each the Products of that pair.
void Products3(const Cell *a, const Cell *b, const Cell *c, int32_t n, uint64_t out[3],
               GridKernel kernel = GridKernel::kBest);
void Products3Avx2(const Cell *a, const Cell *b, const Cell *c, int32_t n, uint64_t out[3]);
uint64_t AbsDiffAvx2(const Cell *a, const Cell *b, int32_t n);
// Products of `rows` runs of n cells, each run `stride` cells on from the
// one before in both grids: the runs' Products added (the same integer).
uint64_t RowProducts(const Cell *a, const Cell *b, int32_t n, int32_t rows, int32_t stride,
                     GridKernel kernel = GridKernel::kBest);
// Its AVX2 kernel (grid_avx2.cpp), for runs of at least 8 cells.
uint64_t RowProductsAvx2(const Cell *a, const Cell *b, int32_t n, int32_t rows, int32_t stride);

// The sums of each 2 x 2 cells of a grid of `columns` a row, for
// pooled_rows x pooled_columns of them, row by row from `out` (sums wrap
// as Cell would).
void PoolPairs(const Cell *g, int32_t columns, int32_t pooled_columns, int32_t pooled_rows, Cell *out);

// A coarser grid's pooled cell sums, scaled down to at most kLevelMax and
// laid out to a multiple of kLevelBlock values (zeros after the cells),
// whose products 16-bit multiplies sum exactly.
using Level = int16_t;
constexpr int32_t kLevelMax = 2040;
constexpr int32_t kLevelBlock = 8;
// Pools the cells of a grid of `columns` a row, pool_columns x pool_rows at a
// time, into pooled_columns x pooled_rows Levels, each pooled sum shifted
// right by `shift` (which must bring it to at most kLevelMax), row by row
// from `out`; returns the Levels' sum and sum of squares.
GridSums PoolLevels(const Cell *g, int32_t columns, int32_t pool_columns, int32_t pool_rows, int32_t pooled_columns,
                    int32_t pooled_rows, int32_t shift, Level *out,
                    GridKernel kernel = GridKernel::kBest);
// Its AVX2 kernel (grid_avx2.cpp) for pools 4 cells wide, the same levels
// and sums.
GridSums PoolLevelsAvx2(const Cell *g, int32_t columns, int32_t pool_rows, int32_t pooled_columns, int32_t pooled_rows,
                        int32_t shift, Level *out);

// Sum of products of two such grids of n values (n a multiple of kLevelBlock);
// inline, as it runs once for each recent frame.
inline uint64_t LevelProducts(const Level *a, const Level *b, int32_t n) {
    static_assert(kLevelBlock == 8, "eight levels a vector");
    // pmaddwd sums two products into each 32-bit lane: at most
    // 2 * kLevelMax^2 a step, so 256 steps fit before the lanes are widened.
    constexpr int32_t kSteps = 256;
    static_assert(static_cast<int64_t>(kSteps) * 2 * kLevelMax * kLevelMax < (int64_t{1} << 31), "lanes overflow");
    const __m128i zero = _mm_setzero_si128();
    __m128i wide = _mm_setzero_si128();
    for (int32_t i = 0; i < n;) {
        const int32_t end = std::min(n, i + kSteps * 8);
        __m128i acc = _mm_setzero_si128(), acc2 = _mm_setzero_si128();
        const auto step = [&](int32_t at) {
            return _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + at)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + at)));
        };
        for (; i + 32 <= end; i += 32) {
            acc = _mm_add_epi32(acc, _mm_add_epi32(step(i), step(i + 8)));
            acc2 = _mm_add_epi32(acc2, _mm_add_epi32(step(i + 16), step(i + 24)));
        }
        for (; i + 16 <= end; i += 16) {
            acc = _mm_add_epi32(acc, step(i));
            acc2 = _mm_add_epi32(acc2, step(i + 8));
        }
        if (i < end) {
            acc = _mm_add_epi32(acc, step(i));
            i += 8;
        }
        for (const __m128i part : {acc, acc2})
            wide = _mm_add_epi64(wide, _mm_add_epi64(_mm_unpacklo_epi32(part, zero), _mm_unpackhi_epi32(part, zero)));
    }
    alignas(16) uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), wide);
    return lanes[0] + lanes[1];
}

// Its AVX2 kernel (grid_avx2.cpp), the same sums.
void LevelProducts2Avx2(const Level *a, const Level *b0, const Level *b1, int32_t n, uint64_t out[2]);

// The products of `a` with two grids at once, reading `a` once.
inline void LevelProducts2(const Level *a, const Level *b0, const Level *b1, int32_t n, uint64_t out[2],
                           GridKernel kernel = GridKernel::kBest) {
    if (kernel != GridKernel::kBaseline && GridKernelAvailable(GridKernel::kAvx2))
        return LevelProducts2Avx2(a, b0, b1, n, out);
    constexpr int32_t kSteps = 256;  // as in LevelProducts
    const __m128i zero = _mm_setzero_si128();
    __m128i wide0 = _mm_setzero_si128(), wide1 = _mm_setzero_si128();
    for (int32_t i = 0; i < n;) {
        const int32_t end = std::min(n, i + kSteps * 8);
        __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
        const auto load = [](const Level *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); };
        for (; i + 16 <= end; i += 16) {
            const __m128i x = load(a + i), y = load(a + i + 8);
            acc0 = _mm_add_epi32(acc0, _mm_add_epi32(_mm_madd_epi16(x, load(b0 + i)), _mm_madd_epi16(y, load(b0 + i + 8))));
            acc1 = _mm_add_epi32(acc1, _mm_add_epi32(_mm_madd_epi16(x, load(b1 + i)), _mm_madd_epi16(y, load(b1 + i + 8))));
        }
        if (i < end) {
            const __m128i x = load(a + i);
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(x, load(b0 + i)));
            acc1 = _mm_add_epi32(acc1, _mm_madd_epi16(x, load(b1 + i)));
            i += 8;
        }
        wide0 = _mm_add_epi64(wide0, _mm_add_epi64(_mm_unpacklo_epi32(acc0, zero), _mm_unpackhi_epi32(acc0, zero)));
        wide1 = _mm_add_epi64(wide1, _mm_add_epi64(_mm_unpacklo_epi32(acc1, zero), _mm_unpackhi_epi32(acc1, zero)));
    }
    alignas(16) uint64_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), wide0);
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes + 2), wide1);
    out[0] = lanes[0] + lanes[1];
    out[1] = lanes[2] + lanes[3];
}

// n^2 times the covariance of two grids, from their sums.
double CenteredProduct(uint64_t products, uint64_t sum_a, uint64_t sum_b, int32_t n);

// The distribution of a grid's cell means as kProfilePoints evenly spaced
// quantiles, in quarter luma levels. Where in the picture a value lies does
// not count, so motion barely moves a profile while a change of shot does.
constexpr int32_t kProfilePoints = 256;
constexpr int32_t kProfileScale = 4;  // profile units per luma level
using ProfilePoint = uint16_t;
// The mean of a cell of `cell_samples` samples, in profile units, for every
// cell sum: a table made once per grid layout.
std::vector<ProfilePoint> ProfileLevels(int32_t cell_samples);
void SampleProfile(const Cell *g, int32_t n, const ProfilePoint *levels, ProfilePoint *profile,
                   std::vector<uint32_t> *histogram);
// The sum of a profile's points and of their squares (points up to
// kProfileScale * 255, as SampleProfile gives them).
struct ProfileSums {
    uint64_t sum = 0, squares = 0;
};
ProfileSums SumProfile(const ProfilePoint *p);
// |(a - mean_a) / sd_a - (b - mean_b) / sd_b| at each of the profiles'
// points, with AVX2 (shape_avx2.cpp).
void ShapeDifferencesAvx2(const ProfilePoint *a, double mean_a, double sd_a, const ProfilePoint *b, double mean_b,
                          double sd_b, double *d);
// Sum over the quantiles of the absolute differences of two profiles.
uint64_t ProfileDistance(const ProfilePoint *a, const ProfilePoint *b, GridKernel kernel = GridKernel::kBest);
// Its AVX2 kernel (grid_avx2.cpp), the same sums.
uint64_t ProfileDistanceAvx2(const ProfilePoint *a, const ProfilePoint *b);

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_COARSE_GRID_H
