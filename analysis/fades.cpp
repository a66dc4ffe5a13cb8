#include "fades.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace scd::analysis {

namespace {

// Frame j is a dimmer copy of the frame before it.
// Motion under the fade (a camera whipping, noise in its faint frames) may
// take the structure away: then kFadeSteadyFrames steps in a row that each
// lose kFadeStep of the contrast, ending at j, still make it a fading frame.
bool DimmerThanBefore(const FrameHistory &h, int64_t j) {
    if (!h.HasInfo(j) || !h.HasInfo(j - 1) || j - 1 < h.segment_start()) return false;
    const FrameInfo &cur = h.Info(j), &prev = h.Info(j - 1);
    if (prev.uniform || cur.contrast >= prev.contrast * (1 - kFadeStep)) return false;
    if (cur.contrast <= kFaintContrast || h.CorrelationWithPrevious(j) >= kFadeCorrelation) return true;
    if (j - kFadeSteadyFrames < h.segment_start() || !h.HasInfo(j - kFadeSteadyFrames)) return false;
    for (int64_t m = j - kFadeSteadyFrames + 1; m < j; ++m)
        if (h.Info(m - 1).uniform || h.Info(m).contrast >= h.Info(m - 1).contrast * (1 - kFadeStep)) return false;
    return true;
}

// Frame m is brighter (or darker) than both frames beside it by kFlashStep
// and keeps the picture of one of them, moved as a hand-held camera moves
// it (by up to kMotionReturnReach cells).
bool LitFrame(const FrameHistory &h, int64_t before, int64_t m, int64_t after) {
    if (!h.HasGrid(before) || !h.HasGrid(m) || !h.HasGrid(after) || h.Info(before).uniform || h.Info(after).uniform)
        return false;
    const double level = h.Info(m).mean;
    const bool lit = level >= std::max(h.Info(before).mean, h.Info(after).mean) + kFlashStep ||
                     level <= std::min(h.Info(before).mean, h.Info(after).mean) - kFlashStep;
    return lit && (h.ShiftedCorrelation(before, m, kMotionReturnReach, kFadeCorrelation) >= kFadeCorrelation ||
                   h.ShiftedCorrelation(m, after, kMotionReturnReach, kFadeCorrelation) >= kFadeCorrelation);
}

// Frame j has kFadeStep less contrast than the frame before it, as a
// fading frame has, whatever its picture.
bool Dimming(const FrameHistory &h, int64_t j) {
    return h.HasInfo(j - 1) && j - 1 >= h.segment_start() &&
           h.Info(j).contrast < h.Info(j - 1).contrast * (1 - kFadeStep);
}

// Frame m is a flash frame beside pictures `before` and `after`: flat, or
// brighter (or darker) than both by kFlashStep.
bool AwayFrom(const FrameHistory &h, int64_t before, int64_t m, int64_t after) {
    const double level = h.Info(m).mean;
    return h.Info(m).uniform || level >= std::max(h.Info(before).mean, h.Info(after).mean) + kFlashStep ||
           level <= std::min(h.Info(before).mean, h.Info(after).mean) - kFlashStep;
}

// How often the light of frames before..after turns (brighter to darker or
// back, by kFlashStep or more). A fade turns once, at its faintest frames;
// a strobe at least twice.
int LightTurns(const FrameHistory &h, int64_t before, int64_t after) {
    int turns = 0, last_sign = 0;
    for (int64_t m = std::max(before, h.segment_start()); m < after && h.HasInfo(m + 1); ++m) {
        if (!h.HasInfo(m)) continue;
        const double step = h.Info(m + 1).mean - h.Info(m).mean;
        if (std::fabs(step) < kFlashStep) continue;
        const int sign = step > 0 ? 1 : -1;
        if (last_sign != 0 && sign != last_sign) ++turns;
        last_sign = sign;
    }
    return turns;
}

bool Strobes(const FrameHistory &h, int64_t before, int64_t after) { return LightTurns(h, before, after) >= 2; }

}  // namespace

