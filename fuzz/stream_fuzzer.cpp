// The tool's own input path for frame streams: the --raw and --fps option
// values, then a raw gray stream of that size (or, in the other mode, a
// YUV4MPEG2 stream), read by its frame source from a file and analysed as
// the tool analyses every input. Checked:
// - a rejected option value comes with a message; an accepted one is in
//   range (a frame size the tool accepts, a rate in lowest terms) and
//   prints back to itself;
// - frame times start at 0, never decrease, and once out of range stay so;
// - a raw stream gives one frame per whole frame of bytes, and an error
//   exactly when a partial frame is left over;
// - the scenes are non-empty, in order, cover every frame read, start where
//   the cuts are, and are timed by the frame rate.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/analyze.h"
#include "input/frame_source.h"
#include "fuzz_input.h"
#include "input/option_values.h"
#include "report/report.h"
#include "input/y4m.h"

using namespace scdetect;

namespace {

// Larger frames only slow the fuzzer down; the tool reads them the same way.
constexpr int64_t kMaxFuzzSamples = 4096;

std::string Text(FuzzInput &in) {
    std::string text(static_cast<std::size_t>(in.Range(0, 24)), '\0');
    in.Bytes(reinterpret_cast<uint8_t *>(text.data()), text.size());
    return text;
}

std::optional<FrameSize> CheckSize(const std::string &text) {
    std::string error;
    const auto size = ParseFrameSize(text, &error);
    if (!size) {
        FUZZ_CHECK(!error.empty());
        return size;
    }
    FUZZ_CHECK(CheckFrameSize(size->width, size->height).empty());
    const auto again =
        ParseFrameSize(std::to_string(size->width) + "x" + std::to_string(size->height), &error);
    FUZZ_CHECK(again && again->width == size->width && again->height == size->height);
    return size;
}

std::optional<Rational> CheckRate(const std::string &text) {
    std::string error;
    const auto rate = ParseFrameRate(text, &error);
    if (!rate) {
        FUZZ_CHECK(!error.empty());
        return rate;
    }
    FUZZ_CHECK(rate->num > 0 && rate->num <= kMaxRateTerm);
    FUZZ_CHECK(rate->den > 0 && rate->den <= kMaxRateTerm);
    FUZZ_CHECK(std::gcd(rate->num, rate->den) == 1);
    for (const char *separator : {"/", ":"}) {
        const auto again = ParseFrameRate(
            std::to_string(rate->num) + separator + std::to_string(rate->den), &error);
        FUZZ_CHECK(again && again->num == rate->num && again->den == rate->den);
    }
    return rate;
}

void CheckTimes(Rational rate, int64_t index) {
    FUZZ_CHECK(FrameTimeUs(0, rate) == 0);
    FUZZ_CHECK(!FrameTimeUs(-1, rate));
    if (index < 0) index = -(index + 1);
    const auto t = FrameTimeUs(index, rate);
    const auto next = FrameTimeUs(index == INT64_MAX ? index : index + 1, rate);
    if (!t) FUZZ_CHECK(!next);
    if (t && next) FUZZ_CHECK(*next >= *t);
}

// The bytes as a file the frame source can open by name, without a disk.
class MemoryFile {
public:
    MemoryFile(const uint8_t *data, std::size_t size) : fd_(memfd_create("scd_fuzz", 0)) {
        FUZZ_CHECK(fd_ >= 0);
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = write(fd_, data + done, size - done);
            FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
    }
    ~MemoryFile() { close(fd_); }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

void CheckScenes(const InputEnd &end, const std::vector<Cut> &cuts, Rational rate) {
    FUZZ_CHECK(end.cuts == static_cast<int64_t>(cuts.size()));
    if (end.frames == 0) {
        FUZZ_CHECK(end.scenes.empty() && cuts.empty());
        return;
    }
    FUZZ_CHECK(end.scenes.size() == cuts.size() + 1);
    int64_t next_first = 0;
    for (std::size_t i = 0; i < end.scenes.size(); ++i) {
        const Scene &scene = end.scenes[i];
        FUZZ_CHECK(scene.number == static_cast<int64_t>(i) + 1);
        FUZZ_CHECK(scene.first_frame == next_first);
        FUZZ_CHECK(scene.frames() >= 1);
        FUZZ_CHECK(scene.start_us == FrameTimeUs(scene.first_frame, rate));
        FUZZ_CHECK(scene.end_us == FrameTimeUs(scene.last_frame + 1, rate));
        if (i > 0) FUZZ_CHECK(cuts[i - 1].frame == scene.first_frame);
        next_first = scene.last_frame + 1;
    }
    FUZZ_CHECK(next_first == end.frames);
}

// Collects the cuts as the report writer receives them.
class CutRecorder final : public ReportWriter {
public:
    explicit CutRecorder(std::unique_ptr<ReportWriter> inner) : inner_(std::move(inner)) {}
    void InputStart(const TextSink &out, std::size_t index, const std::string &input, int32_t width,
                    int32_t height) override {
        inner_->InputStart(out, index, input, width, height);
    }
    void OnCut(const TextSink &out, const Cut &cut) override {
        cuts.push_back(cut);
        inner_->OnCut(out, cut);
    }
    void OnFlash(const TextSink &out, const Cut &flash) override { inner_->OnFlash(out, flash); }
    void InputEnd(const TextSink &out, const struct InputEnd &end) override {
        inner_->InputEnd(out, end);
    }
    std::vector<Cut> cuts;

private:
    std::unique_ptr<ReportWriter> inner_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    FuzzInput in(data, size);
    const bool y4m = in.Bit();
    const auto frame_size = CheckSize(Text(in));
    const auto rate = CheckRate(Text(in));
    if (rate) CheckTimes(*rate, in.I64());
    const auto format = static_cast<Format>(in.Range(0, 2));
    AnalyzeOptions options;
    options.analysis.raw_reports = in.Bit();
    options.analysis.flash_check = in.Bit();
    options.analysis.min_scene_frames = in.Range(0, 3);

