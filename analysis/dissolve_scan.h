// Dissolves no report names, found two ways: from the distribution of the
// grid's cell means (the profile), which motion leaves nearly unchanged:
// windows over which the profile changes much more than just before and
// just after, spread over several frames; and, for dissolves of any length
// and between pictures of like brightness, from spans whose every frame is
// a blend of the frames at its two ends, on a coarser grid.
#ifndef SCD_ANALYSIS_DISSOLVE_SCAN_H
#define SCD_ANALYSIS_DISSOLVE_SCAN_H

#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

#include "analysis_types.h"
#include "crossing_check.h"
#include "frame_history.h"
#include "motion_check.h"

namespace scd::analysis {

class DissolveScanner {
public:
    // Candidates that touch one another are decided together; a chain
    // longer than this is decided as it stands.
    static constexpr int64_t kMaxChainFrames = std::max(8 * kScanLongest, 2 * kBlendLongest);

    void Clear();

    // Looks at the windows whose frames after them are all in with frame k.
    void OnFrame(const FrameHistory &h, int64_t k);

    // What the scan must keep clear of: each cut, fade or flash made, and
    // each report decided, whatever became of it.
    void NoteEvent(const Event &e);
    void NoteReport(const Report &r) { reports_.push_back(r); }

    // Decides the windows once no window still to come can touch them and
    // the reports and fades around them are decided (`all`: now, as at the
    // end of input). `waiting` is the first report still to be decided, or
    // kNever; `open_fade` where a fade still open starts, or kNever. Returns
    // the events made, in the order to add them.
    std::vector<Event> Decide(const FrameHistory &h, bool all, int64_t waiting, int64_t open_fade,
                              const Options &options);

    // The earliest frame a scanned dissolve may still name.
    int64_t Horizon(int64_t count) const;

    // Frames a blend window reaches back from the newest frame: the shot
    // before it, the blended frames, the new shot after it.
    static constexpr int64_t kBlendReach = kBlendLongest + 2 * kBlendSteady + 1;

private:
    // A stretch of frames whose profile changes as a dissolve's does: `a`
    // the last frame of the old shot, `b` the first of the new one.
    struct Window {
        int64_t a = 0, b = 0;
        int64_t crossing = 0;      // first frame nearer the new shot's profile
        int64_t cut_frame = -1;    // the new shot's first frame, when it is a cut through one frame
        double concentration = 0;  // change across over the change beside
        float confidence = 0;
        // A span fitted as blends of its ends, and how far its frames stray
        // from a steady blend (lower is better).
        bool fitted = false;
        double stray = 0;
        // Motion inside one shot: never an event, but it still keeps the
        // windows it touches from being taken.
        bool inside_shot = false;
        // A cut window across which the camera moved (CameraMovedAcross
        // but for the confidence, known only when it is given out).
        bool camera_moved = false;
        // A cut window that is a swing through its frame (SwungThroughFrame),
        // for when no report names it.
        bool swung = false;
    };
    static bool Touch(const Window &x, int64_t first, int64_t last) { return x.a <= last + 2 && first <= x.b + 2; }
    void Look(const FrameHistory &h, int64_t a, int64_t b, int64_t span);
    // CameraMovedAcross the step into `cut`, whatever the confidence;
    // windows of many lengths share their cut frame.
    bool CutMoved(const FrameHistory &h, int64_t cut);
    int64_t moved_cut_ = -1;
    bool cut_moved_ = false;
    bool cut_swung_ = false;  // SwungThroughFrame, beside cut_moved_
    bool TouchesHardSpan(const Window &w) const;
    // A cut (or a report) ending at `last` that leaves a shot of two
    // frames or more before a fitted span.
    static bool AfterCut(const Window &w, int64_t last);
    // A report that is a cut's beside a fitted span, not the span's: such
    // a cut's before it, or one after its new shot's first frame.
    bool OtherShots(const Window &w, const Report &r) const;

    // The blend windows' coarse grids (cells pooled kBlendPoolColumns x kBlendPoolRows, as Levels) and n^2 times the
    // covariance of each pair of them, for the last kBlendRing frames.
    static constexpr int64_t kBlendRing = kBlendReach + 1;
    void AddCoarse(const FrameHistory &h, int64_t k);
    double Cov(int64_t i, int64_t j) const {
        const int64_t later = std::max(i, j);
        return gram_[static_cast<std::size_t>((later % kBlendRing) * kBlendRing + (later - std::min(i, j)))];
    }
    double Corr(int64_t i, int64_t j) const;
    // How much the old shot moves over its steady frames up to a (taken
    // over fewer of them where it jumps), scaled to kBlendSteady frames.
    struct OldShot {
        int64_t frame = -1, steady = 0;
        double moves = 0;
    };
    const OldShot &OldShotBefore(int64_t a);
    void LookBlends(const FrameHistory &h, int64_t b);

    int32_t coarse_columns_ = 0, coarse_cells_ = 0, coarse_stride_ = 0, coarse_shift_ = 0;
    int64_t coarse_from_ = 0;  // first frame of the segment with a coarse grid
    std::vector<Level> coarse_;
    std::vector<uint64_t> coarse_sums_;
    std::vector<double> gram_;
    std::vector<OldShot> old_shots_;  // by frame, for the last kBlendRing frames

    MotionCheck motion_;
    CrossingCheck crossing_;
    std::vector<Window> pending_;
    // Spans of the cuts, fades and flashes made so far that a window could
    // still touch.
    struct HardSpan {
        int64_t first = 0, last = 0;
        bool cut = false;
    };
    std::deque<HardSpan> hard_spans_;
    // Reports already decided that a window could still touch.
    std::deque<Report> reports_;
};

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_DISSOLVE_SCAN_H