// Frames first..last, all flash frames, strobe; or, struck at once
// (`sudden`), they light a shot that goes on under them: the picture after
// them differs from the one before by no more than the shot changes over
// as many frames before them (a shot that moves fast changes under a flash
// that dies out over a frame or two; a fade into another shot changes it
// more).
bool FlashesOver(const FrameHistory &h, int64_t first, int64_t last, bool sudden) {
    const int64_t before = first - 1, after = last + 1;
    if (!h.HasGrid(before) || !h.HasGrid(after) || h.Info(before).uniform || h.Info(after).uniform) return false;
    for (int64_t m = first; m <= last; ++m)
        if (!AwayFrom(h, before, m, after)) return false;
    if (Strobes(h, before, after)) return true;
    const int64_t span = after - before;
    return sudden && h.HasGrid(before - span) &&
           h.Difference(before, after) <= kFlashShotGoesOn * h.Difference(before - span, before);
}

// The pictures on either side of flash frames are two shots: their layout
// changes kFlashCutIsolation times more across than over as many frames on
// either side, and they share little of it. Anything looks like anything
// else next to a white frame, so a cut made at a flash passes for a shot
// that came back.
bool CutUnderFlash(const FrameHistory &h, int64_t before, int64_t after) {
    if (!h.HasGrid(before) || !h.HasGrid(after) || h.Correlation(before, after) >= kFlashCutCorrelation) return false;
    const int64_t s = after - before;
    double beside = -1;
    for (const auto &[x, y] : {std::pair{before - 2 * s, before - s}, std::pair{before - s, before},
                               std::pair{after, after + s}, std::pair{after + s, after + 2 * s}})
        if (h.HasGrid(x) && h.HasGrid(y)) beside = std::max(beside, 1 - h.Correlation(x, y));
    return beside >= 0 && 1 - h.Correlation(before, after) >= kFlashCutIsolation * beside;
}

bool ShotCameBack(const FrameHistory &h, int64_t before, int64_t first, int64_t last, int64_t after) {
    if (!h.HasGrid(before) || !h.HasGrid(after)) return false;
    return h.Difference(before, after) <
           kShotCameBack * std::min(h.Difference(before, first), h.Difference(last, after));
}

// A cut leaves little for a move of the whole picture to explain; a frame
// that slipped in the gate is explained by it almost entirely.
bool PictureSlipped(const FrameHistory &h, int64_t a, int64_t b) {
    if (!h.HasGrid(a) || !h.HasGrid(b) || h.Flat(a) || h.Flat(b)) return false;
    const double rho = h.Correlation(a, b);
    if (rho >= 1) return false;
    const double moved = h.ShiftedCorrelation(a, b, kMotionReturnReach);
    return moved >= kSlipCorrelation && (moved - rho) >= kSlipExplained * (1 - rho);
}

void FadeTracker::Clear() {
    run_ = Run{};
    closed_.clear();
    strobe_hold_ = kNever;
}

std::optional<Event> FadeTracker::OnFrame(const FrameHistory &h, int64_t k) {
    const bool uniform = h.Info(k).uniform;
    switch (run_.phase) {
        case Run::Phase::kNone:
            if (uniform) Start(h, k);
            return std::nullopt;
        case Run::Phase::kRun:
            if (!uniform) {
                run_.run_last = k - 1;
                run_.phase = Run::Phase::kRampIn;
                return std::nullopt;
            }
            if (run_.split || k - run_.ramp_start + 1 > kMaxHeldRunFrames) return Split(h, k);
            return std::nullopt;
        case Run::Phase::kRampIn: {
            const int64_t j = k - 1;  // the frame this one decides about
            const bool ramp = !uniform && j - run_.run_last <= kMaxFadeRampFrames &&
                              h.Info(k).contrast > h.Info(j).contrast * (1 + kFadeStep) &&
                              (h.Info(j).contrast <= kFaintContrast ||
                               h.CorrelationWithPrevious(k) >= kFadeCorrelation) &&
                              (run_.ramp_end == j - 1 || j == run_.run_last + 1);
            if (ramp) {
                run_.ramp_end = j;
                return std::nullopt;
            }
            // Flat again within a flash's length: one run of flash frames
            // (a strobe), which Close tells from a fade.
            if (uniform && !run_.split && k - run_.ramp_start + 1 <= kMaxFlashFrames) {
                run_.phase = Run::Phase::kRun;
                run_.ramp_end = -1;
                return std::nullopt;
            }
            std::optional<Event> fade = Close(h);
            if (uniform) Start(h, k);
            return fade;
        }
    }
    return std::nullopt;
}

