// The judge of one detector report: a flash, a cut, a dissolve grown from
// it (alone or with the report that closes it), or nothing (too weak, or
// the same shot on either side).
#ifndef SCD_ANALYSIS_REPORT_JUDGE_H
#define SCD_ANALYSIS_REPORT_JUDGE_H

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "analysis_types.h"
#include "frame_history.h"

namespace scd::analysis {

struct Verdict {
    // kBoundary when `event` is the transition it makes (what becomes of it
    // is then the event queue's word), kFlash with its flash event, else
    // why it makes nothing.
    Decision decision = Decision::kBoundary;
    std::optional<Event> event;
    // The next waiting report closes the dissolve this one opens: it is
    // part of it.
    bool takes_next = false;
    // Correlation of the grids on either side of the transition, when
    // measured.
    double similarity = std::numeric_limits<double>::quiet_NaN();
    // The same shot because a jolt smeared both sides of the step
    // (SmearedThroughStep).
    bool smeared = false;
};

// Judges report `r` on the frames in `h` (up to the longest dissolve after
// it); `next` is the next report still waiting, or null.
Verdict JudgeReport(const FrameHistory &h, const Report &r, const Report *next, const Options &options);

// Frame `y` mixes the pictures of frames `a` and `b`: a blend that explains
// it clearly better than its own neighbour `near` does.
bool IsBlend(const FrameHistory &h, int64_t y, int64_t a, int64_t b, int64_t near);

// How much more the grid changes from a to b than between any two frames as
// far apart just beside them (infinite when nothing beside is known).
double Isolation(const FrameHistory &h, int64_t a, int64_t b);

// How much more the layout of the grid changes from a to b (one minus
// their correlation) than between any two frames as far apart just beside
// them (infinite when nothing beside is known or nothing changes there).
double StructureIsolation(const FrameHistory &h, int64_t a, int64_t b);

// The same for the distribution of the grid's cells (ProfileChange).
double ProfileIsolation(const FrameHistory &h, int64_t a, int64_t b);

// The picture changes from a to b kMotionIsolation times more than beside
// it, and the distribution of its cells kCutProfileIsolation times more:
// what a cut does and motion does not (it moves the cells, keeping their
// distribution).
bool ChangesItsCells(const FrameHistory &h, int64_t a, int64_t b);

// The picture changes its layout at once from a to b, by kJumpCutStructure
// at least, and kJumpCutIsolation times more than beside it or with its
// cells (ChangesItsCells), beside frames that are not repeats
// (kHeldFrameChange): a cut, even where the pictures across it correlate
// like one shot's.
bool JumpCut(const FrameHistory &h, int64_t a, int64_t b);

// A picture a few frames before a (kMotionReturnFirst to kMotionReturnLast)
// and the one as many after b are one picture, moved by at most
// kMotionReturnReach cells: their grids correlate from `enough` on.
bool ComesBack(const FrameHistory &h, int64_t a, int64_t b, double enough);

// Motion inside a shot, for a change that no report names (a hammer swung
// through a close-up, which the scan takes for a cut through one frame):
// the change from a to b stands out less than kMotionIsolation times from
// the frames beside it, and the picture comes back (ComesBack) from
// kMotionReturnConfident on.
bool MotionComesBack(const FrameHistory &h, int64_t a, int64_t b);

// A change from a to b (one or two frames on, both with grids) named below
// kMotionMaxConfidence that stands out less than `isolation` times: the
// reports the motion rules look at further.
bool WeakStep(const FrameHistory &h, int64_t a, int64_t b, float confidence, double isolation);

// Motion inside a shot for a change from a to b (one or two frames on)
// named below kMotionMaxConfidence that stands out less than
// kMotionIsolation times: with the grids' cells pooled two by two and each
// block moved to its best match, what is left of each step's change is at
// most kCutMovedShare of it (MovedShare).
bool CameraMovedAcross(const FrameHistory &h, int64_t a, int64_t b, float confidence);

// Motion inside a close-up for a change from a to b (one or two frames on)
// named below kMotionMaxConfidence that stands out less than
// kCloseUpIsolation times: with each block moved to its best match at full
// resolution, what is left of each step's change is at most
// kCloseUpMovedShare of it (MovedShare).
bool SubjectMovedAcross(const FrameHistory &h, int64_t a, int64_t b, float confidence);

// A cut through frame cut - 1 that no report names is a swing of the
// camera or a subject moved, whatever the scan's confidence: it stands out
// less than kMotionIsolation times, and with each block moved to its best
// match at full resolution each of its two steps leaves at most
// kScanSwingMovedShare of its change (MovedShare).
bool SwungThroughFrame(const FrameHistory &h, int64_t cut);

// Every frame strictly between a and b blends the two pictures, more of b's
// the later it comes.
bool BlendsBetween(const FrameHistory &h, int64_t a, int64_t b);

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_REPORT_JUDGE_H
