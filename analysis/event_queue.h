// Decided events on their way out: merged where they are one transition,
// held until no event still to come can fall before them, then delivered
// in frame order with the minimum scene length applied.
#ifndef SCD_ANALYSIS_EVENT_QUEUE_H
#define SCD_ANALYSIS_EVENT_QUEUE_H

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis_types.h"

namespace scd::analysis {

// Events that share or touch frames are one transition, except a cut into
// a shot that then fades.
bool Overlaps(const Event &a, const Event &b);

class EventQueue {
public:
    struct Added {
        // What became of the event: kBoundary when it went in (alone or
        // absorbing another), else what absorbed it.
        Decision decision = Decision::kBoundary;
        // The event that went in, if one did.
        std::optional<Event> inserted;
        // An event it absorbed: its frame, and what it became.
        int64_t absorbed_frame = -1;
        Decision absorbed = Decision::kNone;
    };
    struct Delivery {
        Event event;
        bool dropped = false;  // too soon after the previous boundary
    };

    explicit EventQueue(const Options &options) : options_(options) {}
    void Clear();

    // Adds a decided event, merging it with an overlapping one: the wider
    // transition stays, the other is absorbed into it. Flashes that touch
    // are one flash over all their frames.
    Added Add(const Event &e);
    // Adds an event as it stands.
    void Insert(const Event &e);

    // An event not yet delivered that a fade or leader made takes a report
    // it absorbed, if it is the best so far (its confidence is that of its
    // best report).
    void Raise(EventKind kind, int64_t frame, const Report &r);

    // Hands out the events before `horizon`; `segment_start` is the first
    // frame of the current frame size, whose boundary no minimum removes.
    std::vector<Delivery> Deliver(int64_t horizon, int64_t segment_start);

private:
    bool TooSoon(const Event &e) const;

    Options options_;
    std::vector<Event> decided_;  // not yet delivered, in frame order
    bool delivered_any_ = false;
    Event last_delivered_;
    int64_t last_boundary_frame_ = 0;
    int64_t last_boundary_us_ = 0;
};

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_EVENT_QUEUE_H
