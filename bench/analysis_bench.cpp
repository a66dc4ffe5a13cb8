// The scene analysis' cost per frame beside the detector's own call on the
// same frames: Analyzer::Push against ScdDetect, at several sizes, and the
// C interface (ScdAnalysisPush with its events) against Analyzer::Push. The
// ratios printed at the end are taken from this one run.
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


void Record(benchmark::State &state) { state.SetItemsProcessed(state.iterations()); }

void Detector(benchmark::State &state, Size s) {
    const Frames frames(s);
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

void Analysis(benchmark::State &state, Size s) {
    const Frames frames(s);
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
        benchmark::RegisterBenchmark(("Detector/" + size).c_str(), Detector, s);
        benchmark::RegisterBenchmark(("Analysis/" + size).c_str(), Analysis, s);
        benchmark::RegisterBenchmark(("CInterface/" + size).c_str(), CInterface, s);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
