/*
 * Matches blocks of one grid of cells against another grid, moved by small offsets, and turns the
 * sums of differences left over into ratios that decide whether a span of frames is motion or a
 * mix of its two ends. The search runs through BlockMoves, which picks a kernel by CPU and cell
 * range. MotionCheck keeps its results by frame number, in rings for steps and frame pairs and in
 * two slots for pooled grids, so overlapping spans reuse them. Those caches know nothing of which
 * history filled them, so Clear must come before frame numbers stand for other pictures.
 */
#include "motion_check.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "blend_left.h"
#include "coarse_grid.h"
#include "motion_moves.h"

namespace scd::analysis {

namespace {

// |a - b| of four cells, in 32 bits: the cells are below kMoveValueLimit,
// so the difference is exact as a signed value.
inline __m128i Abs4(const Cell *a, const Cell *b) {
    const __m128i d = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)));
    // The shift gives -1 for a negative lane and 0 otherwise; xor and subtract then negate just
    // the negative lanes. For d = -5: s = -1, d ^ s = 4, 4 - (-1) = 5.
    const __m128i s = _mm_srai_epi32(d, 31);
    return _mm_sub_epi32(_mm_xor_si128(d, s), s);
}

// Folds the high half onto the low, then the neighbouring lane, leaving the sum in lane 0. 64
// differences below 2^26 add up to less than 2^32, so nothing wraps; the cast to uint32_t keeps
// sums of 2^31 and more from turning negative.
inline uint64_t Total(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Blocks 8 or 4 cells wide a row at a time (the grid's and the pooled
// grid's whole blocks); others, at the grid's right edge, plainly.
struct Sse2Sums {
    // Takes blocks of at most 8 rows, which BlockMoves ensures by its test of `block`: more rows
    // could overflow the 32-bit lanes.
    uint64_t operator()(const Cell *g, const Cell *p, int32_t columns, const Block &b, int32_t dx, int32_t dy,
                        uint64_t limit) const {
        const int32_t width = b.x1 - b.x0;
        if (width != 8 && width != 4) return PlainDistance(g, p, columns, b, dx, dy, limit);
        const Cell *row = g + static_cast<std::ptrdiff_t>(b.y0) * columns + b.x0;
        const Cell *ref = p + static_cast<std::ptrdiff_t>(b.y0 + dy) * columns + b.x0 + dx;
        // The sum checked against the limit every 4 rows of 8 cells or 2
        // of 4: a check costs about as much as a row.
        const int32_t every = width == 8 ? 4 : 2;
        __m128i sum = _mm_setzero_si128();
        uint64_t total = 0;
        int32_t y = b.y0;
        for (; y + every <= b.y1; y += every) {
            for (int32_t i = 0; i < every; ++i, row += columns, ref += columns) {
                sum = _mm_add_epi32(sum, Abs4(row, ref));
                if (width == 8) sum = _mm_add_epi32(sum, Abs4(row + 4, ref + 4));
            }
            // The lanes are never reset, so this is the sum from the block's first row on, and can
            // be compared with the limit directly.
            total = Total(sum);
            if (total >= limit) return total;
        }
        if (y == b.y1) return total;
        // Rows left over at the grid's bottom edge: a block 8 wide and 6 high is checked after 4
        // rows, and its last 2 are added here.
        for (; y < b.y1; ++y, row += columns, ref += columns) {
            sum = _mm_add_epi32(sum, Abs4(row, ref));
            if (width == 8) sum = _mm_add_epi32(sum, Abs4(row + 4, ref + 4));
        }
        total = Total(sum);
        return total;
    }
};

}  // namespace

// Just kAvx2 depends on the processor here; kBest counts as available because BlockMoves falls
// back from it.
bool MoveKernelAvailable(MoveKernel kernel) {
    return kernel != MoveKernel::kAvx2 || GridKernelAvailable(GridKernel::kAvx2);
}

double MovedShare(const FrameHistory &h, int64_t a, int64_t b, bool pooled) {
    const GridLayout &l = h.layout();
    // Capped at kMoveValueLimit: a layout whose cells could reach it fails the strict comparison
    // in BlockMoves and is summed in 64 bits instead.
    const Cell largest = static_cast<Cell>(std::min<int64_t>(int64_t{255} * l.cell_samples(), kMoveValueLimit));
    MoveSums sums;
    if (!pooled) {
        sums = BlockMoves(h.Cells(b), h.Cells(a), l.columns, l.rows, kMotionBlock, kMotionReach, largest);
    } else {
        const int32_t columns = l.columns / 2, rows = l.rows / 2;
        // Two pooled grids back to back, frame b's first and frame a's second, the order in which
        // BlockMoves takes the grid and its reference.
        std::vector<Cell> cells(static_cast<std::size_t>(2 * columns * rows));
        for (int k = 0; k < 2; ++k) {
            const Cell *g = h.Cells(k == 0 ? b : a);
            PoolPairs(g, l.columns, columns, rows, cells.data() + static_cast<std::ptrdiff_t>(k) * columns * rows);
        }
        // Half the block size covers the same picture area on pooled cells, while the unchanged
        // reach spans twice the distance. A pooled cell sums four, hence four times the largest
        // value.
        sums = BlockMoves(cells.data(), cells.data() + static_cast<std::ptrdiff_t>(columns) * rows, columns, rows,
                          kMotionBlock / 2, kMotionReach,
                          static_cast<Cell>(std::min<int64_t>(4 * int64_t{largest}, kMoveValueLimit)));
    }
    return sums.still > 0 ? static_cast<double>(sums.moved) / static_cast<double>(sums.still) : 1;
}

// The kernels differ in speed, not in the smallest sums they find; `stop` alone can cut the totals
// short. Zero is among the moves, so `moved` never exceeds `still`.
MoveSums BlockMoves(const Cell *g, const Cell *p, int32_t columns, int32_t rows, int32_t block, int32_t reach,
                    Cell largest, MoveKernel kernel, uint64_t stop) {
    const bool vector = largest < kMoveValueLimit && block <= 8;
    switch (kernel) {
    case MoveKernel::kPlain: {
        // Every move summed to its end, the smallest kept.
        MoveSums out;
        for (int32_t y0 = 0; y0 < rows; y0 += block)
            for (int32_t x0 = 0; x0 < columns; x0 += block) {
                const Block b{x0, std::min(columns, x0 + block), y0, std::min(rows, y0 + block)};
                const uint64_t unmoved = PlainDistance(g, p, columns, b, 0, 0, std::numeric_limits<uint64_t>::max());
                uint64_t best = unmoved;
                for (int32_t dy = -reach; dy <= reach; ++dy)
                    for (int32_t dx = -reach; dx <= reach; ++dx)
                        if (b.y0 + dy >= 0 && b.y1 + dy <= rows && b.x0 + dx >= 0 && b.x1 + dx <= columns)
                            best = std::min(best, PlainDistance(g, p, columns, b, dx, dy,
                                                                std::numeric_limits<uint64_t>::max()));
                out.moved += best;
                out.still += unmoved;
            }
        return out;
    }
    case MoveKernel::kBest:
    case MoveKernel::kAvx2:
        // Also reached when kAvx2 is asked for by name: without processor support it drops to
        // SSE2, and with cells or blocks out of range on to the scalar sums.
        if (vector && MoveKernelAvailable(MoveKernel::kAvx2))
            return BlockMovesAvx2(g, p, columns, rows, block, reach, largest, stop);
        [[fallthrough]];
    case MoveKernel::kSse2:
        if (vector) return MovesWith(Sse2Sums{}, g, p, columns, rows, block, reach, stop);
        [[fallthrough]];
    case MoveKernel::kScalar:
        break;
    }
    return MovesWith(PlainSums{}, g, p, columns, rows, block, reach, stop);
}

// Looks the pair up in a table with a row per ring slot of m and a column per offset e - m,
// searching when the entry is of another pair or too short for this `stop`.
uint64_t MotionCheck::MovedFrom(const FrameHistory &h, int64_t m, int64_t e, uint64_t stop) {
    // Pairs up to kPairReach frames apart (a scan window's frames and its
    // ends), by frame and offset.
    constexpr int64_t kPairReach = kScanLongest;
    constexpr int64_t kOffsets = 2 * kPairReach + 1;
    if (pairs_.empty()) pairs_.resize(static_cast<std::size_t>(FrameHistory::kGridRing * kOffsets));
    const GridLayout &l = h.layout();
    const Cell largest = static_cast<Cell>(std::min<int64_t>(int64_t{255} * l.cell_samples(), kMoveValueLimit));
    const int64_t offset = e - m;
    // An offset outside the table would land in another frame's row, so such pairs are searched
    // afresh and not kept.
    if (offset < -kPairReach || offset > kPairReach)
        return BlockMoves(h.Cells(m), h.Cells(e), l.columns, l.rows, kMotionBlock, kMotionReach, largest,
                          MoveKernel::kBest, stop)
            .moved;
    // Offset -kPairReach falls in column 0 and offset 0 in column kPairReach. Frames a ring apart
    // share a row, which is why the entry stores m and e to be compared.
    PairMoves &p = pairs_[static_cast<std::size_t>((m % FrameHistory::kGridRing) * kOffsets + offset + kPairReach)];
    // A partial sum still serves when it is already past the new `stop`. With 500 kept from a
    // search cut short, a stop of 450 reuses it, while a stop of 600 needs a new search.
    if (p.m != m || p.e != e || (!p.whole && p.moved <= stop)) {
        p.m = m;
        p.e = e;
        p.moved = BlockMoves(h.Cells(m), h.Cells(e), l.columns, l.rows, kMotionBlock, kMotionReach, largest,
                             MoveKernel::kBest, stop)
                      .moved;
        // A sum past `stop` may happen to be complete, but that cannot be told here; marking it
        // partial costs at most another search.
        p.whole = p.moved <= stop;
    }
    return p.moved;
}

// With no frame between a and b nothing is compared and the result is 0.
double MotionCheck::MixedShare(const FrameHistory &h, int64_t a, int64_t b, double enough) {
    const int32_t cells = h.layout().cells();
    double most = 0;
    // From the middle outwards: a dissolve's frames there mix the most.
    const int64_t mid = (a + b) / 2;
    for (int64_t d = 0; d < b - a; ++d) {
        // Even d step down from the middle and odd d step up. For a = 10 and b = 15 the order is
        // 12, 13, 11, 14, then 10, which the next line skips as an end.
        const int64_t m = d % 2 == 0 ? mid - d / 2 : mid + (d + 1) / 2;
        if (m <= a || m >= b) continue;
        const double blend = BlendLeft(h.Cells(m), h.Cells(a), h.Cells(b), cells);
        // The nearer end first; the other only when that one leaves too much.
        const int64_t near = m - a <= b - m ? a : b, far = near == a ? b : a;
        const auto share = [&](uint64_t moved) {
            // A frame no blend leaves anything of is a blend.
            return blend > 0 ? static_cast<double>(moved) / blend
                             : (moved > 0 ? std::numeric_limits<double>::infinity() : 0);
        };
        // A search may stop once its sum is surely past `enough` of the
        // blend's: then only that it is past counts.
        uint64_t stop = std::numeric_limits<uint64_t>::max();
        // The small margin and the added 1 keep rounding from letting a cut-off sum pass as within
        // `enough`. With enough 0.5 and blend 1000 the stop is 501, so a sum cut short is at least
        // 502, a share of 0.502.
        const double past = enough * blend * (1 + 1e-6);
        // An infinite or NaN product fails this test, so it is never converted to an integer, and
        // the search then runs whole.
        if (enough > 0 && past < 1e18) stop = static_cast<uint64_t>(past) + 1;
        double frame = share(MovedFrom(h, m, near, stop));
        // No share is greater than an infinite `enough`, so that case is tested separately: the
        // exact figure needs both ends.
        if (frame > enough || std::isinf(enough)) frame = std::min(frame, share(MovedFrom(h, m, far, stop)));
        most = std::max(most, frame);
        if (most > enough) break;
    }
    return most;
}

// The pooled cells may stay, as a slot is read only when its frame number matches, and -1 matches
// no frame. The emptied tables are sized again at their next use.
void MotionCheck::Clear() {
    steps_.clear();
    pairs_.clear();
    pooled_frame_[0] = pooled_frame_[1] = -1;
}

// The slot is the frame number's parity, so frames m and m - 1 never displace each other: 7 goes
// to slot 1 and 6 to slot 0. The pointer holds until another frame of the same parity is pooled.
const Cell *MotionCheck::Pooled(const FrameHistory &h, int64_t m) {
    const GridLayout &l = h.layout();
    const int32_t columns = l.columns / 2, rows = l.rows / 2;
    // Changes nothing once the size is right, so a pointer from the call just before stays valid.
    pooled_.resize(static_cast<std::size_t>(2 * columns * rows));
    const int32_t slot = static_cast<int32_t>(m & 1);
    Cell *out = pooled_.data() + static_cast<std::ptrdiff_t>(slot) * columns * rows;
    if (pooled_frame_[slot] == m) return out;
    pooled_frame_[slot] = m;
    PoolPairs(h.Cells(m), l.columns, columns, rows, out);
    return out;
}

// Needs the grids of m and m - 1. The reference is good until a frame a whole ring away takes the
// slot, or Clear.
const MotionCheck::Step &MotionCheck::StepAt(const FrameHistory &h, int64_t m, bool pooled) {
    if (steps_.empty()) steps_.resize(static_cast<std::size_t>(FrameHistory::kGridRing));
    Step &s = steps_[static_cast<std::size_t>(m % FrameHistory::kGridRing)];
    const GridLayout &l = h.layout();
    // A cell is a sum of cell_samples() samples of at most 255.
    const Cell largest = static_cast<Cell>(std::min<int64_t>(int64_t{255} * l.cell_samples(), kMoveValueLimit));
    if (s.frame != m) {
        // The reset also drops has_coarse, so pooled sums of the slot's former frame cannot be
        // taken for this one's.
        s = Step{};
        s.frame = m;
        const MoveSums fine =
            BlockMoves(h.Cells(m), h.Cells(m - 1), l.columns, l.rows, kMotionBlock, kMotionReach, largest);
        s.moved = fine.moved;
        s.still = fine.still;
    }
    // A step first measured without pooled sums gains them here later, its fine sums kept.
    if (!pooled || s.has_coarse) return s;
    s.has_coarse = true;
    // Blocks of as many pixels, moved twice as far.
    const Cell *g = Pooled(h, m), *p = Pooled(h, m - 1);
    const MoveSums coarse = BlockMoves(g, p, l.columns / 2, l.rows / 2, kMotionBlock / 2, kMotionReach,
                                       static_cast<Cell>(std::min<int64_t>(4 * int64_t{largest}, kMoveValueLimit)));
    s.coarse_moved = coarse.moved;
    s.coarse_still = coarse.still;
    return s;
}

MotionFigures MotionCheck::Measure(const FrameHistory &h, int64_t a, int64_t b, bool beside) {
    MotionFigures f;
    uint64_t moved = 0, still = 0, coarse_moved = 0, coarse_still = 0;
    // Starts at a + 1, because a's own step comes from a - 1, outside the span: for 10 to 13 the
    // steps are 11, 12 and 13.
    for (int64_t m = a + 1; m <= b; ++m) {
        const Step &s = StepAt(h, m, true);
        moved += s.moved;
        still += s.still;
        coarse_moved += s.coarse_moved;
        coarse_still += s.coarse_still;
    }
    f.coarse = coarse_still > 0 ? static_cast<double>(coarse_moved) / static_cast<double>(coarse_still) : 1;
    const uint64_t across = Pair(h.Cells(a), h.Cells(b), h.layout().cells()).abs_diff;
    // Steps that leave 30, 40 and 50 over an end-to-end change of 100 give 1.2. Ends that are
    // alike with change left between them give infinity, which no upper limit accepts.
    f.across = across > 0 ? static_cast<double>(moved) / static_cast<double>(across)
                          : (moved > 0 ? std::numeric_limits<double>::infinity() : 0);
    f.moved = still > 0 ? static_cast<double>(moved) / static_cast<double>(still) : 1;
    if (beside) f.beside = Beside(h, a, b);
    return f;
}

double MotionCheck::Beside(const FrameHistory &h, int64_t a, int64_t b) {
    uint64_t moved_beside = 0, still_beside = 0;
    const int64_t span = b - a;
    // Goes from a straight to b + 1, leaving out the span's own steps. For a = 10 and b = 13 it
    // takes 8, 9, 10, then 14, 15, 16.
    for (int64_t m = a - span + 1; m <= b + span; m = m == a ? b + 1 : m + 1) {
        if (!h.HasGrid(m - 1) || !h.HasGrid(m)) continue;
        const Step &s = StepAt(h, m, false);
        moved_beside += s.moved;
        still_beside += s.still;
    }
    // Without any step to compare, 1 stands for motion that explains nothing, the loosest value
    // this ratio can take.
    return still_beside > 0 ? static_cast<double>(moved_beside) / static_cast<double>(still_beside) : 1;
}

bool MotionCheck::InsideShot(const FrameHistory &h, int64_t a, int64_t b) {
    // The steps beside the span are searched only when the figure decides.
    const MotionFigures f = Measure(h, a, b, false);
    // The order of the tests matters for cost: Beside, which may search steps outside the span,
    // runs only after both cheaper limits hold.
    if (f.coarse <= kMotionCoarseShare || (f.across <= kMotionAcrossShare && f.moved <= kMotionMovedShare &&
                                           f.moved <= kMotionBesideShare * Beside(h, a, b)))
        return true;
    if (f.moved > kMotionMovedShare) return false;
    // The limit is passed as `enough` too, so the search may end at the first mixed frame without
    // changing this comparison.
    return MixedShare(h, a, b, kMotionMixedShare) <= kMotionMixedShare || ComeBackShare(h, a, b) <= kComeBackShare;
}

double MotionCheck::ComeBackShare(const FrameHistory &h, int64_t a, int64_t b) {
    const int64_t after = b + kComeBackFrames;
    // Infinity fails the callers' upper limits, so a frame without a grid counts as no return.
    if (!h.HasGrid(after)) return std::numeric_limits<double>::infinity();
    // A picture that turns back brings its cells' distribution back with
    // it: where that has gone no nearer a, the block searches are spared.
    if (h.ProfileChange(a, after) >= h.ProfileChange(a, b)) return std::numeric_limits<double>::infinity();
    constexpr uint64_t kWhole = std::numeric_limits<uint64_t>::max();
    // Both sums must be whole, as their ratio is wanted: 200 left at b and 50 later give 0.25.
    const uint64_t at_b = MovedFrom(h, b, a, kWhole), later = MovedFrom(h, after, a, kWhole);
    // Moves of a explain b completely, so there is no ratio to take: 1 if they explain the later
    // frame too, otherwise infinity.
    if (at_b == 0) return later > 0 ? std::numeric_limits<double>::infinity() : 1;
    return static_cast<double>(later) / static_cast<double>(at_b);
}

bool MotionCheck::CameBack(const FrameHistory &h, int64_t a, int64_t b) {
    uint64_t moved = 0, still = 0;
    for (int64_t m = a + 1; m <= b; ++m) {
        // Pooled sums are not asked for, as this test uses the fine ones alone.
        const Step &s = StepAt(h, m, false);
        moved += s.moved;
        still += s.still;
    }
    const double share = still > 0 ? static_cast<double>(moved) / static_cast<double>(still) : 1;
    return share <= kMotionMovedShare && ComeBackShare(h, a, b) <= kComeBackShare;
}

}  // namespace scd::analysis
