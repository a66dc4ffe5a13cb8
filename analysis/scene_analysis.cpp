#include "scene_analysis.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <new>
#include <optional>
#include <utility>

#include "analysis_types.h"
#include "dissolve_scan.h"
#include "event_queue.h"
#include "fades.h"
#include "frame_history.h"
#include "report_judge.h"
#include "scd.h"
#include "short_shots.h"
#include "thresholds.h"
#include "zoom_check.h"

namespace scd::analysis {

namespace {

// A report waits this many frames before it is decided, so that the
// frames after it (a dissolve's end) are there to look at.
constexpr int64_t kHold = kMaxDissolveFrames + 2;

}  // namespace

const char *KindName(EventKind kind) {
    switch (kind) {
        case EventKind::kCut: return "cut";
        case EventKind::kFade: return "fade";
        case EventKind::kDissolve: return "dissolve";
        case EventKind::kFlash: return "flash";
    }
    return "cut";
}

const char *DecisionName(Decision decision) {
    switch (decision) {
        case Decision::kNone: return "";
        case Decision::kBoundary: return "boundary";
        case Decision::kBelowMinConfidence: return "below-min-confidence";
        case Decision::kSameShot: return "same-shot";
        case Decision::kFlash: return "flash";
        case Decision::kInFade: return "in-fade";
        case Decision::kInDissolve: return "in-dissolve";
        case Decision::kDuplicate: return "duplicate";
        case Decision::kMinSceneLen: return "min-scene-len";
    }
    return "";
}

Options DefaultOptions() {
    Options o;
    o.min_confidence = kDefaultMinConfidence;
    return o;
}

// The orchestrator: each frame goes to the detector and the history, then
// to the fade tracker and the dissolve scan; reports wait until the frames
// after them are in, then the judge decides them; every event made goes
// through the queue, which delivers it once nothing still to come can fall
// before it.
struct Analyzer::State {
    Options options;
    Scd *scd = nullptr;

    FrameHistory history;
    FadeTracker fades;
    DissolveScanner scan;
    EventQueue queue;
    std::deque<Report> reports;  // waiting to be decided, in frame order
    std::deque<Report> recent;   // decided, while their frames have grids
    // Steps of reports the judge found a jolt that smears both sides: a
    // scan window the same report names is that jolt.
    std::deque<std::pair<int64_t, int64_t>> smeared;
    // Boundaries the fade tracker made, waiting for the frames after them to
    // be looked at for a transition beside them.
    std::deque<Event> beside_due;
    int64_t delivered_to = 0;  // the latest horizon delivered to

    std::deque<FrameStats> rows;
    int64_t first_row = 0;
    bool keep_rows = false;
    // Between Read and Decide: what the detector said, and what a size
    // change already decided.
    bool read_pending = false;
    bool read_new_geometry = false;
    bool read_reported = false;
    ScdResult read_result{};
    std::vector<Event> carried_events;
    std::vector<FrameStats> carried_rows;

    explicit State(const Options &o) : options(o), scd(ScdCreate()), queue(o) {
        if (!scd) throw std::bad_alloc();
    }
    ~State() {
        if (scd) ScdDestroy(scd);
    }

    bool Scans() const { return !options.raw_reports; }
    FrameHistory::Wants Wants() const {
        FrameHistory::Wants w;
        // Raw reports keep grids only for the statistics rows, once asked for.
        w.grids = !options.raw_reports || keep_rows;
        w.profiles = Scans();
        w.change = keep_rows;
        return w;
    }
    int64_t count() const { return history.count(); }

    FrameStats *Row(int64_t frame) {
        if (!keep_rows || frame < first_row || frame - first_row >= static_cast<int64_t>(rows.size()))
            return nullptr;
        return &rows[frame - first_row];
    }
    void SetDecision(int64_t frame, Decision decision) {
        if (FrameStats *row = Row(frame)) row->decision = DecisionName(decision);
    }

