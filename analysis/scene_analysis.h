// Scene analysis: turns the detector's cut reports, and cheap statistics of
// the recent frames, into scene boundaries: one event per transition (cut,
// fade, dissolve), flashes told apart, nothing inside a shot that only
// changed its lighting, its noise or its encoder keyframe.
//
// The analyser owns one detector. Frames go in one at a time, in
// presentation order; events come out in frame order, some frames later
// than the detector's own reports (a gradual transition is decided once it
// is over). Finish() decides what the end of the input still allows.
#ifndef SCD_ANALYSIS_SCENE_ANALYSIS_H
#define SCD_ANALYSIS_SCENE_ANALYSIS_H

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace scd::analysis {

enum class EventKind { kCut, kFade, kDissolve, kFlash };

// "cut", "fade", "dissolve", "flash".
const char *KindName(EventKind kind);

struct Event {
    EventKind kind = EventKind::kCut;
    // Index (from 0) of the first frame of the new scene: the detector's
    // frame for a cut; for a fade the first frame after its uniform frames;
    // for a dissolve its middle frame; for a flash the frame after it.
    int64_t frame = 0;
    int64_t time_us = 0;      // presentation time given with `frame`
    int64_t first_frame = 0;  // the transition's frames, inclusive
    int64_t last_frame = 0;
    float confidence = 0;
    // From the detector report behind the event, when there is one.
    bool has_report = false;
    int32_t duration = 0;    // the report's Duration (0 or 1)
    int32_t grid_frame = 0;  // the report's FrameNumber (25 fps grid)

    bool is_boundary() const { return kind != EventKind::kFlash; }
};

struct Options {
    // Detector reports below this confidence are not boundaries.
    float min_confidence = 0.0f;
    // A boundary less than this many frames (or microseconds) after the
    // previous one, or after the first frame, is dropped. 0: no minimum.
    int64_t min_scene_frames = 0;
    int64_t min_scene_us = 0;
    // Tell single bright or dark frames from cuts through one frame.
    bool flash_check = true;
    // Exactly what the detector reports, each report a cut: nothing merged,
    // dropped or added (the options above are ignored).
    bool raw_reports = false;
};

Options DefaultOptions();

// One row per frame for users who want to see why a boundary was or was
// not made.
struct FrameStats {
    int64_t frame = 0;
    int64_t time_us = 0;
    double mean = 0;      // mean luma
    double contrast = 0;  // standard deviation of the coarse grid's cells
    double change = 0;    // mean absolute change of the grid since the previous frame
    bool uniform = false; // near-uniform (black, white or any flat level)
    // The detector report that names this frame as the first of a new shot.
    bool report = false;
    float report_confidence = 0;
    int32_t report_duration = 0;
    // Correlation of the grids of the frames on either side of the
    // transition the report was judged as (1: the same picture), or NaN
    // when not measured.
    double similarity = std::numeric_limits<double>::quiet_NaN();
    // What became of that report: "boundary", "below-min-confidence",
    // "same-shot", "flash", "in-fade", "in-dissolve", "duplicate",
    // "min-scene-len", or "" when there is none.
    const char *decision = "";
    // The kind of the event whose frame this is ("cut", "fade", ...), or "".
    const char *event = "";
    // Mean change of the quantiles of the grid's cell means since the
    // previous frame (luma levels): what the scan for dissolves measures.
    double distribution_change = 0;
};

// Out of memory, the constructor and each call throw std::bad_alloc, as the
// standard containers do.
class Analyzer {
public:
    explicit Analyzer(const Options &options = DefaultOptions());
    ~Analyzer();
    Analyzer(const Analyzer &) = delete;
    Analyzer &operator=(const Analyzer &) = delete;

    // Analyses the next frame: `height` rows of `stride` bytes, of which the
    // first `width` samples count (0 <= width <= stride, stride * height
    // bytes readable), with its presentation time. Appends the events this
    // frame decides, in frame order; with `stats`, the rows of the frames
    // whose analysis is complete.
    void Push(const uint8_t *plane, int32_t stride, int64_t pts_us, int32_t width, int32_t height,
              std::vector<Event> *events, std::vector<FrameStats> *stats = nullptr);

    // End of input: appends what can still be decided, and the remaining
    // stats rows. Push after Finish starts a new input as Reset does.
    void Finish(std::vector<Event> *events, std::vector<FrameStats> *stats = nullptr);

    // Starts over: frame indices count from 0 again.
    void Reset();

    // Frames pushed since creation or the last reset.
    int64_t frames() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct Scene {
    int64_t number = 0;  // 1, 2, ...
    int64_t first_frame = 0;
    int64_t last_frame = 0;
    int64_t start_us = 0;
    int64_t end_us = 0;  // start of the next scene, or `end_us` for the last
    // The boundary that opens it ("cut", "fade" or "dissolve"; empty for
    // the first scene) and that boundary's frames, inclusive.
    std::string transition;
    int64_t transition_first = 0, transition_last = 0;
    int64_t frames() const { return last_frame - first_frame + 1; }
};

// The scenes that the boundary events (in frame order) cut `frames` frames
// into; flashes do not split scenes. `first_us` is the first frame's time,
// `end_us` the end of the last frame. A scene never ends before it starts,
// even where the input's times run backwards.
std::vector<Scene> ScenesFromEvents(const std::vector<Event> &events, int64_t frames,
                                    int64_t first_us, int64_t end_us);

}  // namespace scd::analysis

#endif  // SCD_ANALYSIS_SCENE_ANALYSIS_H
