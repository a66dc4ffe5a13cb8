// The blend fit four cells a step with AVX2: the same operations as the
// plain fit on each double, each of the sums still added cell by cell in
// order (one sum a lane: aa, bb, ab, am; bm and the differences one by
// one). Compiled with -mavx2 and no FMA: no product is fused into a sum.
#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "blend_left.h"

namespace scd::analysis {

namespace {

// Four cells as doubles, exactly for any 32-bit value: moved to signed,
// converted, moved back.
inline __m256d Doubles4(const Cell *c) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
    const __m128i s = _mm_xor_si128(v, _mm_set1_epi32(static_cast<int32_t>(0x80000000u)));
    return _mm256_add_pd(_mm256_cvtepi32_pd(s), _mm256_set1_pd(2147483648.0));
}

inline __m256i Widened(__m256i v) {
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_add_epi64(_mm256_unpacklo_epi32(v, zero), _mm256_unpackhi_epi32(v, zero));
}

uint64_t Total(__m256i v) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s))));
}

// Adds the four lanes of v to *sum one after the other, lane 0 first.
inline __m128d AddInOrder(__m128d sum, __m256d v) {
    const __m128d lo = _mm256_castpd256_pd128(v), hi = _mm256_extractf128_pd(v, 1);
    sum = _mm_add_sd(sum, lo);
    sum = _mm_add_sd(sum, _mm_unpackhi_pd(lo, lo));
    sum = _mm_add_sd(sum, hi);
    return _mm_add_sd(sum, _mm_unpackhi_pd(hi, hi));
}

}  // namespace


double BlendLeftAvx2(const Cell *m, const Cell *a, const Cell *b, int32_t n) {
    // The sums of the cells, in 64-bit lanes: integers, exact in any order.
    __m256i va = _mm256_setzero_si256(), vb = va, vm = va;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        va = _mm256_add_epi64(va, Widened(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i))));
        vb = _mm256_add_epi64(vb, Widened(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i))));
        vm = _mm256_add_epi64(vm, Widened(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(m + i))));
    }
    uint64_t sa = Total(va), sb = Total(vb), sm = Total(vm);
    for (; i < n; ++i) {
        sa += a[i];
        sb += b[i];
        sm += m[i];
    }
    const double ma = static_cast<double>(sa) / n, mb = static_cast<double>(sb) / n, mm = static_cast<double>(sm) / n;

    thread_local std::vector<double> centred;
    const std::size_t size = static_cast<std::size_t>(n);
    if (centred.size() < 3 * size) centred.resize(3 * size);
    double *xs = centred.data(), *ys = xs + size, *zs = ys + size;
    // Lanes (aa, bb, ab, am): cell j adds (x, y, x, x) * (x, y, y, z).
    __m256d sums = _mm256_setzero_pd();
    __m128d mixed = _mm_setzero_pd();  // bm
    const __m256d vma = _mm256_set1_pd(ma), vmb = _mm256_set1_pd(mb), vmm = _mm256_set1_pd(mm);
    i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_sub_pd(Doubles4(a + i), vma);
        const __m256d y = _mm256_sub_pd(Doubles4(b + i), vmb);
        const __m256d z = _mm256_sub_pd(Doubles4(m + i), vmm);
        _mm256_storeu_pd(xs + i, x);
        _mm256_storeu_pd(ys + i, y);
        _mm256_storeu_pd(zs + i, z);
        // Cells 0 and 2 in the low pairs, 1 and 3 in the high ones.
        const __m256d xy0 = _mm256_unpacklo_pd(x, y), xy1 = _mm256_unpackhi_pd(x, y);
        const __m256d xx0 = _mm256_unpacklo_pd(x, x), xx1 = _mm256_unpackhi_pd(x, x);
        const __m256d yz0 = _mm256_unpacklo_pd(y, z), yz1 = _mm256_unpackhi_pd(y, z);
        sums = _mm256_add_pd(sums, _mm256_mul_pd(_mm256_permute2f128_pd(xy0, xx0, 0x20),
                                                 _mm256_permute2f128_pd(xy0, yz0, 0x20)));
        sums = _mm256_add_pd(sums, _mm256_mul_pd(_mm256_permute2f128_pd(xy1, xx1, 0x20),
                                                 _mm256_permute2f128_pd(xy1, yz1, 0x20)));
        sums = _mm256_add_pd(sums, _mm256_mul_pd(_mm256_permute2f128_pd(xy0, xx0, 0x31),
                                                 _mm256_permute2f128_pd(xy0, yz0, 0x31)));
        sums = _mm256_add_pd(sums, _mm256_mul_pd(_mm256_permute2f128_pd(xy1, xx1, 0x31),
                                                 _mm256_permute2f128_pd(xy1, yz1, 0x31)));
        mixed = AddInOrder(mixed, _mm256_mul_pd(y, z));
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, sums);
    double aa = lanes[0], bb = lanes[1], ab = lanes[2], am = lanes[3];
    double bm = _mm_cvtsd_f64(mixed);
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
    const __m256d vwa = _mm256_set1_pd(wa), vwb = _mm256_set1_pd(wb);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
    __m128d left = _mm_setzero_pd();
    i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d d =
            _mm256_sub_pd(_mm256_sub_pd(_mm256_loadu_pd(zs + i), _mm256_mul_pd(vwa, _mm256_loadu_pd(xs + i))),
                          _mm256_mul_pd(vwb, _mm256_loadu_pd(ys + i)));
        left = AddInOrder(left, _mm256_and_pd(d, magnitude));
    }
    double total = _mm_cvtsd_f64(left);
    for (; i < n; ++i) total += std::fabs(zs[i] - wa * xs[i] - wb * ys[i]);
    return total;
}

}  // namespace scd::analysis
