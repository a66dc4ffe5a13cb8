// The motion check's block sums with 256-bit vectors: a row of 8 cells, or
// two rows of 4, a step. Compiled with -mavx2 (this file only) and called
// only when the CPU has AVX2; everything here but the entry point has
// internal linkage.
#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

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

// Cells that fit 15 bits (up to 128 samples a cell, 32 pooled) are
// matched 16 cells a step: rows y and y + 1 of a grid in one 32-bit lane
// a cell, (y, x) in the low half and (y + 1, x) in the high, so that one
// load holds two rows of 8 cells. Every move of a block is summed to its
// end (a sum costs about what the checks against the best so far did) and
// eight moves' sums are totalled at once; only the smallest sum counts, so
// the order of the moves does not matter.
constexpr Cell kShortLimit = 32767;
// Moves of up to this reach are listed on the stack.
constexpr int32_t kListReach = 7;
// Lanes of padding before and after each interleaved row, and pairs of
// rows after the last: the loads of moves that take a block outside the
// grid (their sums are not counted) stay inside the buffer.
constexpr int32_t kPad = 8;
static_assert(kPad >= kListReach && kPad >= 4, "a move's load stays within the padding");

inline void Store8(uint32_t *a, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(a), v); }

// Rows y of g (0 to rows - 2, every `every` rows), each with the row after
// it, `stride` lanes a row with the cells from lane kPad on; for cells of
// at most kShortLimit. The padding is left as it is: the buffer is
// initialised once, and what a move outside the grid loads there is not
// counted.
void Interleave(const Cell *g, int32_t columns, int32_t rows, int32_t every, std::ptrdiff_t stride, uint32_t *out) {
    for (int32_t y = 0; y + 1 < rows; y += every) {
        const Cell *a = g + static_cast<std::ptrdiff_t>(y) * columns, *b = a + columns;
        uint32_t *o = out + y * stride + kPad;
        int32_t x = 0;
        for (; x + 8 <= columns; x += 8)
            Store8(o + x, _mm256_or_si256(Load8(a + x), _mm256_slli_epi32(Load8(b + x), 16)));
        for (; x < columns; ++x) o[x] = a[x] | (b[x] << 16);
    }
}

// The differences of kSteps pairs of rows, 8 lanes of 32 bits: each the sum
// down one column of the rows. Cells of at most kShortLimit differ exactly
// in 16 bits; kShort: kSteps of them still fit, added before they are
// widened.
template <int kSteps, bool kShort>
inline __m256i Sums(const __m256i *gv, const uint32_t *ref, std::ptrdiff_t step) {
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i d = _mm256_abs_epi16(_mm256_sub_epi16(gv[0], Load8(ref)));
    if (kShort) {
        for (int k = 1; k < kSteps; ++k)
            d = _mm256_add_epi16(d, _mm256_abs_epi16(_mm256_sub_epi16(gv[k], Load8(ref + k * step))));
        return _mm256_madd_epi16(d, ones);
    }
    __m256i s = _mm256_madd_epi16(d, ones);
    for (int k = 1; k < kSteps; ++k)
        s = _mm256_add_epi32(
            s, _mm256_madd_epi16(_mm256_abs_epi16(_mm256_sub_epi16(gv[k], Load8(ref + k * step))), ones));
    return s;
}

inline uint32_t Smallest(__m256i v) {
    __m128i t = _mm_min_epu32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    t = _mm_min_epu32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
    t = _mm_min_epu32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(t));
}

