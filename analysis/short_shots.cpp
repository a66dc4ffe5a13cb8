#include "short_shots.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "report_judge.h"

namespace scd::analysis {

namespace {

// Grown from the step j - 1 -> j while the frame at either end is a blend
// of the pictures beyond it, inside lo..hi: `a` the old shot's last frame,
// `b` the new one's first; valid only when it is clearly a transition.
struct Found {
    int64_t a = 0, b = 0;
    bool valid = false;
};

// How many times more the distribution of the cells changes from a to b
// than over any step of the two frames on either side, inside lo..hi.
double StepProfileIsolation(const FrameHistory &h, int64_t a, int64_t b, int64_t lo, int64_t hi) {
    double beside = 0;
    for (int64_t k = std::max(lo, a - 2); k < a; ++k)
        if (h.HasGrid(k)) beside = std::max(beside, h.ProfileChange(k, k + 1));
    for (int64_t k = b; k < std::min(hi, b + 2); ++k)
        if (h.HasGrid(k + 1)) beside = std::max(beside, h.ProfileChange(k, k + 1));
    return beside > 0 ? h.ProfileChange(a, b) / beside : std::numeric_limits<double>::infinity();
}

Found Grow(const FrameHistory &h, int64_t j, int64_t lo, int64_t hi) {
    Found f;
    int64_t a = j - 1, b = j;
    while (b - a - 1 < kMaxDissolveFrames) {
        if (a - 1 >= lo && IsBlend(h, a, a - 1, b, a - 1)) {
            --a;
        } else if (b + 1 <= hi && IsBlend(h, b, a, b + 1, b + 1)) {
            ++b;
        } else {
            break;
        }
    }
    // Steady shots on either side, two different pictures, and between them
    // nothing but blends of the two.
    if (a - 1 < lo || b + 1 > hi || !h.HasGrid(a - 1) || !h.HasGrid(b + 1)) return f;
    if (h.Info(a).uniform || h.Info(b).uniform) return f;
    if (h.Correlation(a, b) >= kDissolveMaxCorrelation) return f;
    if (std::max(h.Difference(a - 1, a), h.Difference(b, b + 1)) > kBesideSteady * h.Difference(a, b)) {
        // Shots that move fast on either side are not steady, but a hard
        // step between two of them still changes the distribution of the
        // cells far more than their motion does.
        const double iso = b - a == 1 ? StepProfileIsolation(h, a, b, lo, hi) : 0;
        if (!(b - a == 1 && iso >= kBesideCutProfileIsolation)) return f;
    }
    // A hard step with no report must also change the distribution of the
    // cells, as motion does not: drawings held for frames in animation and
    // strobes step like cuts.
    const int64_t blended = b - a - 1;
    if (blended == 0 && h.ProfileChange(a, b) < kMotionProfileChange) return f;
    if (blended == 1 && !(IsBlend(h, a + 1, a, b, a) && IsBlend(h, a + 1, a, b, b))) return f;
    // Motion can pass for a blend frame by frame; the distribution of the
    // cells, which motion leaves nearly unchanged, tells them apart.
    if (blended >= 2 && (!BlendsBetween(h, a, b) || h.ProfileChange(a, b) < kScanMinChange ||
                         h.ShapeChange(a, b) < kScanMinShapeChange))
        return f;
    f.a = a;
    f.b = b;
    f.valid = true;
    return f;
}

// The transition grown from the largest step between frames first..last
// (steps j - 1 -> j) that is one, the largest first.
Found Look(const FrameHistory &h, int64_t first, int64_t last, int64_t lo, int64_t hi) {
    std::vector<std::pair<double, int64_t>> steps;
    for (int64_t k = std::max(first, lo + 1); k <= std::min(last, hi); ++k)
        if (h.HasGrid(k - 1) && h.HasGrid(k)) steps.emplace_back(h.Difference(k - 1, k), k);
    std::stable_sort(steps.begin(), steps.end(), [](const auto &x, const auto &y) { return x.first > y.first; });
    for (const auto &step : steps) {
        const Found f = Grow(h, step.second, lo, hi);
        if (f.valid) return f;
    }
    return Found{};
}

// The distribution of the cells steps every frame of a dissolve and hardly
// at all in the shots beside it, even where their content changes
// completely from frame to frame (the fit of two ends cannot follow
// those). The run of such steps grown from the step j - 1 -> j, inside
// lo..hi.
Found RunFrom(const FrameHistory &h, int64_t j, int64_t lo, int64_t hi, bool after) {
    Found f;
    const auto step = [&](int64_t m) { return h.Info(m).profile_step; };
    const double floor = kBesideRunFloor * step(j);
    int64_t a = j - 1, b = j;
    while (a - 1 > lo && step(a) >= floor) --a;
    while (b + 1 < hi && step(b + 1) >= floor) ++b;
    const int64_t blended = b - a - 1;
    if (blended < 2 || blended > kMaxDissolveFrames || a - 1 < lo || b + 1 > hi || !h.HasGrid(a - 1) ||
        !h.HasGrid(b + 1))
        return f;
    double smallest = step(j), steps = 0, largest = 0;
    for (int64_t m = a; m <= b; ++m) {
        if (!h.HasGrid(m) || h.Info(m).uniform) return f;
        if (m == a) continue;
        smallest = std::min(smallest, step(m));
        largest = std::max(largest, step(m));
        steps += step(m);
    }
    if (std::max(step(a), step(b + 1)) > kBesideRunQuiet * smallest || smallest < kBesideRunFloor * largest) return f;
    // Only a short shot that changes from frame to frame defeats the fit; a
    // held picture beside a jolt of the camera does not change at all.
    const double shot_change = after ? h.Difference(a - 1, a) : h.Difference(b, b + 1);
    if (shot_change < kBesideRunChanging * h.Difference(a, b)) return f;
    // Spread over its frames, a change of the picture's make-up, to another
    // picture: no cut, no change of exposure, no flash.
    if (largest > kScanMaxStepShare * steps || h.ProfileChange(a, b) < kScanMinChange ||
        h.ShapeChange(a, b) < kScanMinShapeChange || h.Correlation(a, b) >= kDissolveMaxCorrelation)
        return f;
    f.a = a;
    f.b = b;
    f.valid = true;
    return f;
}

// The run grown from the largest step j - 1 -> j between frames
// first..last that is one, the largest first (a fade's own steps beside
// the short shot are larger still).
Found ProfileRun(const FrameHistory &h, int64_t first, int64_t last, int64_t lo, int64_t hi, bool after) {
    std::vector<std::pair<double, int64_t>> steps;
    for (int64_t k = std::max(first, lo + 1); k <= std::min(last, hi); ++k)
        if (h.HasGrid(k)) steps.emplace_back(h.Info(k).profile_step, k);
    std::stable_sort(steps.begin(), steps.end(), [](const auto &x, const auto &y) { return x.first > y.first; });
    for (const auto &step : steps) {
        const Found f = RunFrom(h, step.second, lo, hi, after);
        if (f.valid) return f;
    }
    return Found{};
}

}  // namespace

std::vector<Event> FindBeside(const FrameHistory &h, const Event &e, const std::vector<Report> &reports,
                              int64_t earliest, const Options &options) {
    std::vector<Event> out;
    const int64_t newest = h.count() - 1;
    // After: the short shot runs from e's last frame to a, at least a frame on.
    Found after = Look(h, e.last_frame + 2, e.last_frame + 1 + kBesideFrames, e.last_frame,
                       std::min(newest, e.last_frame + kBesideFrames + kMaxDissolveFrames + 2));
    // Before: it runs from b to the frame before e, at least a frame back.
    Found before = Look(h, e.first_frame - 1 - kBesideFrames, e.first_frame - 2,
                        std::max(h.segment_start(), e.first_frame - kBesideFrames - kMaxDissolveFrames - 3),
                        e.first_frame - 1);
    // Failing those, a run of profile steps beside a short shot.
    if (!after.valid)
        after = ProfileRun(h, e.last_frame + 2, e.last_frame + 1 + kBesideRunShot, e.last_frame,
                           std::min(newest, e.last_frame + kBesideRunShot + kMaxDissolveFrames + 2), true);
    if (!before.valid)
        before = ProfileRun(h, e.first_frame - 1 - kBesideRunShot, e.first_frame - 2,
                            std::max(h.segment_start(), e.first_frame - kBesideRunShot - kMaxDissolveFrames - 3),
                            e.first_frame - 1, false);
    for (const Found &f : {before, after}) {
        if (!f.valid) continue;
        // The judge drops a hard step reported below the minimum confidence
        // unseen (right after a cut the detector's confidence is held down),
        // so such a report does not stand for the step.
        const bool hard = f.b - f.a - 1 < 2;
        const bool reported = std::any_of(reports.begin(), reports.end(), [&](const Report &r) {
            return f.a + 1 <= r.frame && r.frame <= f.b + 1 && !(hard && r.confidence < options.min_confidence);
        });
        if (reported) continue;
        Event t;
        const int64_t blended = f.b - f.a - 1;
        t.kind = blended >= 2 ? EventKind::kDissolve : EventKind::kCut;
        t.frame = blended >= 2 ? f.a + (blended + 2) / 2 : f.b;
        t.first_frame = f.a + 1;
        t.last_frame = f.b;
        t.duration = blended == 1 ? 1 : 0;
        t.time_us = h.Info(t.frame).pts;
        t.confidence = static_cast<float>(std::min(1.0, 1 - h.Correlation(f.a, f.b)));
        if (t.frame < earliest || t.confidence < options.min_confidence) continue;
        out.push_back(t);
    }
    return out;
}

}  // namespace scd::analysis
