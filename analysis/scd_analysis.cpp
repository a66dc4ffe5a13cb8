// The C interface of the scene analysis: a thin layer over the C++
// Analyzer that turns its exceptions into status codes, in one place.
#include "scd_analysis.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <vector>

#include "scd.h"
#include "scene_analysis.h"

namespace analysis = scd::analysis;

// Holds one analyser behind the C handle, together with the results of its last call. Create
// checks the options and builds it; each Push or Finish then runs through Guarded, where the
// analyser fills the two cpp_ vectors and Convert copies them into the C structs of `events` and
// `rows`. ScdAnalysisEvents and ScdAnalysisStats hand out pointers into those two vectors, so
// results must be read before a later call clears or refills them.
struct ScdAnalysis {
    explicit ScdAnalysis(const ScdAnalysisOptions &o) : options(o), analyzer(ToOptions(o)) {}

    // Starts from the C++ defaults, so a field that is not set here keeps its default. `stats` is
    // not passed on: Rows acts on it.
    static analysis::Options ToOptions(const ScdAnalysisOptions &o) {
        analysis::Options c = analysis::DefaultOptions();
        c.min_confidence = o.min_confidence;
        c.min_scene_frames = o.min_scene_frames;
        c.min_scene_us = o.min_scene_us;
        c.flash_check = o.flash_check != 0;
        c.raw_reports = o.raw_reports != 0;
        return c;
    }

    // What the last call decided, converted from what the analyser appended.
    void Convert() {
        events.clear();
        for (const analysis::Event &e : cpp_events) {
            // Zeroed first, so `duration` and `grid_frame` stay 0 for an event without a report.
            ScdAnalysisEvent c{};
            // The last arm takes whatever is left: a kind added to EventKind without an arm here
            // would go out as a flash.
            c.kind = e.kind == analysis::EventKind::kCut        ? SCD_ANALYSIS_CUT
                     : e.kind == analysis::EventKind::kFade     ? SCD_ANALYSIS_FADE
                     : e.kind == analysis::EventKind::kDissolve ? SCD_ANALYSIS_DISSOLVE
                                                                : SCD_ANALYSIS_FLASH;
            c.frame = e.frame;
            c.time_us = e.time_us;
            c.first_frame = e.first_frame;
            c.last_frame = e.last_frame;
            c.confidence = e.confidence;
            c.has_report = e.has_report;
            if (e.has_report) {
                c.duration = e.duration;
                c.grid_frame = e.grid_frame;
            }
            events.push_back(c);
        }
        rows.clear();
        for (const analysis::FrameStats &s : cpp_rows) {
            ScdAnalysisFrameStats r{};
            r.frame = s.frame;
            r.time_us = s.time_us;
            r.mean = s.mean;
            r.contrast = s.contrast;
            r.change = s.change;
            r.distribution_change = s.distribution_change;
            r.similarity = s.similarity;
            r.uniform = s.uniform;
            r.report = s.report;
            r.report_confidence = s.report_confidence;
            r.report_duration = s.report_duration;
            // Copies the pointer, not the text: the string must outlive the row, which the header
            // promises by calling it static.
            r.decision = s.decision;
            r.event = s.event;
            rows.push_back(r);
        }
        cpp_events.clear();
        cpp_rows.clear();
    }

    void Clear() {
        events.clear();
        rows.clear();
        cpp_events.clear();
        cpp_rows.clear();
    }

    // Runs `work`; what it throws leaves the analyser started over.
    template <typename Work>
    int32_t Guarded(Work &&work) {
        try {
            cpp_events.clear();
            cpp_rows.clear();
            work();
            // Inside the try because its push_backs can run out of memory too. By then the
            // analyser has taken the frame in and its events would be lost, so that failure also
            // starts over.
            Convert();
            return SCD_ANALYSIS_OK;
        } catch (const std::exception &) {
            // The analysis throws only what its containers throw: memory.
        }
        // A Convert that failed halfway leaves some events or rows behind; the caller must not see
        // them.
        Clear();
        // Reset may throw as well; that ends here, and the caller gets the same status.
        try {
            analyzer.Reset();
        } catch (const std::exception &) {
        }
        return SCD_ANALYSIS_NO_MEMORY;
    }

