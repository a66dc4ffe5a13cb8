/*
 * Fits grid m by least squares as a constant plus weighted a and b, and returns the sum of the
 * absolute differences that remain. BlendLeft sends empty or very large grids to the plain loop,
 * the rest to the AVX2 kernel where it may, and otherwise works two cells at a time with SSE2.
 * Each path takes the means, then the centred products, then the weights, then the differences.
 * Only the sums of raw cells may be reordered, being exact; the later sums round, so they must add
 * cells in index order to match.
 */
#include "blend_left.h"

#include <emmintrin.h>

#include <cmath>
#include <cstddef>
#include <vector>

namespace scd::analysis {

namespace {

// The plain fit adds the cells one by one in doubles; those sums are
// exact, and so equal to the integer sums, while below 2^53: n cells of up
// to 2^32 - 1 up to 2^21 cells.
constexpr int32_t kExactCells = int32_t{1} << 21;

// Two cells as doubles, exactly for any 32-bit value: moved to signed,
// converted, moved back.
inline __m128d Doubles2(const Cell *c) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(c));
    // Flipping the top bit subtracts 2^31 in signed terms, as the conversion reads signed lanes
    // only: cell 0 becomes -2147483648 and comes back as 0.0.
    const __m128i s = _mm_xor_si128(v, _mm_set1_epi32(static_cast<int32_t>(0x80000000u)));
    return _mm_add_pd(_mm_cvtepi32_pd(s), _mm_set1_pd(2147483648.0));
}

// Zero-extends four cells so that their sums carry past 32 bits; the lanes hold cells 0 + 2 and 1
// + 3.
inline __m128i Widened(__m128i v) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_add_epi64(_mm_unpacklo_epi32(v, zero), _mm_unpackhi_epi32(v, zero));
}

}  // namespace

// One end alone where the two are (nearly) collinear.
void BlendWeights(double aa, double bb, double ab, double am, double bm, double *wa, double *wb) {
    // Tested relative to aa * bb, so the scale of the cells does not matter. With aa = 4, bb = 9,
    // ab = 6 it is 0, and a alone is fitted. Weights not assigned here keep the caller's values,
    // hence callers start both at 0.
    const double det = aa * bb - ab * ab;
    if (det > 1e-9 * aa * bb && det > 0) {
        *wa = (am * bb - bm * ab) / det;
        *wb = (bm * aa - am * ab) / det;
    } else if (aa > 0) {
        *wa = am / aa;
    }
}

double BlendLeftPlain(const Cell *m, const Cell *a, const Cell *b, int32_t n) {
    double sa = 0, sb = 0, sm = 0;
    for (int32_t i = 0; i < n; ++i) {
        sa += a[i];
        sb += b[i];
        sm += m[i];
    }
    const double ma = sa / n, mb = sb / n, mm = sm / n;
    double aa = 0, bb = 0, ab = 0, am = 0, bm = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double x = a[i] - ma, y = b[i] - mb, z = m[i] - mm;
        aa += x * x;
        bb += y * y;
        ab += x * y;
        am += x * z;
        bm += y * z;
    }
    double wa = 0, wb = 0;
    BlendWeights(aa, bb, ab, am, bm, &wa, &wb);
    double left = 0;
    // Centring stands in for the constant: a = 0, 2, 4 with b all 0 and m = 5, 6, 7 gives aa = 8,
    // am = 4, wa = 0.5 and nothing left.
    for (int32_t i = 0; i < n; ++i) left += std::fabs(m[i] - mm - wa * (a[i] - ma) - wb * (b[i] - mb));
    return left;
}

