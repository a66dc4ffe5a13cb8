// The scene analysis' cost per frame beside the detector's own call on the
// same frames: Analyzer::Push against ScdDetect, at several sizes, and the
// C interface (ScdAnalysisPush with its events) against Analyzer::Push. The
// ratios printed at the end are taken from this one run. The Moving cases
// feed shots panned and jolted by a few cells a frame with dissolves
// between them, where the dissolve scan opens windows and the motion check
// matches blocks; the noise frames rarely get that far.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "scd.h"
#include "scd_analysis.h"
#include "scene_analysis.h"

namespace {

struct Size {
    int32_t width, height;
};
constexpr Size kSizes[] = {{640, 360}, {1920, 1080}, {3840, 2160}};

// Distinct noisy frames fed in turn, so that every call reads a frame it has
// not just read, as a decoder's output would be.
class Frames {
public:
    static constexpr int kCount = 4;
    explicit Frames(const Size &s) : bytes_(static_cast<std::size_t>(s.width) * s.height), data_(kCount * bytes_) {
        uint64_t x = 0x9e3779b97f4a7c15u;
        for (uint8_t &b : data_) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            b = static_cast<uint8_t>(x >> 56);
        }
    }
    const uint8_t *Frame(int64_t k) const { return data_.data() + (k % kCount) * bytes_; }

private:
    std::size_t bytes_;
    std::vector<uint8_t> data_;
};

// Two textured pictures, each panned and jolted by up to a few cells a
// frame (its own path), in a cycle of kCount frames: a shot of one,
// a dissolve to the other, a shot of it, a dissolve back, and a cut where
// the cycle starts again.
class MovingFrames {
public:
    static constexpr int kCount = 48;
    static constexpr int kBlend = 8;
    explicit MovingFrames(const Size &s) : bytes_(static_cast<std::size_t>(s.width) * s.height), data_(kCount * bytes_) {
        // A grid cell is about a 64th of the width; moves of up to 3 cells.
        const int32_t cell = s.width / 64, margin = 4 * cell;
        const int32_t w = s.width + 2 * margin, h = s.height + 2 * margin;
        // Tones of different shape, so that a dissolve changes the spread of
        // the cells' levels: even mid tones, and mostly dark ones.
        const std::vector<uint8_t> a = Texture(w, h, cell, 1, [](int32_t v) { return 64 + v / 2; });
        const std::vector<uint8_t> b = Texture(w, h, cell, 2, [](int32_t v) { return v * v / 255; });
        uint64_t x = 0x2545f4914f6cdd1du;
        const auto jolt = [&] {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            return static_cast<int32_t>(x >> 61) - 3;  // -3 to 4
        };
        int32_t ax = 0, ay = 0, bx = 0, by = 0;
        for (int k = 0; k < kCount; ++k) {
            // A steady pan of one cell a frame with jolts on top, kept in
            // the margin.
            ax = Clamp(ax + cell + jolt() * cell / 2, margin), ay = Clamp(ay + jolt() * cell / 2, margin);
            bx = Clamp(bx - cell + jolt() * cell / 2, margin), by = Clamp(by + jolt() * cell / 3, margin);
            // Share of b in 0..kBlend: a, a dissolve to b, b, back to a.
            const int half = kCount / 2, shot = half - kBlend;
            const int t = k < shot ? 0 : k < half ? k - shot + 1 : k < half + shot ? kBlend : kCount - k - 1;
            uint8_t *out = data_.data() + k * bytes_;
            for (int32_t row = 0; row < s.height; ++row) {
                const uint8_t *pa = a.data() + static_cast<std::size_t>(row + margin + ay) * w + margin + ax;
                const uint8_t *pb = b.data() + static_cast<std::size_t>(row + margin + by) * w + margin + bx;
                for (int32_t col = 0; col < s.width; ++col)
                    out[static_cast<std::size_t>(row) * s.width + col] =
                        static_cast<uint8_t>((pa[col] * (kBlend - t) + pb[col] * t + kBlend / 2) / kBlend);
            }
        }
    }
    const uint8_t *Frame(int64_t k) const { return data_.data() + (k % kCount) * bytes_; }

private:
    static int32_t Clamp(int32_t v, int32_t margin) { return v < -margin ? -margin : v > margin ? margin : v; }
    // Random levels on a lattice of about a cell, blended between lattice
    // points, with some grain: structure that block matching can follow.
    template <typename Tone>
    static std::vector<uint8_t> Texture(int32_t w, int32_t h, int32_t cell, uint64_t seed, Tone tone) {
        const int32_t step = cell > 1 ? cell : 2, lw = w / step + 2, lh = h / step + 2;
        std::vector<int32_t> lattice(static_cast<std::size_t>(lw) * lh);
        uint64_t x = 0x9e3779b97f4a7c15u * seed;
        const auto next = [&] {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            return x;
        };
        for (int32_t &v : lattice) v = tone(static_cast<int32_t>(next() >> 56));
        std::vector<uint8_t> t(static_cast<std::size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t c = 0; c < w; ++c) {
                const int32_t i = c / step, j = y / step, fx = c % step, fy = y % step;
                const int32_t *l0 = lattice.data() + static_cast<std::size_t>(j) * lw + i, *l1 = l0 + lw;
                const int32_t top = l0[0] * (step - fx) + l0[1] * fx, bottom = l1[0] * (step - fx) + l1[1] * fx;
                const int32_t v = (top * (step - fy) + bottom * fy) / (step * step) + static_cast<int32_t>(next() >> 61) * 4 - 14;
                t[static_cast<std::size_t>(y) * w + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        return t;
    }
    std::size_t bytes_;
    std::vector<uint8_t> data_;
};
constexpr Size kMovingSizes[] = {{640, 360}, {1920, 1080}};

void Record(benchmark::State &state) { state.SetItemsProcessed(state.iterations()); }

template <typename Source>
void Detector(benchmark::State &state, Size s) {
    const Source frames(s);
    Scd *scd = ScdCreate();
    int64_t k = 0;
    for (auto _ : state) {
        ScdResult r;
        benchmark::DoNotOptimize(ScdDetect(scd, frames.Frame(k), s.width, k * 40000, s.width, s.height, &r));
        ++k;
    }
    ScdDestroy(scd);
    Record(state);
}

template <typename Source>
void Analysis(benchmark::State &state, Size s) {
    const Source frames(s);
    scd::analysis::Analyzer analyzer;
    std::vector<scd::analysis::Event> events;
    int64_t k = 0;
    for (auto _ : state) {
        analyzer.Push(frames.Frame(k), s.width, k * 40000, s.width, s.height, &events);
        events.clear();
        ++k;
    }
    Record(state);
}

void CInterface(benchmark::State &state, Size s) {
    const Frames frames(s);
    ScdAnalysis *analysis = nullptr;
    if (ScdAnalysisCreate(nullptr, &analysis) != SCD_ANALYSIS_OK) {
        state.SkipWithError("no memory");
        return;
    }
    int64_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScdAnalysisPush(analysis, frames.Frame(k), s.width, k * 40000, s.width, s.height));
        const ScdAnalysisEvent *events;
        benchmark::DoNotOptimize(ScdAnalysisEvents(analysis, &events));
        ++k;
    }
    ScdAnalysisDestroy(analysis);
    Record(state);
}

