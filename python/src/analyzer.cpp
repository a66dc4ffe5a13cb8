// scdetect.Analyzer: the scene analysis through its C interface, fed frames
// read in place.
#include <pybind11/operators.h>
#include <pybind11/stl.h>

#include <cmath>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "bindings.h"
#include "plane.h"
#include "scd_analysis.h"

namespace py = pybind11;

namespace scdetect_python {

namespace {

// Exposes the scene analysis to Python as events, per-frame statistics and a lockable analyser
// object. A pushed plane is checked under the GIL, then analysed without it under a mutex; the
// decided events are copied out and returned, while statistics rows pile up until they are taken.
// A failed status or a closed analyser becomes a Python exception once the GIL is held again. The
// helpers before the class give events their text, equality and pickled form, and BindAnalyzer
// registers everything with the module.
std::string EventRepr(const ScdAnalysisEvent &e) {
    // The confidence is widened to a Python float before its repr is taken, so the text shows the
    // float's exact neighbourhood: 0.9f prints as 0.8999999761581421. This makes Python objects,
    // so the GIL must be held.
    std::string text = std::string("Event(kind='") + ScdAnalysisKindName(e.kind) +
                       "', frame=" + std::to_string(e.frame) + ", time_us=" + std::to_string(e.time_us) +
                       ", first_frame=" + std::to_string(e.first_frame) +
                       ", last_frame=" + std::to_string(e.last_frame) +
                       ", confidence=" + py::repr(py::float_(e.confidence)).cast<std::string>();
    // Without a report both fields are left out of the text, where the properties of the same
    // names give None.
    if (e.has_report)
        text += ", duration=" + std::to_string(e.duration) + ", grid_frame=" + std::to_string(e.grid_frame);
    return text + ")";
}

// Gives None in place of the number when no report is behind the event, so a stored 0 cannot be
// mistaken for a reported value. Both branches are wrapped as py::object because the conditional
// needs one common type.
py::object ReportField(const ScdAnalysisEvent &e, int32_t value) {
    return e.has_report ? py::object(py::int_(value)) : py::object(py::none());
}

// The order is a contract with the unpickling code in BindAnalyzer, which reads these nine values
// by position. Adding or moving a field means changing its size check and indices too, and events
// pickled earlier would no longer load correctly.
py::tuple EventState(const ScdAnalysisEvent &e) {
    return py::make_tuple(e.kind, e.frame, e.time_us, e.first_frame, e.last_frame, e.confidence,
                          e.has_report != 0, e.duration, e.grid_frame);
}

// The duration and grid frame count only when a report is behind the events. The confidence is
// compared exactly, without a tolerance.
bool SameEvent(const ScdAnalysisEvent &a, const ScdAnalysisEvent &b) {
    return a.kind == b.kind && a.frame == b.frame && a.time_us == b.time_us && a.first_frame == b.first_frame &&
           a.last_frame == b.last_frame && a.confidence == b.confidence && a.has_report == b.has_report &&
           (!a.has_report || (a.duration == b.duration && a.grid_frame == b.grid_frame));
}

// A FrameStats row; its texts are static strings of the library.
struct StatsRow {
    // Held by value, so a row handed to Python does not depend on the array the library returned
    // it in.
    ScdAnalysisFrameStats stats;
};

// The status of a call as the Python exception it means.
void Raise(int32_t status) {
    // pybind11 turns std::bad_alloc into MemoryError and py::value_error into ValueError. An OK
    // status falls through and nothing is thrown.
    if (status == SCD_ANALYSIS_NO_MEMORY) throw std::bad_alloc();
    if (status != SCD_ANALYSIS_OK) throw py::value_error("scene analysis failed (status " + std::to_string(status) + ")");
}

// Owns one analysis handle, which is set from construction until Close makes it null. Methods that
// use the handle or the collected rows take the mutex first; those that may run or wait for long
// also give up the GIL.
class Analyzer {
public:
    explicit Analyzer(const ScdAnalysisOptions &options) {
        char message[160];
        // A result of 0 or more means an option was refused and the message is filled in; a
        // negative one means that all of them hold.
        if (ScdAnalysisCheckOptions(&options, message, sizeof message) >= 0) throw py::value_error(message);
        ScdAnalysis *made = nullptr;
        // Raise comes before the handle is stored, so a failed creation leaves the constructor by
        // exception and no half-made Analyzer exists.
        Raise(ScdAnalysisCreate(&options, &made));
        analysis_ = made;
    }
    ~Analyzer() { ScdAnalysisDestroy(analysis_); }
    // A copy would hold the same handle and destroy it a second time.
    Analyzer(const Analyzer &) = delete;
    Analyzer &operator=(const Analyzer &) = delete;