    // Null when statistics are off, so `cpp_rows` stays empty and Convert makes no rows.
    std::vector<analysis::FrameStats> *Rows() { return options.stats ? &cpp_rows : nullptr; }

    // After construction only `stats` is read from here; the other fields reached the analyser
    // through ToOptions.
    const ScdAnalysisOptions options;
    analysis::Analyzer analyzer;
    std::vector<analysis::Event> cpp_events;
    std::vector<analysis::FrameStats> cpp_rows;
    std::vector<ScdAnalysisEvent> events;
    std::vector<ScdAnalysisFrameStats> rows;
};

namespace {

constexpr int32_t kVersion(int32_t major, int32_t minor, int32_t patch) {
    return major * 10000 + minor * 100 + patch;
}

// Writes a message the way snprintf does, nothing when there is no room.
template <typename... Args>
void Message(char *out, size_t size, const char *format, Args... args) {
    // A message longer than `size` is cut short but still terminated. Create passes null and 0 to
    // check without a message.
    if (out && size > 0) std::snprintf(out, size, format, args...);
}

}  // namespace

extern "C" {

void ScdAnalysisDefaultOptions(ScdAnalysisOptions *options) {
    const analysis::Options d = analysis::DefaultOptions();
    options->min_confidence = d.min_confidence;
    options->min_scene_frames = d.min_scene_frames;
    options->min_scene_us = d.min_scene_us;
    options->flash_check = d.flash_check;
    options->raw_reports = d.raw_reports;
    options->stats = 0;
}

// Checks the fields in the order of ScdAnalysisOption, so the first bad one is named. Success is
// -1 because 0 is already an option, min_confidence.
int32_t ScdAnalysisCheckOptions(const ScdAnalysisOptions *o, char *message, size_t size) {
    // A NaN would make JudgeReport's `confidence < min_confidence` false for each report, letting
    // the weakest through. Negative finite values pass.
    if (!std::isfinite(o->min_confidence)) {
        // A NaN's sign means nothing here.
        const char *value = std::isnan(o->min_confidence) ? "nan" : o->min_confidence > 0 ? "inf" : "-inf";
        Message(message, size, "%s must be a finite number (got %s)", ScdAnalysisOptionName(SCD_ANALYSIS_MIN_CONFIDENCE),
                value);
        return SCD_ANALYSIS_MIN_CONFIDENCE;
    }
    const struct {
        int32_t option;
        int64_t value;
    } counts[] = {{SCD_ANALYSIS_MIN_SCENE_FRAMES, o->min_scene_frames}, {SCD_ANALYSIS_MIN_SCENE_US, o->min_scene_us}};
    for (const auto &c : counts) {
        if (c.value >= 0) continue;
        // int64_t is `long` on some platforms, so the cast makes the argument match %lld.
        Message(message, size, "%s must be 0 or more (got %lld)", ScdAnalysisOptionName(c.option),
                static_cast<long long>(c.value));
        return c.option;
    }
    // Stricter than ToOptions, which takes any nonzero value as true: a 2 is refused here before
    // it gets there.
    const struct {
        int32_t option;
        int32_t value;
    } flags[] = {{SCD_ANALYSIS_FLASH_CHECK, o->flash_check},
                 {SCD_ANALYSIS_RAW_REPORTS, o->raw_reports},
                 {SCD_ANALYSIS_STATS, o->stats}};
    for (const auto &f : flags) {
        if (f.value == 0 || f.value == 1) continue;
        Message(message, size, "%s must be 0 or 1 (got %d)", ScdAnalysisOptionName(f.option), static_cast<int>(f.value));
        return f.option;
    }
    Message(message, size, "%s", "");
    return -1;
}

const char *ScdAnalysisOptionName(int32_t option) {
    switch (option) {
        case SCD_ANALYSIS_MIN_CONFIDENCE: return "min_confidence";
        case SCD_ANALYSIS_MIN_SCENE_FRAMES: return "min_scene_frames";
        case SCD_ANALYSIS_MIN_SCENE_US: return "min_scene_us";
        case SCD_ANALYSIS_FLASH_CHECK: return "flash_check";
        case SCD_ANALYSIS_RAW_REPORTS: return "raw_reports";
        case SCD_ANALYSIS_STATS: return "stats";
    }
    return "";
}

// Goes through the C++ names so both interfaces spell a kind alike. A new kind needs a case here
// and an arm in Convert.
const char *ScdAnalysisKindName(int32_t kind) {
    switch (kind) {
        case SCD_ANALYSIS_CUT: return analysis::KindName(analysis::EventKind::kCut);
        case SCD_ANALYSIS_FADE: return analysis::KindName(analysis::EventKind::kFade);
        case SCD_ANALYSIS_DISSOLVE: return analysis::KindName(analysis::EventKind::kDissolve);
        case SCD_ANALYSIS_FLASH: return analysis::KindName(analysis::EventKind::kFlash);
    }
    return "";
}

int32_t ScdAnalysisCreate(const ScdAnalysisOptions *options, ScdAnalysis **out) {
    *out = nullptr;
    ScdAnalysisOptions o;
    ScdAnalysisDefaultOptions(&o);
    // Replaces the defaults whole, without merging: a caller must fill every field, for instance
    // with ScdAnalysisDefaultOptions first.
    if (options) o = *options;
    if (ScdAnalysisCheckOptions(&o, nullptr, 0) >= 0) return SCD_ANALYSIS_BAD_OPTIONS;
    ScdAnalysis *made = nullptr;
    try {
        // If the constructor throws, `new` frees the memory itself and `*out` is still null.
        made = new ScdAnalysis(o);
    } catch (const std::exception &) {  // no memory, the detector's included
        return SCD_ANALYSIS_NO_MEMORY;
    }
    *out = made;
    return SCD_ANALYSIS_OK;
}

int32_t ScdAnalysisPush(ScdAnalysis *a, const uint8_t *plane, int32_t stride, int64_t pts_us, int32_t width,
                        int32_t height) {
    // Also refuses a negative stride: with width 0 and stride -1, 0 > -1 holds.
    if (width < 0 || height < 0 || width > stride) {
        // Only the results of the call before are dropped. The analyser never sees the frame, so
        // its history and frame count go on unchanged, unlike after SCD_ANALYSIS_NO_MEMORY.
        a->Clear();
        return SCD_ANALYSIS_BAD_FRAME;
    }
    return a->Guarded(
        [&] { a->analyzer.Push(plane, stride, pts_us, width, height, &a->cpp_events, a->Rows()); });
}

int32_t ScdAnalysisFinish(ScdAnalysis *a) {
    return a->Guarded([&] { a->analyzer.Finish(&a->cpp_events, a->Rows()); });
}

// Go by the count: with no events the pointer may or may not be null.
size_t ScdAnalysisEvents(const ScdAnalysis *a, const ScdAnalysisEvent **events) {
    *events = a->events.data();
    return a->events.size();
}

size_t ScdAnalysisStats(const ScdAnalysis *a, const ScdAnalysisFrameStats **rows) {
    *rows = a->rows.data();
    return a->rows.size();
}

int64_t ScdAnalysisFrames(const ScdAnalysis *a) { return a->analyzer.frames(); }

void ScdAnalysisReset(ScdAnalysis *a) {
    a->Clear();
    a->analyzer.Reset();
}

// The result vectors go with the analyser, and so do the pointers handed out into them.
void ScdAnalysisDestroy(ScdAnalysis *a) { delete a; }

// Compiled into the library, so a caller can compare it with the macros of its own header to
// notice a mismatch.
int32_t ScdAnalysisVersion(void) {
    return kVersion(SCD_ANALYSIS_VERSION_MAJOR, SCD_ANALYSIS_VERSION_MINOR, SCD_ANALYSIS_VERSION_PATCH);
}

int32_t ScdAnalysisDetectorVersion(void) {
    return kVersion(SCD_VERSION_MAJOR, SCD_VERSION_MINOR, SCD_VERSION_PATCH);
}

}  // extern "C"
