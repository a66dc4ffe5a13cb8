// The recent frames as the analysis sees them: each frame's coarse grid and
// the distribution of its cells (the profile) for the last kGridRing
// frames, and its figures (time, brightness, contrast, uniformity) for the
// last kInfoRing frames. Never whole frames: memory is a fixed number of
// grids of about 64 x 36 cells.
#ifndef SCD_ANALYSIS_FRAME_HISTORY_H
#define SCD_ANALYSIS_FRAME_HISTORY_H

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "coarse_grid.h"
#include "thresholds.h"

namespace scd::analysis {

struct FrameInfo {
    int64_t pts = 0;
    uint64_t sum = 0;   // of the grid's cells
    double spread = 0;  // cells^2 times the variance of the cells
    double mean = 0;
    double contrast = 0;
    double change = 0;  // only when asked for
    bool uniform = false;
    // Of the grid's profile: its mean and standard deviation (profile
    // units), and its change since the previous frame (luma levels).
    double profile_mean = 0, profile_sd = 0, profile_step = 0;
};

// Least-squares fit of one frame's grid as wa * a + wb * b + constant.
// `residual` is the deviation the fit leaves relative to the frame's own
// (0 a perfect fit, 1 none); `valid` is false when a and b are too alike to
// be told apart.
struct BlendFit {
    double wa = 0, wb = 0, residual = 1;
    bool valid = false;
};

class FrameHistory {
public:
    // Grids kept: enough to reach from a report's frame back over the
    // longest dissolve and forward to the frame that decides it.
    // (and over three of the dissolve scan's longest windows).
    static constexpr int64_t kGridRing = std::max(2 * kMaxDissolveFrames + 8, 3 * kScanLongest + 4);
    // Per-frame figures kept (fade ramps walk back over them).
    static constexpr int64_t kInfoRing = 256;

    // What a frame's reading takes beyond its time: its grid (and with it
    // the figures), its profile, its change since the frame before.
    struct Wants {
        bool grids = true;
        bool profiles = true;
        bool change = false;
    };

    void Clear();

    // A frame of another size or stride than the segment's starts a new one.
    bool NewGeometry(int32_t stride, int32_t width, int32_t height) const;
    // Starts a segment at the next frame, with this size.
    void StartSegment(int32_t stride, int32_t width, int32_t height);
    // Whether Add will allocate (new grids or tables).
    bool Allocates(const Wants &wants) const;
    // Takes the next frame's figures (after StartSegment for its size).
    void Add(const uint8_t *plane, int32_t stride, int64_t pts, const Wants &wants);

    int64_t count() const { return count_; }  // frames added
    int64_t segment_start() const { return segment_start_; }
    const GridLayout &layout() const { return layout_; }

    bool HasGrid(int64_t frame) const {
        return frame >= segment_start_ && frame < count_ && count_ - frame <= kGridRing && layout_.cells() > 0;
    }
    bool HasInfo(int64_t frame) const {
        return frame >= segment_start_ && frame < count_ && count_ - frame <= kInfoRing;
    }
    const FrameInfo &Info(int64_t frame) const { return infos_[frame % kInfoRing]; }

    // A grid this flat has no structure to compare.
    bool Flat(int64_t frame) const { return Info(frame).contrast < kFlatContrast; }
    // Correlation of two frames' grids (0 when either is flat).
    double Correlation(int64_t a, int64_t b) const;
    double CorrelationWithPrevious(int64_t j) const {
        return HasGrid(j) && HasGrid(j - 1) ? Correlation(j - 1, j) : 0;
    }
    bool SameShot(int64_t a, int64_t b, double threshold = kSameShotCorrelation) const {
        return HasGrid(a) && HasGrid(b) && Correlation(a, b) >= threshold;
    }
    // Mean absolute difference of two frames' grids, in luma levels.
    double Difference(int64_t a, int64_t b) const;
    BlendFit FitBlend(int64_t y, int64_t a, int64_t b) const;
    // A frame's grid cells (layout().cells() of them), while HasGrid.
    const Cell *Cells(int64_t frame) const { return Grid(frame); }

    // Mean change of the quantiles of two frames' profiles, in luma levels.
    double ProfileChange(int64_t a, int64_t b) const;
    // The same with each profile standardised (its mean taken out and
    // divided by its standard deviation): what brightness and contrast
    // alone cannot change.
    double ShapeChange(int64_t a, int64_t b) const;

    // The best correlation of b's grid with a's moved by up to `reach` cells
    // either way, over the cells they share (at least 0): motion of the
    // whole picture (a jolt, a pan) keeps it high, a change of shot does
    // not. The search stops at the first shift that reaches `enough`.
    double ShiftedCorrelation(int64_t a, int64_t b, int32_t reach,
                              double enough = std::numeric_limits<double>::infinity()) const;

private:
    const Cell *Grid(int64_t frame) const { return grids_.data() + (frame % kGridRing) * layout_.cells(); }
    Cell *Grid(int64_t frame) { return grids_.data() + (frame % kGridRing) * layout_.cells(); }
    const ProfilePoint *Profile(int64_t frame) const {
        return profiles_.data() + (frame % kGridRing) * kProfilePoints;
    }
    ProfilePoint *Profile(int64_t frame) { return profiles_.data() + (frame % kGridRing) * kProfilePoints; }
    FrameInfo &MutableInfo(int64_t frame) { return infos_[frame % kInfoRing]; }
    // cells^2 times the covariance of the grids of two frames.
    double Covariance(int64_t a, int64_t b) const;
    bool IsUniform(int64_t k, double contrast) const;
    // Running sums of the cells (and their squares) along each row.
    void RowPrefixes(int64_t frame, uint64_t *sums, uint64_t *squares) const;
    void AddProfile(int64_t k);
    std::size_t GridsSize() const { return static_cast<std::size_t>(kGridRing * layout_.cells()); }
    std::size_t PrefixesSize() const { return static_cast<std::size_t>(4 * layout_.rows * (layout_.columns + 1)); }

    int64_t count_ = 0;
    int64_t segment_start_ = 0;
    int32_t width_ = -1, height_ = -1, stride_ = -1;
    GridLayout layout_;
    std::vector<Cell> grids_;
    // Room for the row sums of two grids that ShiftedCorrelation compares.
    mutable std::vector<uint64_t> prefixes_;
    std::vector<ProfilePoint> profiles_;
    std::vector<ProfilePoint> profile_levels_;  // for this layout's cells
    std::vector<uint32_t> histogram_;
    std::vector<FrameInfo> infos_ = std::vector<FrameInfo>(kInfoRing);
};

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_FRAME_HISTORY_H