void FadeTracker::Start(const FrameHistory &h, int64_t k) {
    run_ = Run{};
    run_.phase = Run::Phase::kRun;
    run_.run_first = run_.run_last = k;
    run_.leading = k == h.segment_start();
    int64_t first = k;
    while (first - 1 > h.segment_start() && k - (first - 1) <= kMaxFadeRampFrames && DimmerThanBefore(h, first - 1))
        --first;
    run_.ramp_start = first;
}

std::optional<Event> FadeTracker::Split(const FrameHistory &h, int64_t k) {
    std::optional<Event> out;
    if (!run_.split) {
        if (!run_.leading && run_.ramp_start < run_.run_first) {
            // Faded out into it: the fade ends the shot before.
            Event e;
            e.kind = EventKind::kFade;
            e.frame = e.last_frame = run_.run_first;
            e.first_frame = run_.ramp_start;
            e.time_us = h.Info(run_.run_first).pts;
            e.confidence = 1.0f;
            Closed fade;
            fade.absorb_first = run_.ramp_start - 1;
            fade.absorb_last = run_.run_first + 2;
            fade.event_frame = run_.run_first;
            closed_.push_back(fade);
            out = e;
        }
        // A cut into it is its report's; later reports are the flat shot's.
        Closed middle;
        middle.absorb_first = run_.run_first + 3;
        middle.absorb_last = kNever;
        closed_.push_back(middle);
        run_.split = true;
    }
    // Nothing before the last frames of the run waits for it.
    run_.ramp_start = run_.run_first = run_.run_last = k;
    return out;
}

// Frames before + 1 .. back - 1 were a flash over the shot, which is back
// at `back`: reports from `before` to just after it are the flash's, and one
// after it that changes the picture is a cut out of the shot.
FadeTracker::Closed FadeTracker::FlashRun(int64_t before, int64_t back) {
    Closed run;
    run.absorb_first = before;
    run.absorb_last = back + 2;
    run.decision = Decision::kFlash;
    run.event_kind = EventKind::kFlash;
    run.event_frame = back;
    run.faded_in = back;
    return run;
}

