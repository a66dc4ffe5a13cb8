#include "dissolve_scan.h"

#include <algorithm>
#include <limits>

namespace scd::analysis {

static_assert(3 * kScanLongest < FrameHistory::kGridRing, "the dissolve scan looks back over three windows");

void DissolveScanner::Clear() {
    pending_.clear();
    hard_spans_.clear();
    reports_.clear();
}

void DissolveScanner::NoteEvent(const Event &e) {
    if (e.kind == EventKind::kDissolve) return;
    // A fade's faintest frames go unseen at either end; they are not a
    // dissolve either.
    const int64_t reach = e.kind == EventKind::kFade ? kFadeUnseenFrames : 0;
    hard_spans_.emplace_back(e.first_frame - reach, e.last_frame + reach);
}

void DissolveScanner::OnFrame(const FrameHistory &h, int64_t k) {
    for (int64_t span = kScanShortest; span <= kScanLongest; ++span) {
        const int64_t b = k - span, a = b - span;
        if (a - span >= h.segment_start()) Look(h, a, b, span);
    }
}

void DissolveScanner::Look(const FrameHistory &h, int64_t a, int64_t b, int64_t span) {
    const double across = h.ProfileChange(a, b);
    if (across < kScanMinChange) return;
    const double beside = std::max(h.ProfileChange(a - span, a), h.ProfileChange(b, b + span));
    if (across < kScanConcentration * beside) return;
    double steps = 0, largest = 0, largest_pair = 0;
    int64_t pair_end = -1;
    for (int64_t m = a; m <= b; ++m) {
        if (h.Info(m).uniform) return;  // fades and flashes have their own rules
        if (m == a) continue;
        const double step = h.Info(m).profile_step;
        steps += step;
        largest = std::max(largest, step);
        if (m > a + 1 && h.Info(m - 1).profile_step + step > largest_pair) {
            largest_pair = h.Info(m - 1).profile_step + step;
            pair_end = m;
        }
    }
    // A change in one step is a cut, which the detector reports.
    if (largest > kScanMaxStepShare * steps) return;
    if (h.ShapeChange(a, b) < kScanMinShapeChange) return;
    if (h.Correlation(a, b) >= kDissolveMaxCorrelation) return;
    Window w;
    w.a = a;
    w.b = b;
    w.crossing = b;
    for (int64_t m = a + 1; m < b; ++m) {
        if (h.ProfileChange(a, m) >= h.ProfileChange(m, b)) {
            w.crossing = m;
            break;
        }
    }
    // Two steps in a row that carry the change: a cut through the frame
    // between them.
    if (largest_pair >= kScanCutThrough * steps) w.cut_frame = pair_end;
    w.concentration = beside > 0 ? across / beside : std::numeric_limits<double>::infinity();
    w.confidence = static_cast<float>(1 - beside / across);
    pending_.push_back(w);
}

bool DissolveScanner::TouchesHardSpan(const Window &w) const {
    return std::any_of(hard_spans_.begin(), hard_spans_.end(),
                       [&](const std::pair<int64_t, int64_t> &s) { return Touch(w, s.first, s.second); });
}

std::vector<Event> DissolveScanner::Decide(const FrameHistory &h, bool all, int64_t waiting, int64_t open_fade,
                                           const Options &options) {
    std::vector<Event> made;
    // Windows still to come start no earlier than this.
    int64_t oldest = h.count() - 3 * kScanLongest;
    for (const Window &w : pending_) oldest = std::min(oldest, w.a);
    while (!hard_spans_.empty() && hard_spans_.front().second + 2 < oldest) hard_spans_.pop_front();
    while (!reports_.empty() && reports_.front().frame + 2 < oldest) reports_.pop_front();
    // Windows at a cut, fade or flash already made will never be taken:
    // dropped now, they hold nothing back.
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [&](const Window &w) { return TouchesHardSpan(w); }),
                   pending_.end());
    if (pending_.empty()) return made;
    int64_t first_a = kNever, last_b = 0;
    for (const Window &w : pending_) {
        first_a = std::min(first_a, w.a);
        last_b = std::max(last_b, w.b);
    }
    const bool settled = h.count() - 2 * kScanLongest > last_b + 2 && waiting > last_b + 2 && open_fade > last_b + 2;
    if (!all && !settled && last_b - first_a <= kMaxChainFrames) return made;
    std::vector<Window> windows;
    windows.swap(pending_);
    std::stable_sort(windows.begin(), windows.end(),
                     [](const Window &x, const Window &y) { return x.concentration > y.concentration; });
    std::vector<Window> taken;
    for (const Window &w : windows) {
        if (std::any_of(taken.begin(), taken.end(), [&](const Window &t) { return Touch(w, t.a, t.b); })) continue;
        taken.push_back(w);
    }
    for (const Window &w : taken) {
        Event e;
        e.confidence = w.confidence;
        // A window that holds reports is judged by the best of them, as a
        // report that grew into the same transition would be.
        const Report *best = nullptr;
        for (const Report &r : reports_)
            if (Touch(w, r.frame - 1 - r.duration, r.frame) && (!best || r.confidence > best->confidence)) best = &r;
        if (best) {
            e.confidence = best->confidence;
            e.has_report = true;
            e.duration = best->duration;
            e.grid_frame = best->grid_frame;
        }
        const float minimum = best && w.cut_frame < 0 ? kMinDissolveConfidence : options.min_confidence;
        if (e.confidence < minimum) continue;
        if (w.cut_frame >= 0) {
            e.kind = EventKind::kCut;
            e.frame = e.last_frame = w.cut_frame;
            e.first_frame = w.cut_frame - 1;
            e.duration = 1;
        } else {
            e.kind = EventKind::kDissolve;
            e.frame = w.crossing;
            e.first_frame = w.a + 1;
            e.last_frame = w.b;
        }
        e.time_us = h.Info(e.frame).pts;
        made.push_back(e);
    }
    return made;
}

int64_t DissolveScanner::Horizon(int64_t count) const {
    int64_t horizon = count - 2 * kScanLongest;
    for (const Window &w : pending_) horizon = std::min(horizon, w.a + 1);
    return horizon;
}

}  // namespace scd::analysis