// Every move within reach but (0, 0), row by row of moves (dy, then dx),
// each also as its offset in lanes; 8 more copies of the last move after
// them, so that the moves can be taken 8 at a time to any end.
struct Moves {
    int32_t dx[(2 * kListReach + 1) * (2 * kListReach + 1) + 8];
    int32_t dy[(2 * kListReach + 1) * (2 * kListReach + 1) + 8];
    std::ptrdiff_t offset[(2 * kListReach + 1) * (2 * kListReach + 1) + 8];
    int32_t reach = 0;
};
void ListMoves(int32_t reach, std::ptrdiff_t stride, Moves *m) {
    m->reach = reach;
    int32_t n = 0;
    for (int32_t dy = -reach; dy <= reach; ++dy)
        for (int32_t dx = -reach; dx <= reach; ++dx) {
            if (dx == 0 && dy == 0) continue;
            m->dx[n] = dx;
            m->dy[n] = dy;
            m->offset[n] = dy * stride + dx;
            ++n;
        }
    for (int i = 0; i < 8; ++i, ++n) {
        m->dx[n] = m->dx[n - 1];
        m->dy[n] = m->dy[n - 1];
        m->offset[n] = m->offset[n - 1];
    }
}

// The moves a unit of 8 columns from x0 (one block of 8, or kPair: two of
// 4, a on the left and b) takes: those from `first` to before `end` in the
// list (the rows of moves dy0 to dy1), of them with dx from a_dx0 to a_dx1
// for a and b_dx0 to b_dx1 for b.
struct Range {
    int32_t first, end;
    int32_t a_dx0, a_dx1, b_dx0, b_dx1;
};
Range UnitMoves(bool pair, int32_t x0, int32_t y0, int32_t y1, int32_t columns, int32_t rows, int32_t reach) {
    Range r;
    r.a_dx0 = std::max(-reach, -x0);
    r.b_dx1 = std::min(reach, columns - x0 - 8);
    r.a_dx1 = pair ? std::min(reach, columns - x0 - 4) : r.b_dx1;
    r.b_dx0 = pair ? std::max(-reach, -x0 - 4) : r.a_dx0;
    // dy0 <= 0 <= dy1: the first move (-reach, dy0) comes before (0, 0),
    // the last (reach, dy1) after it.
    const int32_t dy0 = std::max(-reach, -y0), dy1 = std::min(reach, rows - y1), row = 2 * reach + 1;
    r.first = (dy0 + reach) * row;
    r.end = (dy1 + reach + 1) * row - 1;
    return r;
}

// Eight moves' sums (v) as the totals of 8 moves: lanes 0 to 3 of each
// move's sums (block a's) in a, 4 to 7 in b.
inline void Totals(const __m256i *v, __m256i *a, __m256i *b) {
    const __m256i t = _mm256_hadd_epi32(_mm256_hadd_epi32(v[0], v[1]), _mm256_hadd_epi32(v[2], v[3]));
    const __m256i u = _mm256_hadd_epi32(_mm256_hadd_epi32(v[4], v[5]), _mm256_hadd_epi32(v[6], v[7]));
    *a = _mm256_permute2x128_si256(t, u, 0x20);
    *b = _mm256_permute2x128_si256(t, u, 0x31);
}