// The run ended and its fade-in (if any) is over.
std::optional<Event> FadeTracker::Close(const FrameHistory &h) {
    const Run f = run_;
    run_ = Run{};
    Closed run;
    run.absorb_first = f.ramp_start - 1;
    // A single frame between the uniform ones and a new shot already at its
    // full level is a cut through one blended frame, which starts at the
    // frame after it.
    const int64_t after = f.ramp_end + 1;
    const bool cut_through_one = f.ramp_end == f.run_last + 1 && h.HasInfo(after + 1) &&
                                 h.Info(after + 1).contrast <= h.Info(after).contrast * (1 + kFadeStep);
    const int64_t boundary = cut_through_one ? after : f.run_last + 1;
    const int64_t last = f.ramp_end >= 0 ? f.ramp_end + 1 : boundary;
    run.absorb_last = last + 2;
    if (f.split) {
        // Reports inside the flat shot were its own; those at its end are
        // the cut or the fade out of it.
        for (Closed &c : closed_)
            if (c.absorb_last == kNever) c.absorb_last = f.run_last - 1;
        run.absorb_first = f.run_last;
    }
    if (f.ramp_end >= 0 && !cut_through_one) run.faded_in = last;
    if (f.split && f.ramp_end >= 0 && !cut_through_one) {
        // A fade in out of the flat shot.
        Event e;
        e.kind = EventKind::kFade;
        e.frame = boundary;
        e.time_us = h.Info(boundary).pts;
        e.first_frame = boundary;
        e.last_frame = last;
        e.confidence = 1.0f;
        run.event_frame = boundary;
        closed_.push_back(run);
        return e;
    }
    if (f.leading || f.split) {
        // A leader of uniform frames that the picture cuts out of (straight,
        // or through one blended frame) is a shot of its own; one that the
        // picture fades in from only opens the input.
        if ((f.ramp_end < 0 || cut_through_one) && (f.split || f.run_last - f.run_first + 1 >= kMinLeaderFrames)) {
            Event e;
            e.kind = EventKind::kCut;
            e.frame = e.first_frame = e.last_frame = boundary;
            if (cut_through_one) e.first_frame = boundary - 1;
            e.duration = cut_through_one ? 1 : 0;
            e.time_us = h.Info(boundary).pts;
            e.confidence = 1.0f;  // raised to the best report's if there is one
            run.decision = Decision::kBoundary;
            run.event_kind = EventKind::kCut;
            run.event_frame = boundary;
            closed_.push_back(run);
            return e;
        }
        closed_.push_back(run);
        return std::nullopt;
    }
    const bool short_run = f.run_last - f.run_first + 1 <= kMaxFlashRunFrames;
    // The frames that left the shot, ramps and all: when they are few and
    // the shot came back, a flash, not a transition (also one that fades
    // back over a frame or two).
    int64_t flash_last = std::max(f.run_last, f.ramp_end);
    bool came_back = flash_last - f.ramp_start + 1 <= kMaxFlashFrames &&
                     ShotCameBack(h, f.ramp_start - 1, f.ramp_start, flash_last, flash_last + 1);
    // Under a moving picture the light can die out over one more frame
    // than a fade's ramp allows for: that frame is still lit, still shows
    // the shot, and the shot comes back after it.
    if (!came_back && flash_last - f.ramp_start + 2 <= kMaxFlashFrames &&
        LitFrame(h, f.ramp_start - 1, flash_last + 1, flash_last + 2) &&
        ShotCameBack(h, f.ramp_start - 1, f.ramp_start, flash_last + 1, flash_last + 2)) {
        ++flash_last;
        came_back = true;
    }
    // Two shots only look alike beside the flat frames: a cut at a flash
    // (unless the frames strobe, below).
    if (came_back && CutUnderFlash(h, f.ramp_start - 1, flash_last + 1)) came_back = false;
    // Strobes, and flashes over a shot that changes under them.
    if (!came_back && flash_last - f.ramp_start + 1 <= kMaxFlashFrames) {
        const bool sudden = f.ramp_start == f.run_first && !Dimming(h, f.ramp_start - 1);
        came_back = FlashesOver(h, f.ramp_start, flash_last, sudden);
    }
    if (came_back) {
        run.decision = Decision::kFlash;
        run.event_kind = EventKind::kFlash;
        run.event_frame = flash_last + 1;
        run.absorb_last = std::max(run.absorb_last, flash_last + 3);
        closed_.push_back(run);
        return FlashEvent(h, f.ramp_start, flash_last);
    }
    if (!short_run && f.ramp_start == f.run_first && f.ramp_end < 0) {
        // Cut in and cut out: a shot of a flat picture between two cuts,
        // which the reports at its ends make.
        return std::nullopt;
    }
    if (f.ramp_start < f.run_first && h.HasGrid(f.run_last + 1) &&
        h.Difference(f.run_last, f.run_last + 1) < kFlatShotStep) {
        // The flat frames go on into the picture after them without a step:
        // they are the first frames of a faint shot that the old one
        // faded (or dissolved) into, not a pause before a fade in.
        Event e;
        e.kind = EventKind::kFade;
        e.frame = e.last_frame = f.run_first;
        e.first_frame = f.ramp_start;
        e.time_us = h.Info(f.run_first).pts;
        e.confidence = 1.0f;  // raised to the best report's if there is one
        run.absorb_last = f.run_first + 2;
        run.faded_in = kNever;
        run.event_frame = f.run_first;
        closed_.push_back(run);
        return e;
    }
    Event e;
    e.kind = EventKind::kFade;
    e.frame = boundary;
    e.time_us = h.Info(boundary).pts;
    e.first_frame = f.ramp_start;
    e.last_frame = last;
    e.confidence = 1.0f;  // raised to the best report's if there is one
    e.has_report = false;
    run.event_frame = boundary;
    closed_.push_back(run);
    return e;
}

