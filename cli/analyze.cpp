#include "analyze.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "flash.h"
#include "png_writer.h"
#include "scd.h"

namespace scdetect {

namespace {

struct ScdDeleter {
    void operator()(Scd *scd) const { ScdDestroy(scd); }
};

// The detector reports a cut so many calls after the first frame of the new
// shot; counting back gives the frame's index in the input at any rate.
constexpr int64_t kReportDelay[2] = {7, 6};

}  // namespace

std::string ThumbnailPath(const AnalyzeOptions &options, int64_t scene) {
    char name[32];
    std::snprintf(name, sizeof name, "-scene-%04lld.png", static_cast<long long>(scene));
    return options.thumbnail_dir + "/" + options.thumbnail_stem + name;
}

InputEnd Analyze(FrameSource &source, const AnalyzeOptions &options, ReportWriter &writer,
                 const TextSink &out) {
    InputEnd end;
    std::unique_ptr<Scd, ScdDeleter> scd(ScdCreate());
    if (!scd) {
        end.error = "out of memory";
        return end;
    }
    FrameView ring[kRingSize];
    const auto at = [&ring](int64_t index) -> const FrameView & { return ring[index % kRingSize]; };
    Scene scene;
    const auto start_scene = [&](int64_t first) {
        scene = Scene{static_cast<int64_t>(end.scenes.size()) + 1, first, first, at(first).pts_us, 0};
        if (options.thumbnail_dir.empty()) return true;
        Image image;
        return source.Picture(static_cast<int>(first % kRingSize), &image, &end.error) &&
               WritePng(ThumbnailPath(options, scene.number), image, &end.error);
    };

    // Set when the input stopped being intact: the time at which what counts ends.
    std::optional<int64_t> cut_short_us;
    for (int64_t k = 0;; ++k) {
        FrameView &frame = ring[k % kRingSize];
        const FrameSource::Status status = source.Next(static_cast<int>(k % kRingSize), &frame, &end.error);
        if (status != FrameSource::Status::kFrame) break;

        ScdResult r{};
        const bool decided =
            ScdDetect(scd.get(), frame.luma, frame.stride, frame.pts_us, frame.width, frame.height, &r);
        const int64_t first = k - kReportDelay[r.Duration == 1];
        const bool flash = decided && r.Duration == 1 && !options.keep_flashes &&
                           IsFlash(MeasureFlash(at(first - 2), at(first - 1), at(first)));
        // Frames that changed under the reader (read as zeros) decide nothing.
        if (!source.Intact(&end.error)) {
            cut_short_us = frame.pts_us;
            break;
        }
        end.frames = k + 1;
        if (options.frames_done) options.frames_done->fetch_add(1, std::memory_order_relaxed);
        if (k == 0 && !start_scene(0)) break;
        if (!decided) continue;

        Cut cut{0, first, at(first).pts_us, r.Probability, r.Duration, r.FrameNumber};
        if (flash) {
            cut.number = static_cast<int64_t>(end.flashes.size()) + 1;
            end.flashes.push_back(cut);
            writer.OnFlash(out, cut);
            continue;
        }
        cut.number = ++end.cuts;
        writer.OnCut(out, cut);
        scene.last_frame = first - 1;
        scene.end_us = cut.time_us;
        end.scenes.push_back(scene);
        if (!start_scene(first)) break;
    }
    if (end.frames > 0) {
        scene.last_frame = end.frames - 1;
        scene.end_us = cut_short_us ? *cut_short_us : source.EndTimeUs();
        end.scenes.push_back(scene);
    }
    return end;
}

}  // namespace scdetect