// The unit's best and unmoved sums added to `out`; `qg` and `qp` point at
// the unit's first pair of rows in the interleaved grids. The moves a block
// does not take get sums of all ones, which are never the smallest.
template <int kSteps, bool kShort, bool kPair, bool kMasked>
void SearchUnit(const uint32_t *qg, const uint32_t *qp, std::ptrdiff_t stride, const Moves &m, const Range &r,
                MoveSums *out) {
    const std::ptrdiff_t step = 2 * stride;
    __m256i gv[kSteps];
    for (int k = 0; k < kSteps; ++k) gv[k] = Load8(qg + k * step);
    const __m256i still = Sums<kSteps, kShort>(gv, qp, step);
    __m256i best_a = _mm256_set1_epi32(-1), best_b = best_a;
    const __m256i a0 = _mm256_set1_epi32(r.a_dx0), a1 = _mm256_set1_epi32(r.a_dx1);
    const __m256i b0 = _mm256_set1_epi32(r.b_dx0), b1 = _mm256_set1_epi32(r.b_dx1);
    const __m256i last = _mm256_set1_epi32(r.end - 1), lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int32_t c = r.first; c < r.end; c += 8) {
        __m256i v[8], a, b;
        for (int i = 0; i < 8; ++i) v[i] = Sums<kSteps, kShort>(gv, qp + m.offset[c + i], step);
        Totals(v, &a, &b);
        if (!kMasked) {
            best_a = _mm256_min_epu32(best_a, kPair ? a : _mm256_add_epi32(a, b));
            if (kPair) best_b = _mm256_min_epu32(best_b, b);
            continue;
        }
        const __m256i dx = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(m.dx + c));
        const __m256i beyond = _mm256_cmpgt_epi32(_mm256_add_epi32(lane, _mm256_set1_epi32(c)), last);
        const __m256i off_a =
            _mm256_or_si256(beyond, _mm256_or_si256(_mm256_cmpgt_epi32(a0, dx), _mm256_cmpgt_epi32(dx, a1)));
        if (kPair) {
            const __m256i off_b =
                _mm256_or_si256(beyond, _mm256_or_si256(_mm256_cmpgt_epi32(b0, dx), _mm256_cmpgt_epi32(dx, b1)));
            best_a = _mm256_min_epu32(best_a, _mm256_or_si256(a, off_a));
            best_b = _mm256_min_epu32(best_b, _mm256_or_si256(b, off_b));
        } else {
            best_a = _mm256_min_epu32(best_a, _mm256_or_si256(_mm256_add_epi32(a, b), off_a));
        }
    }
    __m128i s = _mm_hadd_epi32(_mm256_castsi256_si128(still), _mm256_extracti128_si256(still, 1));
    s = _mm_hadd_epi32(s, s);  // a's unmoved sum, b's, a's, b's
    const uint32_t still_a = static_cast<uint32_t>(_mm_cvtsi128_si32(s));
    const uint32_t still_b = static_cast<uint32_t>(_mm_extract_epi32(s, 1));
    out->still += uint64_t{still_a} + still_b;
    if (kPair)
        out->moved += uint64_t{std::min(still_a, Smallest(best_a))} + std::min(still_b, Smallest(best_b));
    else
        out->moved += std::min(still_a + still_b, Smallest(best_a));
}

template <bool kPair, bool kMasked>
void SearchUnit(int32_t steps, bool narrow, const uint32_t *qg, const uint32_t *qp, std::ptrdiff_t stride,
                const Moves &m, const Range &r, MoveSums *out) {
    switch (steps * 2 + (narrow ? 1 : 0)) {
    case 2: SearchUnit<1, false, kPair, kMasked>(qg, qp, stride, m, r, out); break;
    case 3: SearchUnit<1, true, kPair, kMasked>(qg, qp, stride, m, r, out); break;
    case 4: SearchUnit<2, false, kPair, kMasked>(qg, qp, stride, m, r, out); break;
    case 5: SearchUnit<2, true, kPair, kMasked>(qg, qp, stride, m, r, out); break;
    case 6: SearchUnit<3, false, kPair, kMasked>(qg, qp, stride, m, r, out); break;
    case 7: SearchUnit<3, true, kPair, kMasked>(qg, qp, stride, m, r, out); break;
    case 8: SearchUnit<4, false, kPair, kMasked>(qg, qp, stride, m, r, out); break;
    default: SearchUnit<4, true, kPair, kMasked>(qg, qp, stride, m, r, out); break;
    }
}

// Whether a unit takes every move in its rows of moves and those fill
// whole vectors: then nothing need be masked.
bool Whole(const Range &r, int32_t reach) {
    return r.a_dx0 == -reach && r.a_dx1 == reach && r.b_dx0 == -reach && r.b_dx1 == reach &&
           (r.end - r.first) % 8 == 0;
}