    std::vector<ScdAnalysisEvent> Push(py::handle plane_object, py::handle pts_object) {
        // Both arguments are converted before Call releases the GIL, since they are read from
        // Python objects. A bad one throws here, before the analysis has seen the frame. The plane
        // stays in scope for the whole call and is destroyed with the GIL held again.
        const Plane plane(plane_object.ptr());
        const int64_t pts_us = TimestampArgument(pts_object.ptr());
        return Call("push", [&] {
            return ScdAnalysisPush(analysis_, plane.pixels(), plane.stride(), pts_us, plane.width(), plane.height());
        });
    }

    std::vector<ScdAnalysisEvent> Finish() {
        // The handle is read inside the lambda, which Call runs under the lock and only after
        // finding the analyser open. Reading it earlier could race with Close in another thread.
        return Call("finish", [&] { return ScdAnalysisFinish(analysis_); });
    }

    void Reset() {
        bool open = false;
        {
            // The GIL is released before the mutex is taken, and the reverse order of destruction
            // unlocks the mutex before the GIL is taken back. Swapping these two lines could
            // deadlock: this thread would hold the mutex and wait for the GIL while another held
            // the GIL and waited for the mutex in TakeStats.
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> lock(mutex_);
            if (analysis_) {
                open = true;
                ScdAnalysisReset(analysis_);
                // Frame indices restart at 0, so rows kept from before would mix with new ones of
                // the same index.
                stats_.clear();
            }
        }
        if (!open) throw py::value_error("reset() on a closed Analyzer");
    }

    void Close() {
        // Waiting for the mutex without the GIL lets other Python threads run while a push in
        // progress finishes; the handle is freed only after that push.
        py::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> lock(mutex_);
        ScdAnalysisDestroy(analysis_);
        analysis_ = nullptr;
        stats_.clear();
    }

    std::vector<StatsRow> TakeStats() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<StatsRow> rows;
        // Swapping with an empty vector hands over the rows and clears the store in one step under
        // the lock, so no row is returned twice or lost between two calls.
        rows.swap(stats_);
        return rows;
    }

    bool closed() {
        // The GIL stays held while waiting here, so other Python threads may stall until a running
        // push ends. It cannot deadlock, because the mutex holder does not wait for the GIL.
        std::lock_guard<std::mutex> lock(mutex_);
        return !analysis_;
    }

    int64_t frames() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Throwing with the lock held is fine here: the guard unlocks as the exception leaves.
        if (!analysis_) throw py::value_error("frames of a closed Analyzer");
        return ScdAnalysisFrames(analysis_);
    }

private:
    // Runs a push or finish without the GIL and returns its events.
    template <typename Work>
    std::vector<ScdAnalysisEvent> Call(const char *what, Work &&work) {
        std::vector<ScdAnalysisEvent> events;
        // Carries the state seen under the lock out of the block, so that the closed case is
        // reported after both the mutex is free and the GIL is back.
        bool open = false;
        int32_t status = SCD_ANALYSIS_OK;
        {
            py::gil_scoped_release unlocked;
            std::lock_guard<std::mutex> lock(mutex_);
            if (analysis_) {
                open = true;
                status = work();
                const ScdAnalysisEvent *decided;
                const size_t count = ScdAnalysisEvents(analysis_, &decided);
                // Copied while the lock is held, so another thread's next call cannot change the
                // events this one returns.
                events.assign(decided, decided + count);
                const ScdAnalysisFrameStats *rows;
                const size_t row_count = ScdAnalysisStats(analysis_, &rows);
                // Rows are appended behind those of earlier calls, so a caller may push many
                // frames and collect once.
                for (size_t i = 0; i < row_count; ++i) stats_.push_back({rows[i]});
            }
        }
        if (!open) throw py::value_error(std::string(what) + "() on a closed Analyzer");
        // On a failed status the copied events are dropped with the exception, but rows appended
        // above stay for the next TakeStats.
        Raise(status);
        return events;
    }

    // Calls must not overlap; threads take turns, and whoever holds the lock
    // never waits for the GIL.
    std::mutex mutex_;
    ScdAnalysis *analysis_ = nullptr;
    std::vector<StatsRow> stats_;
};

// An option left as None keeps the library's default, which differs from passing zero:
// min_scene_frames=0 overwrites the default with 0, meaning no minimum. No range is checked here;
// the Analyzer constructor does that.
ScdAnalysisOptions MakeOptions(std::optional<float> min_confidence, std::optional<int64_t> min_scene_frames,
                               std::optional<int64_t> min_scene_us, std::optional<bool> flash_check,
                               std::optional<bool> raw_reports, bool stats) {
    ScdAnalysisOptions o;
    ScdAnalysisDefaultOptions(&o);
    if (min_confidence) o.min_confidence = *min_confidence;
    if (min_scene_frames) o.min_scene_frames = *min_scene_frames;
    if (min_scene_us) o.min_scene_us = *min_scene_us;
    if (flash_check) o.flash_check = *flash_check;
    if (raw_reports) o.raw_reports = *raw_reports;
    o.stats = stats;
    return o;
}

}  // namespace

