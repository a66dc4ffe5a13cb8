#include "report_judge.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "blur_check.h"
#include "fades.h"
#include "motion_check.h"

namespace scd::analysis {

bool IsBlend(const FrameHistory &h, int64_t y, int64_t a, int64_t b, int64_t near) {
    if (!h.HasGrid(a) || !h.HasGrid(b) || h.Info(a).uniform || h.Info(b).uniform) return false;
    const BlendFit fit = h.FitBlend(y, a, b);
    if (!fit.valid || fit.wa < kMinBlendWeight || fit.wb < kMinBlendWeight) return false;
    const double rho = h.Correlation(y, near);
    const double alone = std::sqrt(std::max(0.0, 1 - rho * rho));
    return fit.residual <= kBlendGain * alone;
}

bool BlendsBetween(const FrameHistory &h, int64_t a, int64_t b) {
    if (b - a - 1 < 2 || b - a - 1 > kMaxDissolveFrames || !h.HasGrid(a) || !h.HasGrid(b) || h.Info(a).uniform ||
        h.Info(b).uniform || h.SameShot(a, b))
        return false;
    double first_weight = 0, last_weight = -1;
    bool mixed = false;
    for (int64_t m = a + 1; m < b; ++m) {
        const BlendFit fit = h.FitBlend(m, a, b);
        // A dissolve moves from one picture to the other at a steady pace.
        const double pace = static_cast<double>(m - a) / static_cast<double>(b - a);
        if (!fit.valid || fit.residual > kPairResidual || fit.wa < -kPairSlack || fit.wb < -kPairSlack ||
            fit.wb < last_weight - kPairSlack || std::fabs(fit.wb - pace) > kPairPace)
            return false;
        if (m == a + 1) first_weight = fit.wb;
        mixed = mixed || (fit.wa >= kPairMixed && fit.wb >= kPairMixed);
        last_weight = fit.wb;
    }
    // From mostly the old picture to mostly the new one, through mixes.
    return mixed && first_weight < 0.5 && last_weight > 0.5;
}

// The pairs of frames as far apart as a and b that Isolation and
// StructureIsolation compare with: the two spans just before a and the two
// just after b.
template <typename F>
static double LargestBeside(const FrameHistory &h, int64_t a, int64_t b, F change) {
    const int64_t s = b - a;
    double beside = 0;
    for (const auto &[x, y] : {std::pair{a - 2 * s, a - s}, std::pair{a - s, a}, std::pair{b, b + s}, std::pair{b + s, b + 2 * s}})
        if (h.HasGrid(x) && h.HasGrid(y)) beside = std::max(beside, change(x, y));
    return beside;
}

// The change from frame a to b over the largest change between two frames
// as far apart, of the two spans just before a and the two just after b.
double Isolation(const FrameHistory &h, int64_t a, int64_t b) {
    const double beside = LargestBeside(h, a, b, [&h](int64_t x, int64_t y) { return h.Difference(x, y); });
    return beside > 0 ? h.Difference(a, b) / beside : std::numeric_limits<double>::infinity();
}

double StructureIsolation(const FrameHistory &h, int64_t a, int64_t b) {
    const auto layout_change = [&h](int64_t x, int64_t y) { return 1 - h.Correlation(x, y); };
    const double beside = LargestBeside(h, a, b, layout_change);
    return beside > 0 ? layout_change(a, b) / beside : std::numeric_limits<double>::infinity();
}

double ProfileIsolation(const FrameHistory &h, int64_t a, int64_t b) {
    const double beside = LargestBeside(h, a, b, [&h](int64_t x, int64_t y) { return h.ProfileChange(x, y); });
    return beside > 0 ? h.ProfileChange(a, b) / beside : std::numeric_limits<double>::infinity();
}

bool ChangesItsCells(const FrameHistory &h, int64_t a, int64_t b) {
    return Isolation(h, a, b) >= kMotionIsolation && ProfileIsolation(h, a, b) >= kCutProfileIsolation;
}

bool JumpCut(const FrameHistory &h, int64_t a, int64_t b) {
    if (!h.HasGrid(a) || !h.HasGrid(b) || h.Flat(a) || h.Flat(b) || 1 - h.Correlation(a, b) < kJumpCutStructure)
        return false;
    // Frames repeated beside it (a drawing held over frames, a still) tell
    // nothing of how the shot moves: any change stands out from them.
    if (LargestBeside(h, a, b, [&h](int64_t x, int64_t y) { return h.Difference(x, y); }) < kHeldFrameChange)
        return false;
    return StructureIsolation(h, a, b) >= kJumpCutIsolation || ChangesItsCells(h, a, b);
}

bool ComesBack(const FrameHistory &h, int64_t a, int64_t b, double enough) {
    for (int64_t k = kMotionReturnFirst; k <= kMotionReturnLast; ++k)
        if (h.HasGrid(a - k) && h.HasGrid(b + k) &&
            h.ShiftedCorrelation(a - k, b + k, kMotionReturnReach, enough) >= enough)
            return true;
    return false;
}

bool WeakStep(const FrameHistory &h, int64_t a, int64_t b, float confidence, double isolation) {
    return confidence < kMotionMaxConfidence && b - a <= 2 && h.HasGrid(a) && h.HasGrid(b) &&
           Isolation(h, a, b) < isolation;
}

// A swing or a zoom of the camera so fast that the pictures across no
// longer correlate still moves their parts: blocks of the pooled grid moved
// to their best match explain most of the change, which they explain far
// less across a cut. A jump cut moves them too, but at once; the camera
// gathers speed over the frames before. Across a frame (a report through
// one blended frame) each of the two steps must be motion: a blend is
// half explained by the picture before it.
bool CameraMovedAcross(const FrameHistory &h, int64_t a, int64_t b, float confidence) {
    if (!WeakStep(h, a, b, confidence, kMotionIsolation)) return false;
    for (int64_t m = a + 1; m <= b; ++m)
        if (MovedShare(h, m - 1, m, true) > kCutMovedShare) return false;
    return true;
}

// A subject that moves fast in a close-up changes the picture more than
// the frames beside it do, but each step is the picture before it with its
// parts moved; across a cut (a jump cut too: frames are left out, so the
// parts have moved further and changed) the moves leave more.
bool SubjectMovedAcross(const FrameHistory &h, int64_t a, int64_t b, float confidence) {
    if (!WeakStep(h, a, b, confidence, kCloseUpIsolation)) return false;
    for (int64_t m = a + 1; m <= b; ++m)
        if (MovedShare(h, m - 1, m, false) > kCloseUpMovedShare) return false;
    return true;
}

// Across a cut each step into and out of the frame between leaves most of
// the new picture unexplained; a swing moves one picture along, so the
// moves explain much of both steps. A named cut is left to the report's
// own rules: a jump cut can be explained as well at its one step.
bool SwungThroughFrame(const FrameHistory &h, int64_t cut) {
    if (!h.HasGrid(cut - 2) || !h.HasGrid(cut - 1) || !h.HasGrid(cut) || Isolation(h, cut - 1, cut) >= kMotionIsolation)
        return false;
    for (int64_t m = cut - 1; m <= cut; ++m)
        if (MovedShare(h, m - 1, m, false) > kScanSwingMovedShare) return false;
    return true;
}

bool MotionComesBack(const FrameHistory &h, int64_t a, int64_t b) {
    return Isolation(h, a, b) < kMotionIsolation && ComesBack(h, a, b, kMotionReturnConfident);
}

// Motion inside a shot (a head turning towards the lens, a hand-held
// jolt, a hand crossing close) changes the picture over several frames; a
// cut, even a jump cut inside one shot, changes it at once: much more
// across it than over the frames on either side. A report across a change
// that stands out little is motion when the picture a few frames on is the
// one a few frames before, moved (a jolt or a turn comes back, a new shot
// does not); a weak one also when the pictures across it still share their
// layout, and any when the whole picture moved across it (a fast pan). A
// confident report stands.
static bool MotionInsideShot(const FrameHistory &h, int64_t a, int64_t b, float confidence, double similarity) {
    if (confidence >= kMotionMaxConfidence) return false;
    if (CameraMovedAcross(h, a, b, confidence)) return true;  // a swing too fast to correlate
    const double isolation = Isolation(h, a, b);
    if (isolation < kMotionIsolation) {
        const bool back = confidence < kConfidentReport
                              ? similarity >= kMotionCorrelation || ComesBack(h, a, b, kMotionReturnWeak)
                              : ComesBack(h, a, b, kMotionReturnCorrelation);
        if (back || h.ShiftedCorrelation(a, b, kMotionReturnReach, kMotionShifted) >= kMotionShifted) return true;
    }
    return SubjectMovedAcross(h, a, b, confidence);
}

Verdict JudgeReport(const FrameHistory &h, const Report &r, const Report *next, const Options &options) {
    Verdict v;
    if (r.duration == 1 && options.flash_check && ShotCameBack(h, r.frame - 2, r.frame - 1, r.frame - 1, r.frame)) {
        v.decision = Decision::kFlash;
        Event e = EventFromReport(EventKind::kFlash, r, h.Info(r.frame).pts);
        e.first_frame = e.last_frame = r.frame - 1;  // the flash frame itself
        v.event = e;
        return v;
    }
    // Grow the transition while the frame at either end is a blend of the
    // pictures beyond it.
    int64_t a = r.frame - 1 - r.duration, b = r.frame;
    // The detector reports a dissolve at its first blended frame and at its
    // first frame of the new shot: a report closing this one that way makes
    // one dissolve with it.
    float confidence = r.confidence;
    const bool paired = next && std::max(r.confidence, next->confidence) >= kMinPairConfidence &&
                        BlendsBetween(h, a, next->frame);
    if (paired) {
        b = next->frame;
        confidence = std::max(confidence, next->confidence);
    }
    while (b - a - 1 < kMaxDissolveFrames) {
        if (IsBlend(h, a, a - 1, b, a - 1)) {
            --a;
        } else if (IsBlend(h, b, a, b + 1, b + 1)) {
            ++b;
        } else {
            break;
        }
    }
    // A dissolve, whose evidence is spread thin, must join two clearly
    // different pictures; otherwise the report stands on its own.
    if (b - a - 1 >= 2 && h.SameShot(a, b, kDissolveMaxCorrelation)) {
        a = r.frame - 1 - r.duration;
        b = r.frame;
        confidence = r.confidence;
    } else if (paired) {
        v.takes_next = true;
    }
    const int64_t blended = b - a - 1;
    // Dissolves spread their change over many frames, so the detector
    // reports them with little confidence: the blend is the evidence.
    if (confidence < (blended >= 2 ? kMinDissolveConfidence : options.min_confidence)) {
        v.decision = Decision::kBelowMinConfidence;
        return v;
    }
    if (h.HasGrid(a) && h.HasGrid(b)) v.similarity = h.Correlation(a, b);
    // A confident report needs a closer likeness to be overruled: two shots
    // of one scene can share much of their layout. A jump cut shares nearly
    // all of it, but changes it at once.
    if (h.SameShot(a, b, confidence >= kConfidentReport ? kSameShotCorrelation : kSameShotWeakReport) &&
        !(blended < 2 && JumpCut(h, a, b))) {
        v.decision = Decision::kSameShot;
        return v;
    }
    if (blended < 2 && SmearedThroughStep(h, a, b, confidence)) {
        v.decision = Decision::kSameShot;
        v.smeared = true;
        return v;
    }
    if (blended < 2 && MotionInsideShot(h, a, b, confidence, v.similarity)) {
        v.decision = Decision::kSameShot;
        return v;
    }
    Event e;
    if (blended >= 2) {
        e = EventFromReport(EventKind::kDissolve, r, 0);
        e.confidence = confidence;
        e.frame = a + (blended + 2) / 2;
        e.time_us = h.Info(e.frame).pts;
        e.first_frame = a + 1;
        e.last_frame = b;
    } else {
        e = EventFromReport(EventKind::kCut, r, h.Info(r.frame).pts);
    }
    v.event = e;
    return v;
}

}  // namespace scd::analysis