    void Clear() {
        if (scd) ScdReset(scd);
        history.Clear();
        fades.Clear();
        scan.Clear();
        queue.Clear();
        reports.clear();
        recent.clear();
        smeared.clear();
        beside_due.clear();
        delivered_to = 0;
        read_pending = false;
        carried_events.clear();
        carried_rows.clear();
        rows.clear();
        first_row = 0;
    }

    // Adds an event to the queue and tells the scan and the rows what it did.
    Decision Add(const Event &e) {
        const EventQueue::Added added = queue.Add(e);
        if (added.absorbed != Decision::kNone) SetDecision(added.absorbed_frame, added.absorbed);
        if (added.inserted && Scans()) scan.NoteEvent(*added.inserted);
        return added.decision;
    }
    // A fade or a cut out of a leader: the frames beside it are looked at
    // once they are in.
    void AddFade(const std::optional<Event> &e) {
        if (!e) return;
        const Decision d = Add(*e);
        if (d == Decision::kBoundary) beside_due.push_back(*e);
    }
    void LookBesideFades(bool all) {
        while (!beside_due.empty() &&
               (all || count() - 1 >= beside_due.front().last_frame + kBesideFrames + kMaxDissolveFrames + 3)) {
            const Event e = beside_due.front();
            beside_due.pop_front();
            AddBeside(e, kNever);
        }
    }

    void Decide(const Report &r) {
        scan.NoteReport(r);
        recent.push_back(r);
        while (!recent.empty() && recent.front().frame < count() - FrameHistory::kGridRing) recent.pop_front();
        if (const std::optional<FadeTracker::Absorption> run = fades.Absorb(history, r)) {
            queue.Raise(run->event_kind, run->event_frame, r);
            SetDecision(r.frame, run->decision);
            return;
        }
        Verdict v = JudgeReport(history, r, reports.empty() ? nullptr : &reports.front(), options);
        if (v.smeared) smeared.emplace_back(r.frame - 1 - r.duration, r.frame);
        if (v.takes_next) {
            SetDecision(reports.front().frame, Decision::kInDissolve);
            reports.pop_front();
        }
        if (FrameStats *row = Row(r.frame); row && !std::isnan(v.similarity)) row->similarity = v.similarity;
        // A weak cut across a picture that only slipped, or zoomed, is the
        // same shot.
        if (v.event && v.event->kind == EventKind::kCut && v.event->confidence < kMotionMaxConfidence &&
            (PictureSlipped(history, v.event->first_frame - 1, v.event->frame) ||
             ZoomedAcross(history, v.event->first_frame - 1, v.event->frame, v.event->confidence))) {
            v.event.reset();
            v.decision = Decision::kSameShot;
        }
        Decision decision = v.decision;
        if (v.event) {
            const Decision added = Add(*v.event);
            if (decision == Decision::kBoundary) decision = added;
        }
        SetDecision(r.frame, decision);
        // Nothing before the frames this report held back has gone out.
        if (decision == Decision::kBoundary) AddBeside(*v.event, r.frame - kMaxDissolveFrames);
    }

    bool NamesSmeared(const Event &e) const {
        return e.has_report && std::any_of(smeared.begin(), smeared.end(), [&](const auto &s) {
                   return s.first <= e.last_frame && e.first_frame - 1 <= s.second;
               });
    }

    // The transitions the detector kept quiet about beside boundary `e`,
    // none before `earliest` nor before what was delivered.
    void AddBeside(const Event &e, int64_t earliest) {
        std::vector<Report> known(reports.begin(), reports.end());
        known.insert(known.end(), recent.begin(), recent.end());
        earliest = earliest == kNever ? delivered_to : std::max(earliest, delivered_to);
        for (const Event &t : FindBeside(history, e, known, earliest, options)) Add(t);
    }

