/*
 * Keeps decided events sorted by frame until the caller's horizon passes them, and folds events
 * that describe one transition into a single entry. Add merges or refuses a new event, Insert
 * places it, Raise lets reports refine it while it waits, and Deliver takes the front of the
 * queue. The last boundary handed out is remembered, because both the duplicate test in Add and
 * the minimum scene length in Deliver measure from it.
 */
#include "event_queue.h"

#include <algorithm>
#include <cstddef>

namespace scd::analysis {

bool Overlaps(const Event &a, const Event &b) {
    // Spans that merely adjoin count: one ending at 10 overlaps one starting at 11, but not one
    // starting at 12.
    if (a.first_frame > b.last_frame + 1 || b.first_frame > a.last_frame + 1) return false;
    const auto cut_then_fade = [](const Event &cut, const Event &fade) {
        return cut.kind == EventKind::kCut && fade.kind == EventKind::kFade && cut.last_frame < fade.first_frame;
    };
    return !cut_then_fade(a, b) && !cut_then_fade(b, a);
}

void EventQueue::Clear() {
    decided_.clear();
    delivered_any_ = false;
    last_boundary_frame_ = 0;
    last_boundary_us_ = 0;
}

EventQueue::Added EventQueue::Add(const Event &e) {
    Added added;
    // A delivered boundary can no longer be widened or replaced, so whatever overlaps it is
    // refused here.
    if (e.is_boundary() && delivered_any_ && Overlaps(e, last_delivered_)) {
        added.decision = Decision::kDuplicate;
        return added;
    }
    if (e.kind == EventKind::kFlash) {
        // Flashes that follow one another without a frame of the shot between
        // them (a strobe) are one flash over all their frames.
        for (std::size_t i = 0; i < decided_.size(); ++i) {
            const Event &other = decided_[i];
            if (other.kind != EventKind::kFlash || e.first_frame > other.frame || other.first_frame > e.frame) continue;
            // Copied before the erase below, which invalidates `other`. The later-ending flash
            // supplies the frame and time.
            Event merged = e.last_frame >= other.last_frame ? e : other;
            merged.first_frame = std::min(e.first_frame, other.first_frame);
            merged.confidence = std::max(e.confidence, other.confidence);
            decided_.erase(decided_.begin() + static_cast<std::ptrdiff_t>(i));
            // Added again because the widened flash may now reach another queued one; each round
            // removes an entry, so this ends.
            return Add(merged);
        }
        Insert(e);
        added.inserted = e;
        return added;
    }
    for (std::size_t i = 0; i < decided_.size(); ++i) {
        Event &other = decided_[i];
        if (!other.is_boundary() || !e.is_boundary() || !Overlaps(e, other)) continue;
        const int64_t span = e.last_frame - e.first_frame;
        const int64_t other_span = other.last_frame - other.first_frame;
        // On equal spans the queued event stays and only its confidence can rise.
        if (span > other_span) {
            added.absorbed_frame = other.frame;
            added.absorbed = e.kind == EventKind::kFade ? Decision::kInFade : Decision::kInDissolve;
            Event merged = e;
            merged.confidence = std::max(e.confidence, other.confidence);
            decided_.erase(decided_.begin() + static_cast<std::ptrdiff_t>(i));
            Insert(merged);
            added.inserted = merged;
            return added;
        }
        other.confidence = std::max(other.confidence, e.confidence);
        added.decision = other.kind == EventKind::kFade       ? Decision::kInFade
                         : other.kind == EventKind::kDissolve ? Decision::kInDissolve
                                                              : Decision::kDuplicate;
        return added;
    }
    Insert(e);
    added.inserted = e;
    return added;
}

void EventQueue::Insert(const Event &e) {
    // Events on the same frame keep the order they were added in.
    auto at = std::upper_bound(decided_.begin(), decided_.end(), e,
                               [](const Event &a, const Event &b) { return a.frame < b.frame; });
    decided_.insert(at, e);
}

void EventQueue::Raise(EventKind kind, int64_t frame, const Report &r) {
    for (Event &e : decided_) {
        if (e.kind != kind || e.frame != frame) continue;
        // The first report replaces the initial confidence even when lower: 1.0 becomes 0.6, then
        // 0.5 changes nothing and 0.8 is taken.
        if (!e.has_report || r.confidence > e.confidence) {
            e.has_report = true;
            e.confidence = r.confidence;
            e.duration = r.duration;
            e.grid_frame = r.grid_frame;
        }
        return;
    }
}

bool EventQueue::TooSoon(const Event &e) const {
    // With nothing delivered yet, the distance counts from frame 0; a minimum of zero turns its
    // test off.
    if (options_.min_scene_frames > 0 && e.frame - last_boundary_frame_ < options_.min_scene_frames) return true;
    return options_.min_scene_us > 0 && e.time_us - last_boundary_us_ < options_.min_scene_us;
}

std::vector<EventQueue::Delivery> EventQueue::Deliver(int64_t horizon, int64_t segment_start) {
    std::vector<Delivery> out;
    std::size_t n = 0;
    while (n < decided_.size() && decided_[n].frame < horizon) ++n;
    for (std::size_t i = 0; i < n; ++i) {
        const Event &e = decided_[i];
        // The boundary a change of frame size makes, which no minimum removes.
        const bool new_geometry = e.kind == EventKind::kCut && !e.has_report && e.frame == segment_start;
        if (e.is_boundary() && !options_.raw_reports && !new_geometry && TooSoon(e)) {
            // A dropped boundary does not restart the count: with a minimum of 10 and boundaries
            // at 100, 106 and 112, 106 is dropped and 112 passes.
            out.push_back({e, true});
            continue;
        }
        if (e.is_boundary()) {
            last_boundary_frame_ = e.frame;
            last_boundary_us_ = e.time_us;
            last_delivered_ = e;
            delivered_any_ = true;
        }
        out.push_back({e, false});
    }
    decided_.erase(decided_.begin(), decided_.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

}  // namespace scd::analysis