Event FadeTracker::FlashEvent(const FrameHistory &h, int64_t first, int64_t last) {
    Event e;
    e.kind = EventKind::kFlash;
    e.frame = last + 1;
    e.time_us = h.Info(last + 1).pts;
    e.first_frame = first;
    e.last_frame = last;
    e.confidence = 1.0f;  // the best report's, if one names it
    return e;
}

std::optional<Event> FadeTracker::FlashOnFrame(const FrameHistory &h, int64_t k) {
    // Frames first..k - 1, none of them uniform (runs of uniform frames are
    // followed above), all brighter or all darker than the frames on either
    // side, which show the same shot, and each still showing it.
    for (int64_t first = k - 1; first >= k - kMaxFlashFrames; --first) {
        const int64_t before = first - 1;
        if (before < h.segment_start() || !h.HasGrid(before) || h.Info(before).uniform || h.Info(k).uniform) break;
        if (h.Info(first).uniform) break;
        const double level = std::max(h.Info(before).mean, h.Info(k).mean);
        const double floor = std::min(h.Info(before).mean, h.Info(k).mean);
        bool brighter = true, darker = true;
        for (int64_t m = first; m < k; ++m) {
            brighter = brighter && h.Info(m).mean >= level + kFlashStep;
            darker = darker && h.Info(m).mean <= floor - kFlashStep;
        }
        if (!brighter && !darker) continue;
        // The shot came back, or went on under the flash as fast as it moved
        // before it.
        const int64_t span = k - before;
        if (!ShotCameBack(h, before, first, k - 1, k) &&
            !(h.HasGrid(before - span) &&
              h.Difference(before, k) <= kFlashShotGoesOn * h.Difference(before - span, before)))
            continue;
        // A flash lays light over the picture and keeps its structure (moved
        // as a hand-held camera moves it); a short shot of another picture
        // does not.
        bool kept = true;
        for (int64_t m = first; m < k && kept; ++m)
            kept = std::max(h.ShiftedCorrelation(before, m, kMotionReturnReach, kFadeCorrelation),
                            h.ShiftedCorrelation(m, k, kMotionReturnReach, kFadeCorrelation)) >= kFadeCorrelation;
        if (!kept) continue;
        if (!closed_.empty() && closed_.back().absorb_last >= first && closed_.back().absorb_first <= k) return std::nullopt;
        closed_.push_back(FlashRun(before, k));
        return FlashEvent(h, first, k - 1);
    }
    return std::nullopt;
}

// Frames first..after - 1, none of them flat, all kFlashStep brighter or
// all darker than the frames on either side, which match each other far
// better than either matches them (ShotCameBack). Returns false also when
// no earlier `first` can qualify.
static bool LitBetween(const FrameHistory &h, int64_t first, int64_t after, bool *stop) {
    const int64_t before = first - 1;
    *stop = before < h.segment_start() || !h.HasGrid(before) || !h.HasGrid(after) || h.Info(first).uniform ||
            (h.Info(before).uniform && h.Info(after).uniform);  // a run of flat frames, followed above
    if (*stop) return false;
    const double level = std::max(h.Info(before).mean, h.Info(after).mean);
    const double floor = std::min(h.Info(before).mean, h.Info(after).mean);
    bool brighter = true, darker = true;
    for (int64_t m = first; m < after; ++m) {
        brighter = brighter && h.Info(m).mean >= level + kFlashStep;
        darker = darker && h.Info(m).mean <= floor - kFlashStep;
    }
    return (brighter || darker) && ShotCameBack(h, before, first, after - 1, after);
}