    void DecideReady(int64_t now, bool all) {
        while (!reports.empty()) {
            const Report r = reports.front();
            if (!all && (now < r.frame + kHold || r.frame >= fades.OpenStart())) break;
            reports.pop_front();
            Decide(r);
        }
    }

    void DecideScan(bool all) {
        const int64_t waiting = reports.empty() ? kNever : reports.front().frame;
        for (const Event &e : scan.Decide(history, all, waiting, fades.OpenStart(), options)) {
            // A cut through one frame that no report names may be motion.
            if (e.kind == EventKind::kCut && !e.has_report &&
                MotionComesBack(history, e.first_frame - 1, e.last_frame))
                continue;
            if (NamesSmeared(e)) continue;
            if (Add(e) == Decision::kBoundary) AddBeside(e, kNever);
        }
        // Every window still to come starts at the scan's horizon or later.
        const int64_t from = scan.Horizon(count()) - 1;
        while (!smeared.empty() && smeared.front().second < from) smeared.pop_front();
    }

    // Every event still to come has its frame at or after this one.
    int64_t Horizon() const {
        int64_t h = count() - SCD_REPORT_DELAY - kMaxDissolveFrames;
        if (!reports.empty()) h = std::min(h, reports.front().frame - kMaxDissolveFrames - 1);
        h = std::min(h, fades.OpenStart());
        if (!beside_due.empty()) h = std::min(h, beside_due.front().last_frame + 2);
        return Scans() ? std::min(h, scan.Horizon(count())) : h;
    }

    void Deliver(int64_t horizon, std::vector<Event> *events, std::vector<FrameStats> *stats) {
        delivered_to = std::max(delivered_to, horizon);
        for (const EventQueue::Delivery &d : queue.Deliver(horizon, history.segment_start())) {
            if (d.dropped) {
                SetDecision(d.event.frame, Decision::kMinSceneLen);
                continue;
            }
            if (FrameStats *row = Row(d.event.frame)) row->event = KindName(d.event.kind);
            if (events) events->push_back(d.event);
        }
        // No report still to come names a frame before the horizon.
        fades.Forget(horizon);
        while (keep_rows && !rows.empty() && first_row < horizon) {
            if (stats) stats->push_back(rows.front());
            rows.pop_front();
            ++first_row;
        }
    }

    // Decides everything the frames so far allow, as at the end of input.
    void CloseSegment() {
        AddFade(fades.CloseSegment(history));
        DecideReady(count(), true);
        LookBesideFades(true);
        if (Scans()) DecideScan(true);
    }

    // The part of Push that reads the plane.
    void Read(const uint8_t *plane, int32_t s, int64_t pts, int32_t w, int32_t h) {
        read_pending = false;
        read_new_geometry = history.NewGeometry(s, w, h);
        if (read_new_geometry) {
            if (count() > 0) {
                CloseSegment();
                Deliver(kNever, &carried_events, &carried_rows);
                fades.ForgetAll();
            }
            history.StartSegment(s, w, h);
        }
        read_result = ScdResult{};
        read_reported = ScdDetect(scd, plane, s, pts, w, h, &read_result) != 0;
        history.Add(plane, s, pts, Wants());
        read_pending = true;
    }