double BlendLeft(const Cell *m, const Cell *a, const Cell *b, int32_t n, GridKernel kernel) {
    // With n at or below 0 the plain loops do not run and the result is 0.
    if (n <= 0 || n > kExactCells) return BlendLeftPlain(m, a, b, n);
    if (kernel != GridKernel::kBaseline && GridKernelAvailable(GridKernel::kAvx2)) return BlendLeftAvx2(m, a, b, n);
    // The sums of the cells, in 64-bit lanes.
    __m128i va = _mm_setzero_si128(), vb = va, vm = va;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        va = _mm_add_epi64(va, Widened(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i))));
        vb = _mm_add_epi64(vb, Widened(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i))));
        vm = _mm_add_epi64(vm, Widened(_mm_loadu_si128(reinterpret_cast<const __m128i *>(m + i))));
    }
    uint64_t lanes[6];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), va);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes + 2), vb);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes + 4), vm);
    uint64_t sa = lanes[0] + lanes[1], sb = lanes[2] + lanes[3], sm = lanes[4] + lanes[5];
    for (; i < n; ++i) {
        sa += a[i];
        sb += b[i];
        sm += m[i];
    }
    const double ma = static_cast<double>(sa) / n, mb = static_cast<double>(sb) / n, mm = static_cast<double>(sm) / n;

    // The cells less their means, kept for the differences.
    thread_local std::vector<double> centred;
    const std::size_t size = static_cast<std::size_t>(n);
    // Grows but does not shrink, so later calls on the thread reuse it. Old values do no harm: the
    // loops below write all n entries of the three parts before they are read.
    if (centred.size() < 3 * size) centred.resize(3 * size);
    double *xs = centred.data(), *ys = xs + size, *zs = ys + size;
    // Lanes: (aa, bb), (ab, am), (bm, unused); each sum takes its cells'
    // products one after the other.
    __m128d squares = _mm_setzero_pd(), cross = squares, mixed = squares;
    const __m128d vma = _mm_set1_pd(ma), vmb = _mm_set1_pd(mb), vmm = _mm_set1_pd(mm);
    i = 0;
    for (; i + 2 <= n; i += 2) {
        const __m128d x = _mm_sub_pd(Doubles2(a + i), vma);
        const __m128d y = _mm_sub_pd(Doubles2(b + i), vmb);
        const __m128d z = _mm_sub_pd(Doubles2(m + i), vmm);
        _mm_storeu_pd(xs + i, x);
        _mm_storeu_pd(ys + i, y);
        _mm_storeu_pd(zs + i, z);
        const __m128d xy0 = _mm_unpacklo_pd(x, y), xy1 = _mm_unpackhi_pd(x, y);
        // Cell i is added before cell i + 1; adding the two products together first could round
        // differently from the plain fit.
        squares = _mm_add_pd(squares, _mm_mul_pd(xy0, xy0));
        squares = _mm_add_pd(squares, _mm_mul_pd(xy1, xy1));
        cross = _mm_add_pd(cross, _mm_mul_pd(_mm_unpacklo_pd(x, x), _mm_unpacklo_pd(y, z)));
        cross = _mm_add_pd(cross, _mm_mul_pd(_mm_unpackhi_pd(x, x), _mm_unpackhi_pd(y, z)));
        const __m128d yz = _mm_mul_pd(y, z);
        // Only the low lane is added to, so bm also grows one cell at a time.
        mixed = _mm_add_sd(mixed, yz);
        mixed = _mm_add_sd(mixed, _mm_unpackhi_pd(yz, yz));
    }
    double aa = _mm_cvtsd_f64(squares), bb = _mm_cvtsd_f64(_mm_unpackhi_pd(squares, squares));
    double ab = _mm_cvtsd_f64(cross), am = _mm_cvtsd_f64(_mm_unpackhi_pd(cross, cross));
    double bm = _mm_cvtsd_f64(mixed);
    // Takes the last cell when n is odd, continuing the same sums.
    for (; i < n; ++i) {
        const double x = a[i] - ma, y = b[i] - mb, z = m[i] - mm;
        xs[i] = x;
        ys[i] = y;
        zs[i] = z;
        aa += x * x;
        bb += y * y;
        ab += x * y;
        am += x * z;
        bm += y * z;
    }
    double wa = 0, wb = 0;
    BlendWeights(aa, bb, ab, am, bm, &wa, &wb);
    // The differences two at a time, added in order.
    const __m128d vwa = _mm_set1_pd(wa), vwb = _mm_set1_pd(wb);
    // Masks off the sign bit, which is fabs on both lanes.
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    __m128d left = _mm_setzero_pd();
    i = 0;
    for (; i + 2 <= n; i += 2) {
        // Subtracts the a term before the b term, the order the plain fit rounds in.
        const __m128d d = _mm_sub_pd(_mm_sub_pd(_mm_loadu_pd(zs + i), _mm_mul_pd(vwa, _mm_loadu_pd(xs + i))),
                                     _mm_mul_pd(vwb, _mm_loadu_pd(ys + i)));
        const __m128d t = _mm_and_pd(d, magnitude);
        left = _mm_add_sd(left, t);
        left = _mm_add_sd(left, _mm_unpackhi_pd(t, t));
    }
    double total = _mm_cvtsd_f64(left);
    for (; i < n; ++i) total += std::fabs(zs[i] - wa * xs[i] - wb * ys[i]);
    return total;
}

}  // namespace scd::analysis
