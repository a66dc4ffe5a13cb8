#include "analyze.h"

#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "png_writer.h"

namespace scdetect {

namespace {

using scd::analysis::Event;
using scd::analysis::EventKind;
using scd::analysis::FrameStats;

// Pictures kept for thumbnails are dropped this many frames after they were
// taken: longer than any event is held back before it is decided.
constexpr int64_t kPictureLifetime = 256;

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

std::string ThumbnailPath(const AnalyzeOptions &options, int64_t scene) {
    char name[32];
    std::snprintf(name, sizeof name, "-scene-%04lld.png", static_cast<long long>(scene));
    return options.thumbnail_dir + "/" + options.thumbnail_stem + name;
}

InputEnd Analyze(FrameSource &source, const AnalyzeOptions &options, ReportWriter &writer,
                 const TextSink &out) {
    InputEnd end;
    scd::analysis::Analyzer analyzer(options.analysis);
    if (!analyzer.ok()) {
        end.error = "out of memory";
        return end;
    }
    const bool thumbnails = !options.thumbnail_dir.empty();
    FrameView ring[kRingSize];
    std::map<int64_t, Image> pictures;  // named frames, for thumbnails
    std::vector<Event> events;
    std::vector<FrameStats> rows;
    std::vector<FrameStats> *stats = options.stats ? &rows : nullptr;
    int64_t first_us = 0;
    int64_t scene_start = 0;
    int64_t scenes_started = 0;
    std::vector<Event> boundaries;
    // Frames before the range are read and dropped; the first one after it
    // ends the input, and its time the last scene.
    std::optional<RangeTracker> range;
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

    const auto write_thumbnail = [&](int64_t frame, int64_t first, int64_t last) {
        auto it = pictures.find(frame);
        if (it == pictures.end()) {
            // A dissolve's middle frame is not named: take the named frame
            // in its span nearest to the new shot.
            it = pictures.upper_bound(last);
            if (it == pictures.begin()) return true;
            --it;
            if (it->first < first) return true;
        }
        return WritePng(ThumbnailPath(options, scenes_started), it->second, &end.error);
    };
    // Returns false when the input must stop (a thumbnail could not be written).
    const auto handle = [&]() {
        for (const Event &e : events) {
            Cut cut = ToCut(e, base);
            if (!e.is_boundary()) {
                cut.number = static_cast<int64_t>(end.flashes.size()) + 1;
                end.flashes.push_back(cut);
                writer.OnFlash(out, cut);
                continue;
            }
            if (e.frame <= scene_start || e.frame >= end.frames) continue;
            cut.number = ++end.cuts;
            if (e.kind == EventKind::kFade) ++end.fades;
            if (e.kind == EventKind::kDissolve) ++end.dissolves;
            writer.OnCut(out, cut);
            boundaries.push_back(e);
            scene_start = e.frame;
            ++scenes_started;
            if (thumbnails && !write_thumbnail(e.frame, e.first_frame, e.last_frame)) return false;
        }
        events.clear();
        if (stats) {
            std::string text;
            for (FrameStats &row : rows) {
                row.frame += base;
                text += StatsRow(options.stats_input, row);
            }
            if (!text.empty()) (*options.stats)(text);
            rows.clear();
        }
        return true;
    };

    // Set when the input stopped being intact: the time at which what counts ends.
    std::optional<int64_t> cut_short_us;
    bool stopped = false;
    for (int64_t k = 0;; ++k) {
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
        if (thumbnails) {
            if (k == 0) {
                Image image;
                ++scenes_started;
                if (!source.Picture(slot, &image, &end.error) ||
                    !WritePng(ThumbnailPath(options, 1), image, &end.error)) {
                    stopped = true;
                    break;
                }
            }
            for (const int64_t named : analyzer.named_frames()) {
                Image image;
                if (!source.Picture(static_cast<int>(named % kRingSize), &image, &end.error)) {
                    stopped = true;
                    break;
                }
                pictures[named] = std::move(image);
            }
            if (stopped) break;
            while (!pictures.empty() && pictures.begin()->first < k - kPictureLifetime)
                pictures.erase(pictures.begin());
        }
        if (!handle()) {
            stopped = true;
            break;
        }
    }
    if (!cut_short_us && !stopped) {
        analyzer.Finish(&events, stats);
        handle();
    }
    if (end.frames > 0) {
        const int64_t end_us = cut_short_us ? *cut_short_us : range_end_us ? *range_end_us : source.EndTimeUs();
        for (const scd::analysis::Scene &s :
             scd::analysis::ScenesFromEvents(boundaries, end.frames, first_us, end_us))
            end.scenes.push_back(Scene{s.number, base + s.first_frame, base + s.last_frame, s.start_us, s.end_us});
    }
    return end;
}

}  // namespace scdetect