    // The part of Push that decides, after Read.
    void Decide(std::vector<Event> *events, std::vector<FrameStats> *stats) {
        if (!read_pending) return;
        read_pending = false;
        keep_rows = stats != nullptr || keep_rows;
        if (events) events->insert(events->end(), carried_events.begin(), carried_events.end());
        if (stats) stats->insert(stats->end(), carried_rows.begin(), carried_rows.end());
        carried_events.clear();
        carried_rows.clear();
        const int64_t k = count() - 1;
        const FrameInfo &info = history.Info(k);
        if (keep_rows) {
            if (rows.empty()) first_row = k;
            FrameStats row;
            row.frame = k;
            row.time_us = info.pts;
            row.mean = info.mean;
            row.contrast = info.contrast;
            row.change = info.change;
            row.uniform = info.uniform;
            row.distribution_change = info.profile_step;
            rows.push_back(row);
        }
        if (read_new_geometry && k > 0 && !options.raw_reports) {
            // A new frame size starts a new shot; the detector starts over.
            Event e;
            e.frame = e.first_frame = e.last_frame = k;
            e.time_us = info.pts;
            e.confidence = 1.0f;
            Add(e);
            SetDecision(k, Decision::kBoundary);
        }

        if (read_reported) {
            Report r;
            r.frame = SCD_CUT_INDEX(k, read_result.Duration);
            r.confidence = read_result.Probability;
            r.duration = read_result.Duration;
            r.grid_frame = read_result.FrameNumber;
            if (FrameStats *row = Row(r.frame)) {
                row->report = true;
                row->report_confidence = r.confidence;
                row->report_duration = r.duration;
            }
            if (options.raw_reports) {
                queue.Insert(EventFromReport(EventKind::kCut, r, history.Info(r.frame).pts));
                SetDecision(r.frame, Decision::kBoundary);
            } else {
                auto at = std::upper_bound(reports.begin(), reports.end(), r,
                                           [](const Report &x, const Report &y) { return x.frame < y.frame; });
                reports.insert(at, r);
            }
        }
        if (options.raw_reports) {
            // The next call may still name the frame 7 calls back.
            Deliver(count() - SCD_REPORT_DELAY, events, stats);
            return;
        }
        if (history.layout().cells() > 0) {
            AddFade(fades.OnFrame(history, k));
            if (options.flash_check) {
                AddFade(fades.FlashOnFrame(history, k));
                AddFade(fades.StrobeOnFrame(history, k));
            }
            scan.OnFrame(history, k);
        }
        DecideReady(k, false);
        LookBesideFades(false);
        DecideScan(false);
        Deliver(Horizon(), events, stats);
    }

    void Finish(std::vector<Event> *events, std::vector<FrameStats> *stats) {
        Decide(events, stats);
        keep_rows = stats != nullptr || keep_rows;
        CloseSegment();
        Deliver(kNever, events, stats);
        Clear();
    }
};

Analyzer::Analyzer(const Options &options) : state_(std::make_unique<State>(options)) {}
Analyzer::~Analyzer() = default;

void Analyzer::Push(const uint8_t *plane, int32_t stride, int64_t pts_us, int32_t width,
                    int32_t height, std::vector<Event> *events, std::vector<FrameStats> *stats) {
    state_->keep_rows = state_->keep_rows || stats != nullptr;
    state_->Read(plane, stride, pts_us, width, height);
    state_->Decide(events, stats);
}

void Analyzer::Finish(std::vector<Event> *events, std::vector<FrameStats> *stats) {
    state_->Finish(events, stats);
}

void Analyzer::Reset() { state_->Clear(); }

int64_t Analyzer::frames() const { return state_->count(); }

std::vector<Scene> ScenesFromEvents(const std::vector<Event> &events, int64_t frames,
                                    int64_t first_us, int64_t end_us) {
    std::vector<Scene> scenes;
    if (frames <= 0) return scenes;
    Scene scene;
    scene.number = 1;
    scene.start_us = first_us;
    for (const Event &e : events) {
        if (!e.is_boundary() || e.frame <= scene.first_frame || e.frame >= frames) continue;
        scene.last_frame = e.frame - 1;
        scene.end_us = std::max(e.time_us, scene.start_us);
        scenes.push_back(scene);
        Scene next;
        next.number = scene.number + 1;
        next.first_frame = next.last_frame = e.frame;
        next.start_us = e.time_us;
        next.transition = KindName(e.kind);
        next.transition_first = e.first_frame;
        next.transition_last = e.last_frame;
        scene = std::move(next);
    }
    scene.last_frame = frames - 1;
    scene.end_us = std::max(end_us, scene.start_us);
    scenes.push_back(scene);
    return scenes;
}

}  // namespace scd::analysis
