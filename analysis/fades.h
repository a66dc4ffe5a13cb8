// Fades and flashes: runs of near-uniform frames (black, white, any flat
// level), the ramps of fading frames around them, and what each run was:
// a fade (an event), a flash (the shot came back), a flat shot between two
// cuts, a leader the picture cuts out of (a cut), or a fade at an end of
// the input. Reports that fall in a finished
// run are absorbed by it.
#ifndef SCD_ANALYSIS_FADES_H
#define SCD_ANALYSIS_FADES_H

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis_types.h"
#include "frame_history.h"

namespace scd::analysis {

// The frames on either side of first..last (a flash) are closer to each
// other than to the flash: the shot came back.
bool ShotCameBack(const FrameHistory &h, int64_t before, int64_t first, int64_t last, int64_t after);

// The pictures at `before` and `after`, on either side of flash frames,
// are two shots: a cut made at the flash (see kFlashCutIsolation).
bool CutUnderFlash(const FrameHistory &h, int64_t before, int64_t after);

// Frames first..last (at most kMaxFlashFrames) are flashes over one shot,
// though it may not come back as it was: see fades.cpp.
bool FlashesOver(const FrameHistory &h, int64_t first, int64_t last, bool sudden);

// The picture of frame b is that of frame a, slipped as a whole by a few
// cells (a film frame out of register, a jolt): see kSlipExplained.
bool PictureSlipped(const FrameHistory &h, int64_t a, int64_t b);

class FadeTracker {
public:
    // What a report that falls in a finished run becomes.
    struct Absorption {
        Decision decision = Decision::kInFade;
        // The event the run made (a fade, a flash, or the cut out of a
        // leader), or -1.
        EventKind event_kind = EventKind::kFade;
        int64_t event_frame = -1;
    };

    void Clear();

    // Follows frame k (the newest in `h`); returns the fade it closes.
    std::optional<Event> OnFrame(const FrameHistory &h, int64_t k);
    // A flash of 1 to kMaxFlashFrames frames that are not uniform (a partial
    // flash, a strobe) just before frame k, the newest.
    std::optional<Event> FlashOnFrame(const FrameHistory &h, int64_t k);
    // Lit frames of a strobe that need not show the shot, kStrobeReach
    // frames before frame k, the newest.
    std::optional<Event> StrobeOnFrame(const FrameHistory &h, int64_t k);
    // End of a segment (input end or size change): a run still going is a
    // fade-out to the end, not a transition.
    std::optional<Event> CloseSegment(const FrameHistory &h);

    // Where a run still open starts (reports from there on must wait), or
    // kNever.
    int64_t OpenStart() const;

    // The finished run report `r` falls in, if any.
    std::optional<Absorption> Absorb(const FrameHistory &h, const Report &r);

    // No report still to come names a frame before `frame`.
    void Forget(int64_t frame);
    void ForgetAll() { closed_.clear(); }

private:
    struct Run {
        enum class Phase { kNone, kRun, kRampIn } phase = Phase::kNone;
        int64_t ramp_start = 0;  // first darkened frame (run_first when none)
        int64_t run_first = 0;
        int64_t run_last = 0;
        int64_t ramp_end = -1;  // last fading-in frame, -1 while none
        bool leading = false;   // the run began the segment: nothing fades out
        // The run went on too long to hold back what came before it: what
        // led into it is decided, and it is a flat shot of its own.
        bool split = false;
    };
    // A finished run: reports whose frames fall in `absorb_*` belong to it.
    struct Closed {
        int64_t absorb_first = 0;
        int64_t absorb_last = 0;
        Decision decision = Decision::kInFade;
        EventKind event_kind = EventKind::kFade;
        int64_t event_frame = -1;
        // The last frame a fade in brings up, or the frame a flash gives
        // back, when there is one: a report after it that changes the
        // picture is a cut out of that shot.
        int64_t faded_in = kNever;
    };
    static Event FlashEvent(const FrameHistory &h, int64_t first, int64_t last);
    static Closed FlashRun(int64_t before, int64_t back);

    void Start(const FrameHistory &h, int64_t k);
    std::optional<Event> Split(const FrameHistory &h, int64_t k);
    std::optional<Event> Close(const FrameHistory &h);

    Run run_;
    std::vector<Closed> closed_;
    // The frame before the earliest lit frames a strobe may yet take, or
    // kNever.
    int64_t strobe_hold_ = kNever;
};

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_FADES_H