    InputSettings settings;
    std::vector<uint8_t> stream;
    if (y4m) {
        // Starting like a YUV4MPEG2 stream keeps the input with the tool's
        // own reader.
        static constexpr char kMagic[] = "YUV4MPEG2 ";
        stream.assign(kMagic, kMagic + sizeof kMagic - 1);
    } else {
        if (!frame_size || !rate) return 0;
        if (int64_t{frame_size->width} * frame_size->height > kMaxFuzzSamples) return 0;
        settings.raw = frame_size;
        settings.rate = *rate;
    }
    const std::size_t header = stream.size();
    stream.resize(header + in.Left());
    in.Bytes(stream.data() + header, stream.size() - header);

    const MemoryFile file(stream.data(), stream.size());
    settings.path = file.Path();
    std::string error;
    const std::unique_ptr<FrameSource> source = OpenFrameSource(settings, &error);
    if (!source) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    const FrameSize announced = source->size();
    if (int64_t{announced.width} * announced.height > kMaxFuzzSamples) return 0;

    CutRecorder writer(MakeReportWriter(format));
    std::string report;
    const TextSink out = [&report](std::string_view text) { report.append(text); };
    writer.InputStart(out, 0, "fuzz", announced.width, announced.height);
    const InputEnd end = Analyze(*source, options, writer, out);
    writer.InputEnd(out, end);

    Rational timing;
    if (y4m) {
        // Opening succeeded, so the header line parses; it carries the rate.
        const std::string_view text(reinterpret_cast<const char *>(stream.data()), stream.size());
        const auto header_line = ParseY4mHeader(text.substr(0, text.find('\n')), &error);
        FUZZ_CHECK(header_line);
        timing = header_line->rate;
    } else {
        timing = *rate;
        const std::size_t frame_bytes = static_cast<std::size_t>(frame_size->width) * frame_size->height;
        FUZZ_CHECK(end.frames == static_cast<int64_t>(stream.size() / frame_bytes));
        FUZZ_CHECK(end.error.empty() == (stream.size() % frame_bytes == 0));
    }
    CheckScenes(end, writer.cuts, timing);
    return 0;
}