// Collects per-frame times to print the ratio of analysis to detector.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        // With repetitions, the median of them; else the single run.
        // Keyed by the registered name, without the repetitions' suffix.
        for (const Run &r : runs) {
            const std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Iteration && !times_.count(name)) times_[name] = r.GetAdjustedRealTime();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") times_[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nanalysis / detector, per frame (this run):\n");
        for (const Size &s : kSizes) {
            const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
            const auto d = times_.find("Detector/" + size), a = times_.find("Analysis/" + size);
            if (d == times_.end() || a == times_.end()) continue;
            std::printf("  %-10s %.3f\n", size.c_str(), a->second / d->second);
        }
        std::printf("analysis / detector on moving shots, per frame (this run):\n");
        for (const Size &s : kMovingSizes) {
            const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
            const auto d = times_.find("DetectorMoving/" + size), a = times_.find("AnalysisMoving/" + size);
            if (d == times_.end() || a == times_.end()) continue;
            std::printf("  %-10s %.3f\n", size.c_str(), a->second / d->second);
        }
        std::printf("C interface / C++ API, per frame (this run):\n");
        for (const Size &s : kSizes) {
            const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
            const auto a = times_.find("Analysis/" + size), c = times_.find("CInterface/" + size);
            if (a == times_.end() || c == times_.end()) continue;
            std::printf("  %-10s %.3f\n", size.c_str(), c->second / a->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
    for (const Size &s : kSizes) {
        const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
        benchmark::RegisterBenchmark(("Detector/" + size).c_str(), Detector<Frames>, s);
        benchmark::RegisterBenchmark(("Analysis/" + size).c_str(), Analysis<Frames>, s);
        benchmark::RegisterBenchmark(("CInterface/" + size).c_str(), CInterface, s);
    }
    for (const Size &s : kMovingSizes) {
        const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
        benchmark::RegisterBenchmark(("DetectorMoving/" + size).c_str(), Detector<MovingFrames>, s);
        benchmark::RegisterBenchmark(("AnalysisMoving/" + size).c_str(), Analysis<MovingFrames>, s);
        // A fixed count of frames through one analyser, so that instruction
        // counts compare between builds (the runs above split their frames
        // differently from run to run, and the motion check needs history).
        benchmark::RegisterBenchmark(("AnalysisMovingFixed/" + size).c_str(), Analysis<MovingFrames>, s)
            ->Iterations(240);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