void BindAnalyzer(py::module_ &module) {
    py::class_<ScdAnalysisEvent>(module, "Event", R"(A scene boundary (cut, fade, dissolve) or a flash.

kind: "cut", "fade", "dissolve" or "flash".
frame: index (from 0) of the first frame of the new scene (for a flash, the
    frame after it); time_us its presentation time, time in seconds.
first_frame, last_frame: the transition's frames, inclusive.
confidence: the detector's confidence behind the event.
duration, grid_frame: the detector report's Duration and FrameNumber, or
    None when no single report is behind the event.)")
        .def_property_readonly("kind", [](const ScdAnalysisEvent &e) { return ScdAnalysisKindName(e.kind); })
        .def_readonly("frame", &ScdAnalysisEvent::frame)
        .def_readonly("time_us", &ScdAnalysisEvent::time_us)
        .def_property_readonly("time", [](const ScdAnalysisEvent &e) { return static_cast<double>(e.time_us) / 1e6; })
        .def_readonly("first_frame", &ScdAnalysisEvent::first_frame)
        .def_readonly("last_frame", &ScdAnalysisEvent::last_frame)
        .def_readonly("confidence", &ScdAnalysisEvent::confidence)
        .def_property_readonly("duration", [](const ScdAnalysisEvent &e) { return ReportField(e, e.duration); })
        .def_property_readonly("grid_frame", [](const ScdAnalysisEvent &e) { return ReportField(e, e.grid_frame); })
        .def_property_readonly("is_boundary", [](const ScdAnalysisEvent &e) { return e.kind != SCD_ANALYSIS_FLASH; },
                               "True for cuts, fades and dissolves; flashes do not split scenes.")
        .def("__repr__", &EventRepr)
        .def("__eq__", [](const ScdAnalysisEvent &a, const ScdAnalysisEvent &b) { return SameEvent(a, b); })
        .def("__hash__", [](const ScdAnalysisEvent &e) { return py::hash(EventState(e)); })
        .def(py::pickle(&EventState, [](const py::tuple &t) {
            // Nine is the length of the tuple EventState makes.
            if (t.size() != 9) throw py::value_error("Event: bad pickled state");
            const int kind = t[0].cast<int>();
            // The check treats cut as the lowest kind and flash as the highest. A new kind
            // numbered outside that range would pickle but be refused on loading.
            if (kind < SCD_ANALYSIS_CUT || kind > SCD_ANALYSIS_FLASH) throw py::value_error("Event: bad pickled kind");
            ScdAnalysisEvent e{};
            e.kind = kind;
            e.frame = t[1].cast<int64_t>();
            e.time_us = t[2].cast<int64_t>();
            e.first_frame = t[3].cast<int64_t>();
            e.last_frame = t[4].cast<int64_t>();
            e.confidence = t[5].cast<float>();
            e.has_report = t[6].cast<bool>();
            e.duration = t[7].cast<int32_t>();
            e.grid_frame = t[8].cast<int32_t>();
            return e;
        }));

    py::class_<StatsRow>(module, "FrameStats", R"(Why a boundary was or was not made at one frame.

frame, time_us: the frame and its presentation time.
mean: mean luma; contrast: standard deviation of the coarse grid's cells;
change: mean absolute change of the grid since the previous frame;
uniform: near-uniform (black, white or any flat level).
report: a detector report names this frame as the first of a new shot,
    with report_confidence and report_duration.
decision: what became of that report ("boundary", "below-min-confidence",
    "same-shot", "flash", ...), or "".
event: the kind of the event at this frame ("cut", ...), or "".
distribution_change: mean change of the quantiles of the grid's cell means
    since the previous frame, what the scan for unreported dissolves adds up.)")
        .def_property_readonly("frame", [](const StatsRow &r) { return r.stats.frame; })
        .def_property_readonly("time_us", [](const StatsRow &r) { return r.stats.time_us; })
        .def_property_readonly("mean", [](const StatsRow &r) { return r.stats.mean; })
        .def_property_readonly("contrast", [](const StatsRow &r) { return r.stats.contrast; })
        .def_property_readonly("change", [](const StatsRow &r) { return r.stats.change; })
        .def_property_readonly("uniform", [](const StatsRow &r) { return r.stats.uniform != 0; })
        .def_property_readonly("report", [](const StatsRow &r) { return r.stats.report != 0; })
        .def_property_readonly("report_confidence", [](const StatsRow &r) { return r.stats.report_confidence; })
        .def_property_readonly("report_duration", [](const StatsRow &r) { return r.stats.report_duration; })
        .def_property_readonly("similarity", [](const StatsRow &r) { return r.stats.similarity; })
        .def_property_readonly("decision", [](const StatsRow &r) { return r.stats.decision; })
        .def_property_readonly("event", [](const StatsRow &r) { return r.stats.event; })
        .def_property_readonly("distribution_change", [](const StatsRow &r) { return r.stats.distribution_change; })
        .def("__repr__", [](const StatsRow &r) {
            // Both texts are appended as C strings, so they must not be null; an empty one prints
            // as ''.
            return "FrameStats(frame=" + std::to_string(r.stats.frame) + ", decision='" + r.stats.decision +
                   "', event='" + r.stats.event + "')";
        });

    module.def(
        "default_options",
        [] {
            ScdAnalysisOptions o;
            ScdAnalysisDefaultOptions(&o);
            // The flags are compared with 0 so that Python sees bools, not integers. The stats
            // switch is absent because its default is set in the constructor's signature below.
            py::dict d;
            d["min_confidence"] = o.min_confidence;
            d["min_scene_frames"] = o.min_scene_frames;
            d["min_scene_us"] = o.min_scene_us;
            d["flash_check"] = o.flash_check != 0;
            d["raw_reports"] = o.raw_reports != 0;
            return d;
        },
        "The analysis options Analyzer uses for those it is not given.");

    py::class_<Analyzer> analyzer(module, "Analyzer", R"(Scene analysis of one stream of frames (the C
interface's analyser; scdetect.Analyzer adds the tool's option names).

Turns the detector's reports, and cheap statistics of the recent frames,
into one Event per transition (cut, fade, dissolve) and tells flashes apart.
Options not given take the library's defaults (default_options()):

min_confidence: detector reports below this confidence are not boundaries.
min_scene_frames, min_scene_us: a boundary closer than this to the previous
    one (or to the first frame) is dropped; 0 for no minimum.
flash_check: tell single bright or dark frames from cuts through one frame.
raw_reports: exactly the detector's reports, each a cut (the options above
    are ignored).
