// Motion inside one shot told from a dissolve between two. Over a span from
// a (the old shot's last frame) to b (the new shot's first), each frame's
// change from the frame before is measured twice: as it stands, and with
// each block of cells moved by up to a few cells to where it matches best
// (the picture's own motion taken out). What no move explains is the part
// a dissolve brings: frame after frame it adds up to at least the change
// from a to b. A jolt, a whip pan, a zoom or something crossing close is
// mostly explained by the moves, and what is left adds up to less; and the
// moves explain it about as well as they explain the shot's own motion
// just before and after (a dissolve between two moving shots brings change
// they explain worse). Moves faster than the search reaches (a whip pan,
// a car crossing close) are looked for again on cells pooled two by two.
#ifndef SCD_ANALYSIS_MOTION_CHECK_H
#define SCD_ANALYSIS_MOTION_CHECK_H

#include <cstdint>
#include <limits>
#include <vector>

#include "coarse_grid.h"
#include "frame_history.h"

namespace scd::analysis {

// The sums of absolute differences of a grid against the one before, block
// by block: each block moved to its best match, and unmoved.
struct MoveSums {
    uint64_t moved = 0, still = 0;
};
// kPlain tries every move to its end (the reference); kScalar stops early
// where that cannot change the smallest sum, and the vector kernels do the
// same with SSE2 and AVX2 sums.
enum class MoveKernel { kPlain, kScalar, kSse2, kAvx2, kBest };
bool MoveKernelAvailable(MoveKernel kernel);
// The vector kernels add a block's differences in 32 bits: they take cells
// below kMoveValueLimit (a cell of a whole grid pooled four times over
// stays below it up to 65,000 samples a cell) and blocks of up to 8 x 8;
// BlockMoves falls back to kScalar outside those.
constexpr Cell kMoveValueLimit = Cell{1} << 26;
// With `stop`, the blocks' sums stop once the moved sum is past it: a moved
// sum past `stop` is then at most the whole one, and one up to it the whole
// one (kPlain sums every block).
MoveSums BlockMoves(const Cell *g, const Cell *p, int32_t columns, int32_t rows, int32_t block, int32_t reach,
                    Cell largest, MoveKernel kernel = MoveKernel::kBest,
                    uint64_t stop = std::numeric_limits<uint64_t>::max());
// The AVX2 kernel (motion_avx2.cpp), for cells and blocks as above, none
// above `largest`.
MoveSums BlockMovesAvx2(const Cell *g, const Cell *p, int32_t columns, int32_t rows, int32_t block, int32_t reach,
                        Cell largest, uint64_t stop = std::numeric_limits<uint64_t>::max());

struct MotionFigures {
    // What the moves leave, summed over the span's steps, over the change
    // from a to b (a steady dissolve: about 1 or more).
    double across = 0;
    // The same over the steps' own change, unmoved (no motion: 1).
    double moved = 0;
    // `moved` over as many steps just before a and just after b.
    double beside = 1;
    // `moved` on cells pooled two by two, moved twice as far.
    double coarse = 1;
};

// What the moves leave of the change from frame a to frame b (two frames
// with grids), over that change unmoved: blocks of kMotionBlock cells moved
// by up to kMotionReach cells, or (pooled) cells pooled two by two and
// moved twice as far. 1 when nothing changes or no move helps.
double MovedShare(const FrameHistory &h, int64_t a, int64_t b, bool pooled);

class MotionCheck {
public:
    void Clear();
    // Needs the grids of frames a to b; uses those of b - a frames on
    // either side that it has (without `beside`, `beside` is left at 1).
    MotionFigures Measure(const FrameHistory &h, int64_t a, int64_t b, bool beside = true);
    // Whether the change from a to b is motion inside one shot: the moves
    // explain its steps (MotionFigures), or they explain most of each step
    // and every frame between is one end moved rather than a mix of both,
    // or the picture turns back to a's after b (ComeBackShare).
    bool InsideShot(const FrameHistory &h, int64_t a, int64_t b);
    // How far the frames between a and b are a mix of the two rather than
    // one of them moved: for each frame between, what block moves of the
    // end that explains it better leave of it, over what a blend of the two
    // ends (fitted by least squares) leaves; the largest over the frames.
    // What it returns is past `enough` exactly when the figure is, and is
    // the figure when `enough` is infinite: it stops at the first frame
    // past `enough` (a mixed frame), and does not search the other end for
    // a frame the nearer end explains within it. Needs the grids of a to b.
    double MixedShare(const FrameHistory &h, int64_t a, int64_t b, double enough);
    // What block moves of frame a leave of frame b + kComeBackFrames, over
    // what they leave of b: below 1 when the picture turns back to where
    // it was at a. Infinite without the grid of that frame.
    double ComeBackShare(const FrameHistory &h, int64_t a, int64_t b);
    // Whether the change from a to b is motion that comes back: the moves
    // explain most of each step and the picture after b is a moved again.
    // For fitted blend spans, which the check above does not take.
    bool CameBack(const FrameHistory &h, int64_t a, int64_t b);

private:
    // The change of frame m from m - 1 (sums of absolute differences of the
    // cells), each block moved to its best match and unmoved; kept per
    // frame, as windows of many lengths share their steps. The pooled
    // sums only once asked for (`pooled`): the steps beside a span do
    // without them.
    struct Step {
        int64_t frame = -1;
        uint64_t moved = 0, still = 0;
        bool has_coarse = false;
        uint64_t coarse_moved = 0, coarse_still = 0;
    };
    const Step &StepAt(const FrameHistory &h, int64_t m, bool pooled);
    // MotionFigures::beside.
    double Beside(const FrameHistory &h, int64_t a, int64_t b);
    // Frame m's cells pooled two by two (four cells' sums fit a Cell), in
    // one of two slots: a step's frame is the next step's frame before.
    const Cell *Pooled(const FrameHistory &h, int64_t m);
    // What block moves of frame e leave of frame m, kept by the pair:
    // windows that share an end share it. Past `stop`, it may be a part of
    // that (kept as such).
    uint64_t MovedFrom(const FrameHistory &h, int64_t m, int64_t e, uint64_t stop);
    struct PairMoves {
        int64_t m = -1, e = -1;
        uint64_t moved = 0;
        bool whole = true;
    };
    std::vector<PairMoves> pairs_;
    std::vector<Step> steps_;
    std::vector<Cell> pooled_;
    int64_t pooled_frame_[2] = {-1, -1};
};

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_MOTION_CHECK_H