// Lit frames of a strobe may show anything (a flat colour, lightning drawn
// over the picture), so they need not keep the shot's structure: frames
// whose neighbours match each other far better than either matches them
// (LitBetween), while the light turns kStrobeTurns times over them and
// kStrobeReach frames on either side (a lone flash turns once), are a
// flash. Looked at kStrobeReach frames after them, to see the light there;
// until then, reports and the scan from the frame before them wait.
std::optional<Event> FadeTracker::StrobeOnFrame(const FrameHistory &h, int64_t k) {
    std::optional<Event> made;
    const int64_t after = k - kStrobeReach;
    bool stop = false;
    for (int64_t first = after - 1; first >= after - kMaxFlashFrames && !made; --first) {
        const int64_t before = first - 1;
        if (!LitBetween(h, first, after, &stop)) {
            if (stop) break;
            continue;
        }
        if (LightTurns(h, before - kStrobeReach, after + kStrobeReach) < kStrobeTurns) continue;
        // Frames a run already took (its event comes after them).
        if (std::any_of(closed_.begin(), closed_.end(),
                        [&](const Closed &c) { return c.absorb_first < first && first < c.event_frame; }))
            break;
        closed_.push_back(FlashRun(before, after));
        made = FlashEvent(h, first, after - 1);
    }
    // What the frames still to come may yet make a strobe of.
    strobe_hold_ = kNever;
    for (int64_t a = after + 1; a <= k; ++a)
        for (int64_t first = a - 1; first >= a - kMaxFlashFrames; --first) {
            if (LitBetween(h, first, a, &stop)) strobe_hold_ = std::min(strobe_hold_, first - 1);
            if (stop) break;
        }
    return made;
}

int64_t FadeTracker::OpenStart() const {
    return std::min(run_.phase == Run::Phase::kNone ? kNever : run_.ramp_start - 1, strobe_hold_);
}

std::optional<Event> FadeTracker::CloseSegment(const FrameHistory &h) {
    std::optional<Event> fade;
    if (run_.phase == Run::Phase::kRampIn) {
        fade = Close(h);
    } else if (run_.phase == Run::Phase::kRun && (run_.leading || run_.ramp_start < run_.run_first)) {
        // Faded out to the end: nothing follows the fade.
        Closed run;
        run.absorb_first = run_.ramp_start - 1;
        run.absorb_last = kNever;
        closed_.push_back(run);
    }
    run_ = Run{};
    strobe_hold_ = kNever;
    return fade;
}

std::optional<FadeTracker::Absorption> FadeTracker::Absorb(const FrameHistory &h, const Report &r) {
    for (Closed &run : closed_) {
        if (r.frame < run.absorb_first || r.frame > run.absorb_last) continue;
        // Just before the first darkened frame, only a report that keeps the
        // picture is the fade's start; one that changes it is a cut into the
        // shot that then fades.
        if (r.frame == run.absorb_first && h.HasGrid(r.frame - 1 - r.duration) && h.HasGrid(r.frame) &&
            h.Correlation(r.frame - 1 - r.duration, r.frame) < kFadeCorrelation)
            continue;
        // Likewise after the faded-in shot is up (or the flash is over): a
        // cut out of it two frames on is no part of the fade, the shot's own
        // motion (up to kMotionReturnReach cells) is.
        if (run.faded_in != kNever && r.frame - 1 - r.duration >= run.faded_in && h.HasGrid(r.frame - 1 - r.duration) &&
            h.HasGrid(r.frame) &&
            h.ShiftedCorrelation(r.frame - 1 - r.duration, r.frame, kMotionReturnReach, kFadeCorrelation) <
                kFadeCorrelation)
            continue;
        Absorption a;
        a.decision = run.decision;
        a.event_kind = run.event_kind;
        a.event_frame = run.event_frame;
        return a;
    }
    return std::nullopt;
}

void FadeTracker::Forget(int64_t frame) {
    closed_.erase(std::remove_if(closed_.begin(), closed_.end(),
                                 [&](const Closed &run) { return run.absorb_last < frame; }),
                  closed_.end());
}

}  // namespace scd::analysis
