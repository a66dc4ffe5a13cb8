/*
 * Feeds one input through the analyzer frame by frame and turns the events that come back into
 * cuts, flashes and scenes. The analyzer numbers frames from 0 at the first one pushed, so `base`
 * is added on the way out to give whole-input indices. Events of a frame reach the writer before
 * the next frame is read, while accepted boundaries are also kept, still in the analyzer's
 * numbering, because the scene list is built from them after the last frame. An input that fails
 * or is interrupted midway still yields scenes for what was read.
 */
#include "run/analyze.h"

#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace scdetect {

namespace {

using scd::analysis::Event;
using scd::analysis::EventKind;
using scd::analysis::FrameStats;

// `base`: the whole-input index of the first frame analysed.
Cut ToCut(const Event &e, int64_t base) {
    Cut c;
    c.kind = scd::analysis::KindName(e.kind);
    c.frame = base + e.frame;
    c.time_us = e.time_us;
    c.first_frame = base + e.first_frame;
    c.last_frame = base + e.last_frame;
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
    std::unique_ptr<scd::analysis::Analyzer> made;
    try {
        made = std::make_unique<scd::analysis::Analyzer>(options.analysis);
    } catch (const std::bad_alloc &) {
        end.error = "out of memory";
        return end;
    }
    scd::analysis::Analyzer &analyzer = *made;
    const std::optional<Rational> rate = source.NominalRate();
    end.rate = rate;
    end.timeline_offset_us = source.TimelineOffsetUs();
    const auto smpte = [&rate](int64_t frame) { return Smpte(frame, rate); };
    FrameView ring[kRingSize];
    std::vector<Event> events;
    std::vector<FrameStats> rows;
    // Rows are collected when either consumer wants them; a null pointer is passed to the analyzer
    // otherwise.
    std::vector<FrameStats> *stats = options.stats || options.changes ? &rows : nullptr;
    int64_t first_us = 0;
    int64_t scene_start = 0;
    std::vector<Event> boundaries;
    // Frames before the range are read and dropped; the first one after it
    // ends the input, and its time the last scene.
    std::optional<RangeTracker> range;
    // If SeekBefore returns 240 and ten frames before the range are then dropped, `base` is 250
    // and the first analysed frame, k = 0, is reported as frame 250.
    int64_t base = 0;  // the whole-input index of the next frame read
    if (options.range) {
        range.emplace(*options.range);
        if (options.range->start) {
            int64_t origin_us = 0;
            base = source.SeekBefore(*options.range->start, &origin_us);
            if (base > 0) range->SetOrigin(origin_us);
        }
    }
    std::optional<int64_t> range_end_us;

    const auto handle = [&]() {
        for (const Event &e : events) {
            Cut cut = ToCut(e, base);
            if (!e.is_boundary()) {
                cut.number = static_cast<int64_t>(end.flashes.size()) + 1;
                cut.smpte = smpte(cut.frame);
                end.flashes.push_back(cut);
                writer.OnFlash(out, cut);
                continue;
            }
            // A boundary at or before the current scene's start would make an empty scene, and one
            // at or past the frames counted so far would start a scene with no frame in it. Both
            // are skipped before they get a number, so cut numbers have no gaps.
            if (e.frame <= scene_start || e.frame >= end.frames) continue;
            cut.number = ++end.cuts;
            cut.smpte = smpte(cut.frame);
            if (e.kind == EventKind::kFade) ++end.fades;
            if (e.kind == EventKind::kDissolve) ++end.dissolves;
            writer.OnCut(out, cut);
            boundaries.push_back(e);
            scene_start = e.frame;
        }
        events.clear();
        if (stats) {
            std::string text;
            for (FrameStats &row : rows) {
                row.frame += base;
                if (options.changes) options.changes->emplace_back(row.frame, row.change);
                if (options.stats) text += StatsRow(options.stats_input, row);
            }
            if (!text.empty()) (*options.stats)(text);
            rows.clear();
        }
    };

    // Set when the input stopped being intact: the time at which what counts ends.
    std::optional<int64_t> cut_short_us;
    for (int64_t k = 0;; ++k) {
        // `k` stays 0 while frames before the range are dropped, so the stop function is asked at
        // each of those frames too.
        if (options.stop && k % kStopCheckFrames == 0 && options.stop()) {
            end.error = "interrupted";
            break;
        }
        const int slot = static_cast<int>(k % kRingSize);
        FrameView &frame = ring[slot];
        const FrameSource::Status status = source.Next(slot, &frame, &end.error);
        if (status != FrameSource::Status::kFrame) break;
        if (range) {
            const RangeTracker::Place place = range->Next(base + k, frame.pts_us);
            if (place == RangeTracker::Place::kAfter) {
                range_end_us = frame.pts_us;
                break;
            }
            if (place == RangeTracker::Place::kBefore) {
                // Raising `base` and holding `k` back moves `base + k` on by exactly one, which
                // keeps the range's frame index in step with the input.
                ++base;
                --k;  // the slot is read into again
                continue;
            }
        }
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
    // An interruption, a read error or the end of the range still flushes the analyzer. Only
    // damaged input skips this, since its last push already included the bad frame.
    if (!cut_short_us) {
        analyzer.Finish(&events, stats);
        handle();
    }
    // A range that holds no frame is an error, not an empty success.
    if (range && options.range->start && end.frames == 0 && end.error.empty())
        end.error = "--start is at or past the end of the input (" + std::to_string(base) + " frame" +
                    (base == 1 ? "" : "s") + ", ending at " + Timecode(source.EndTimeUs()) + ")";
    if (end.frames > 0) {
        // The earliest known end wins: the time of the first damaged frame, then that of the first
        // frame past the range, then the source's own end.
        const int64_t end_us = cut_short_us ? *cut_short_us : range_end_us ? *range_end_us : source.EndTimeUs();
        end.scenes = scd::analysis::ScenesFromEvents(boundaries, end.frames, first_us, end_us);
        for (Scene &s : end.scenes) {
            s.first_frame += base;
            s.last_frame += base;
            if (!s.transition.empty()) {
                s.transition_first += base;
                s.transition_last += base;
            }
        }
    }
    return end;
}

}  // namespace scdetect
