#include "analyze.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "timecode.h"

namespace scdetect {

namespace {

using scd::analysis::Event;
using scd::analysis::EventKind;
using scd::analysis::FrameStats;

Cut ToCut(const Event &e) {
    Cut c;
    c.kind = scd::analysis::KindName(e.kind);
    c.frame = e.frame;
    c.time_us = e.time_us;
    c.first_frame = e.first_frame;
    c.last_frame = e.last_frame;
    c.confidence = e.confidence;
    c.has_report = e.has_report;
    c.duration = e.duration;
    c.grid_frame = e.grid_frame;
    return c;
}

}  // namespace

InputEnd Analyze(FrameSource &source, const AnalyzeOptions &options, ReportWriter &writer,
                 const TextSink &out) {
    InputEnd end;
    scd::analysis::Analyzer analyzer(options.analysis);
    if (!analyzer.ok()) {
        end.error = "out of memory";
        return end;
    }
    const std::optional<Rational> rate = source.NominalRate();
    end.rate = rate;
    const auto smpte = [&rate](int64_t frame) {
        return rate ? Timecode(frame, *rate).value_or("") : std::string();
    };
    FrameView ring[kRingSize];
    std::vector<Event> events;
    std::vector<FrameStats> rows;
    std::vector<FrameStats> *stats = options.stats ? &rows : nullptr;
    int64_t first_us = 0;
    int64_t scene_start = 0;
    std::vector<Event> boundaries;

    const auto handle = [&]() {
        for (const Event &e : events) {
            Cut cut = ToCut(e);
            if (!e.is_boundary()) {
                cut.number = static_cast<int64_t>(end.flashes.size()) + 1;
                cut.smpte = smpte(e.frame);
                end.flashes.push_back(cut);
                writer.OnFlash(out, cut);
                continue;
            }
            if (e.frame <= scene_start || e.frame >= end.frames) continue;
            cut.number = ++end.cuts;
            cut.smpte = smpte(e.frame);
            if (e.kind == EventKind::kFade) ++end.fades;
            if (e.kind == EventKind::kDissolve) ++end.dissolves;
            writer.OnCut(out, cut);
            boundaries.push_back(e);
            scene_start = e.frame;
        }
        events.clear();
        if (stats) {
            std::string text;
            for (const FrameStats &row : rows) text += StatsRow(options.stats_input, row);
            if (!text.empty()) (*options.stats)(text);
            rows.clear();
        }
    };

    // Set when the input stopped being intact: the time at which what counts ends.
    std::optional<int64_t> cut_short_us;
    for (int64_t k = 0;; ++k) {
        const int slot = static_cast<int>(k % kRingSize);
        FrameView &frame = ring[slot];
        const FrameSource::Status status = source.Next(slot, &frame, &end.error);
        if (status != FrameSource::Status::kFrame) break;
        analyzer.Push(frame.luma, frame.stride, frame.pts_us, frame.width, frame.height, &events, stats);
        // Frames that changed under the reader (read as zeros) decide nothing.
        if (!source.Intact(&end.error)) {
            cut_short_us = frame.pts_us;
            events.clear();
            break;
        }
        end.frames = k + 1;
        if (options.frames_done) options.frames_done->fetch_add(1, std::memory_order_relaxed);
        if (k == 0) first_us = frame.pts_us;
        handle();
    }
    if (!cut_short_us) {
        analyzer.Finish(&events, stats);
        handle();
    }
    if (end.frames > 0) {
        const int64_t end_us = cut_short_us ? *cut_short_us : source.EndTimeUs();
        for (const scd::analysis::Scene &s :
             scd::analysis::ScenesFromEvents(boundaries, end.frames, first_us, end_us))
            end.scenes.push_back(Scene{s.number, s.first_frame, s.last_frame, s.start_us, s.end_us,
                                       smpte(s.first_frame), smpte(s.last_frame + 1)});
    }
    return end;
}

}  // namespace scdetect