stats: keep a FrameStats row per frame, collected with take_stats().

Threads take turns on one analyser; the GIL is released while a frame is
analysed.)");
    // Parameters are keyword-only, so their order can change without breaking callers. A refused
    // option throws from make_unique, and no Python object is completed.
    analyzer.def(py::init([](std::optional<float> min_confidence, std::optional<int64_t> min_scene_frames,
                         std::optional<int64_t> min_scene_us, std::optional<bool> flash_check,
                         std::optional<bool> raw_reports, bool stats) {
                 return std::make_unique<Analyzer>(
                     MakeOptions(min_confidence, min_scene_frames, min_scene_us, flash_check, raw_reports, stats));
             }),
             py::kw_only(), py::arg("min_confidence") = py::none(), py::arg("min_scene_frames") = py::none(),
             py::arg("min_scene_us") = py::none(), py::arg("flash_check") = py::none(),
             py::arg("raw_reports") = py::none(), py::arg("stats") = false)
        .def("finish", &Analyzer::Finish,
             "End of input: returns what can still be decided. A push() after it starts a new input.")
        .def("reset", &Analyzer::Reset, "Starts over: frame indices count from 0 again.")
        .def("take_stats", &Analyzer::TakeStats,
             "Returns and forgets the FrameStats rows of the frames analysed so far (with stats=True).")
        .def("close", &Analyzer::Close, "Frees the analyser; later calls raise ValueError. Idempotent.")
        .def_property_readonly("closed", &Analyzer::closed)
        .def_property_readonly("frames", &Analyzer::frames, "Frames pushed since creation or the last reset().")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Analyzer &a, py::args) { a.Close(); });
    // The arguments are taken as they come, for the checks to name what is
    // wrong; the signature says what they should be.
    py::options signatures;
    // The setting lasts until this options object goes out of scope, so it affects push alone; the
    // methods defined above keep their generated signatures.
    signatures.disable_function_signatures();
    analyzer.def("push", &Analyzer::Push, py::arg("plane"), py::arg("pts_us"),
                 R"(push(self, plane: Plane, pts_us: int) -> List[Event]

Analyses the next frame and returns the events it decides, in frame order.

plane and pts_us as for Detector.detect(). Events come some frames after the
detector's reports: a gradual transition is decided once it is over.)");
}

}  // namespace scdetect_python