// One block the interleaved sums do not take (narrower than the unit, or
// of an odd number of rows), searched with Avx2Sums.
void SearchBlock(const Cell *g, const Cell *p, int32_t columns, int32_t rows, const Block &b, int32_t reach,
                 MoveSums *out) {
    const Avx2Sums sums;
    const uint64_t unmoved = sums(g, p, columns, b, 0, 0, std::numeric_limits<uint64_t>::max());
    uint64_t best = unmoved;
    const int32_t dx0 = std::max(-reach, -b.x0), dx1 = std::min(reach, columns - b.x1);
    const int32_t dy0 = std::max(-reach, -b.y0), dy1 = std::min(reach, rows - b.y1);
    for (int32_t dy = dy0; dy <= dy1 && best > 0; ++dy)
        for (int32_t dx = dx0; dx <= dx1 && best > 0; ++dx)
            if (dx != 0 || dy != 0) best = std::min(best, sums(g, p, columns, b, dx, dy, best));
    out->moved += best;
    out->still += unmoved;
}

// Blocks of 8 (or pairs of blocks of 4) with cells of at most `largest`,
// itself at most kShortLimit.
MoveSums ShortMoves(const Cell *g, const Cell *p, int32_t columns, int32_t rows, int32_t block, int32_t reach,
                    Cell largest, uint64_t stop) {
    const std::ptrdiff_t stride = columns + 2 * kPad;
    const std::size_t lanes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows - 1 + kPad);
    thread_local std::vector<uint32_t> buffer;
    if (buffer.size() < 2 * lanes) buffer.resize(2 * lanes);
    uint32_t *qg = buffer.data(), *qp = qg + lanes;
    // The blocks start on even rows: g is read from those only. Its last
    // row, when odd, is not interleaved, and the blocks taking it (of an odd
    // number of rows) are not summed here.
    Interleave(g, columns, rows, 2, stride, qg);
    Interleave(p, columns, rows, 1, stride, qp);
    const bool pair = block == 4;
    MoveSums sums;
    Moves moves;
    ListMoves(reach, stride, &moves);
    for (int32_t y0 = 0; y0 < rows && sums.moved <= stop; y0 += block) {
        const int32_t y1 = std::min(rows, y0 + block), height = y1 - y0;
        int32_t x0 = 0;
        if (height % 2 == 0) {
            const int32_t steps = height / 2;
            const bool narrow = largest * static_cast<Cell>(steps) <= kShortLimit;
            for (; x0 + 8 <= columns; x0 += 8) {
                const Range r = UnitMoves(pair, x0, y0, y1, columns, rows, reach);
                const std::ptrdiff_t at = y0 * stride + kPad + x0;
                const bool whole = Whole(r, reach);
                if (pair && whole)
                    SearchUnit<true, false>(steps, narrow, qg + at, qp + at, stride, moves, r, &sums);
                else if (pair)
                    SearchUnit<true, true>(steps, narrow, qg + at, qp + at, stride, moves, r, &sums);
                else if (whole)
                    SearchUnit<false, false>(steps, narrow, qg + at, qp + at, stride, moves, r, &sums);
                else
                    SearchUnit<false, true>(steps, narrow, qg + at, qp + at, stride, moves, r, &sums);
            }
        }
        for (; x0 < columns; x0 += block)
            SearchBlock(g, p, columns, rows, Block{x0, std::min(columns, x0 + block), y0, y1}, reach, &sums);
    }
    return sums;
}

}  // namespace

MoveSums BlockMovesAvx2(const Cell *g, const Cell *p, int32_t columns, int32_t rows, int32_t block, int32_t reach,
                        Cell largest, uint64_t stop) {
    if ((block == 8 || block == 4) && reach >= 1 && reach <= kListReach && rows >= 2 && largest <= kShortLimit)
        return ShortMoves(g, p, columns, rows, block, reach, largest, stop);
    return MovesWith(Avx2Sums{}, g, p, columns, rows, block, reach, stop);
}

}  // namespace scd::analysis
