// ScdDetect per frame, for each kernel variant, beside a memcpy of the same
// bytes; heap allocations per call; independent detectors on many threads.
// The tables at the end compare figures taken in this one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "alloc_hook.h"
#include "kernels.h"
#include "scd.h"

namespace {

// Bytes counts whole rows of stride bytes, padding included, so the memcpy baseline and the GB/s
// figures cover the padding too. Name ("640x360/stride:704") is also the key under which
// registrations, results and table rows find each other, so two geometries must not share one.
struct Geometry {
    int32_t width, height, stride;
    std::size_t Bytes() const { return static_cast<std::size_t>(stride) * height; }
    std::string Name() const {
        return std::to_string(width) + "x" + std::to_string(height) + "/stride:" +
               std::to_string(stride);
    }
};

struct Variant {
    const char *name;
    unsigned flags;  // what it needs; also the mask that forces it
};
// AVX2 lists the SSE2 bit as well because the flags are used twice: as the test of what the CPU
// has and as the mask handed to SetCpuFlagsMask. C needs no bits, so its test passes on every CPU.
const Variant kVariants[] = {{"C", 0}, {"SSE2", kCpuSSE2}, {"AVX2", kCpuSSE2 | kCpuAVX2}};

// A few distinct noisy frames, fed in turn, so that every call reads a frame
// it has not just read (as a decoder's output would be) and the kept copy
// really changes.
class Stream {
public:
    static constexpr int kFrames = 4;
    explicit Stream(const Geometry &g) : bytes_(g.Bytes()), data_(kFrames * bytes_) {
        // A fixed seed gives every variant and every run the same frames. It must not be zero,
        // since shifts and xors would then yield zeros for ever.
        uint64_t x = 0x9e3779b97f4a7c15u;
        for (uint8_t &b : data_) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            b = static_cast<uint8_t>(x >> 56);
        }
    }
    // Wraps round, so frame 5 is frame 1 again; with more than one frame kept, successive k never
    // give the same one. k must not be negative.
    const uint8_t *Frame(int64_t k) const { return data_.data() + (k % kFrames) * bytes_; }

private:
    // Has to stay declared before data_, whose initialiser reads it: members are initialised in
    // the order of their declaration.
    std::size_t bytes_;
    std::vector<uint8_t> data_;
};

constexpr int64_t kFramePeriodUs = 40000;

// The mask is set before the detector is created and put back to kCpuAll after it is destroyed, so
// one kernel choice holds for the detector's whole life and does not leak into the benchmarks that
// run next, such as the threaded one, which sets no mask itself.
void DetectFrames(benchmark::State &state, const Geometry &g, unsigned mask) {
    SetCpuFlagsMask(mask);
    const Stream stream(g);
    Scd *scd = ScdCreate();
    ScdResult out{};
    int64_t k = 0;
    // The first call makes the kept copy; later calls reuse it.
    for (; k < 2; ++k) ScdDetect(scd, stream.Frame(k), g.stride, k * kFramePeriodUs, g.width, g.height, &out);
    // Taken after the two warm-up calls, so that what they allocate is not counted against the
    // timed ones.
    const alloc_hook::Counts before = alloc_hook::Snapshot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ScdDetect(scd, stream.Frame(k), g.stride, k * kFramePeriodUs, g.width, g.height, &out));
        // k carries on from the warm-up, so the first timed call has time 80000 and the times keep
        // rising by one period.
        ++k;
    }
    const alloc_hook::Counts after = alloc_hook::Snapshot();
    // kAvgIterations divides the difference by the number of iterations, which turns a total into
    // allocations per call.
    state.counters["allocs_per_call"] = benchmark::Counter(
        static_cast<double>(after.allocations - before.allocations), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(g.Bytes()));
    ScdDestroy(scd);
    SetCpuFlagsMask(kCpuAll);
}

// Reads its frames through the same Stream rotation as DetectFrames, so both meet the same pattern
// of reads and the ratio compares like with like.
void CopyFrames(benchmark::State &state, const Geometry &g) {
    const Stream stream(g);
    std::vector<uint8_t> kept(g.Bytes());
    int64_t k = 0;
    for (auto _ : state) {
        std::memcpy(kept.data(), stream.Frame(k++), g.Bytes());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(g.Bytes()));
}

// One detector and one stream per thread, default kernels.
void DetectOnThreads(benchmark::State &state, const Geometry &g) {
    // The library runs this body once in each thread, so these locals are what keeps the threads
    // from sharing a detector or a picture.
    const Stream stream(g);
    Scd *scd = ScdCreate();
    ScdResult out{};
    int64_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ScdDetect(scd, stream.Frame(k), g.stride, k * kFramePeriodUs, g.width, g.height, &out));
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
    ScdDestroy(scd);
}

// What each registered name measures, for the summary tables.
struct Entry {
    std::string geometry;  // empty for the thread benchmark
    std::string variant;   // "memcpy" for the copy
};
// Keyed by the full registered name. main fills it while registering, before anything runs;
// ReportRuns drops a run whose name is not here.
std::map<std::string, Entry> g_entries;

// Prints the usual console output, then tables of ratios between the runs.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Colour only on a terminal, so that redirected output holds no escape codes.
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            // Also keeps SecondsPerCall from dividing by zero iterations.
            if (run.error_occurred || run.iterations == 0) continue;
            const std::string key = run.run_name.function_name;
            if (!g_entries.count(key)) continue;
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median" && run.aggregate_name != "mean") continue;
            // The thread count is part of the key because all runs of the threaded benchmark share
            // one name. An entry is made only past the filters above, so it always receives a
            // sample, a median or a mean.
            Result &r = results_[{key, run.threads}];
            if (!aggregate) r.samples.push_back(SecondsPerCall(run));
            if (aggregate) (run.aggregate_name == "median" ? r.median : r.mean) = SecondsPerCall(run);
            const auto allocs = run.counters.find("allocs_per_call");
            if (allocs != run.counters.end()) r.allocs = std::max(r.allocs, allocs->second.value);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::FILE *f = stdout;
        std::fflush(f);
        std::fprintf(f, "\nPer frame, ratio to memcpy of the same bytes (%s of each):\n",
                     AnyRepeated() ? "median" : "one run");
        std::fprintf(f, "%-24s %-7s %10s %9s %9s %12s\n", "frame", "kernel", "us/frame", "GB/s",
                     "x memcpy", "allocs/call");
        for (const std::string &geometry : order_) {
            // Null when the copy was not run, for instance when filtered out on the command line;
            // the ratio column then shows "-".
            const Result *copy = Find(geometry, "memcpy", 1);
            for (const char *variant : {"memcpy", "C", "SSE2", "AVX2"}) {
                const Result *r = Find(geometry, variant, 1);
                if (!r) continue;
                const double s = r->Seconds();
                const std::string ratio = copy ? Fixed(s / copy->Seconds(), 2) : "-";
                const std::string allocs = r->allocs < 0 ? "" : Fixed(r->allocs, 3);
                // For 640x360 with stride 640, 230400 bytes in 23.04 us print as 23.0 us/frame and
                // 10.00 GB/s.
                std::fprintf(f, "%-24s %-7s %10.1f %9.2f %9s %12s\n", geometry.c_str(), variant,
                             s * 1e6, BytesOf(geometry) / s / 1e9, ratio.c_str(), allocs.c_str());
            }
        }
        // The single-thread run is the base of the scaling column, so without it the whole table
        // is left out.
        const auto one = results_.find({threads_name_, 1});
        if (one == results_.end()) return;
        std::fprintf(f, "\nIndependent detectors, one stream each (%s):\n", threads_name_.c_str());
        std::fprintf(f, "%8s %14s %9s %11s\n", "threads", "frames/s", "scaling", "per thread");
        // The map sorts by name, then by thread count as a number, so the rows come out in rising
        // order of threads.
        for (const auto &r : results_) {
            if (r.first.first != threads_name_) continue;
            const double fps = 1.0 / r.second.Seconds();
            // If one thread takes 400 us a call and four together take 125 us, scaling is 3.20 and
            // the share per thread 0.80.
            const double scaling = one->second.Seconds() / r.second.Seconds();
            std::fprintf(f, "%8lld %14.0f %9.2f %11.2f\n", static_cast<long long>(r.first.second),
                         fps, scaling, scaling / static_cast<double>(r.first.second));
        }
    }

    // The order of these calls is the order of the table's rows. Call it once per geometry: a
    // second call would print its rows twice.
    void AddGeometry(const std::string &geometry, std::size_t bytes) {
        order_.push_back(geometry);
        bytes_[geometry] = bytes;
    }
    void SetThreadsName(const std::string &name) { threads_name_ = name; }

private:
    struct Result {
        std::vector<double> samples;
        double median = -1;
        double mean = -1;
        double allocs = -1;  // the most seen in any run; -1 if not counted
        // The median aggregate when repeated, else the median of the runs.
        double Seconds() const {
            if (median >= 0) return median;
            if (samples.empty()) return mean;
            std::vector<double> s = samples;
            std::sort(s.begin(), s.end());
            // With an even count this is the upper of the two middle values: the third of four.
            return s[s.size() / 2];
        }
    };

    // Seconds per call; with threads, per call of all threads together
    // (aggregate throughput), since iterations are summed over threads.
    static double SecondsPerCall(const Run &run) {
        return run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    static std::string Fixed(double v, int digits) {
        char text[32];
        std::snprintf(text, sizeof text, "%.*f", digits, v);
        return text;
    }
    bool AnyRepeated() const {
        for (const auto &r : results_)
            if (r.second.samples.size() > 1 || r.second.median >= 0 || r.second.mean >= 0) return true;
        return false;
    }
    // Goes from geometry and variant back to the registered name, then to that name's result. Null
    // means that no run was recorded, as for a variant skipped on this CPU. The pointer leads into
    // results_.
    const Result *Find(const std::string &geometry, const std::string &variant, int64_t threads) const {
        for (const auto &e : g_entries)
            if (e.second.geometry == geometry && e.second.variant == variant) {
                const auto r = results_.find({e.first, threads});
                return r == results_.end() ? nullptr : &r->second;
            }
        return nullptr;
    }
    // at() throws for a geometry that AddGeometry was never given; Finalize asks only for those in
    // order_.
    double BytesOf(const std::string &geometry) const { return static_cast<double>(bytes_.at(geometry)); }

    std::map<std::pair<std::string, int64_t>, Result> results_;
    std::vector<std::string> order_;
    std::map<std::string, std::size_t> bytes_;
    std::string threads_name_;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so whatever is left is a mistyped or foreign
    // argument.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;

    // The zero strides are filled in by the loop below, which works on a copy of each entry.
    const Geometry sizes[] = {{640, 360, 0}, {1280, 720, 0}, {1920, 1080, 0}, {3840, 2160, 0}};
    for (Geometry g : sizes) {
        // Rows exactly as wide as the picture, and rows padded by 64 bytes.
        for (int32_t pad : {0, 64}) {
            g.stride = g.width + pad;
            const std::string geometry = g.Name();
            reporter.AddGeometry(geometry, g.Bytes());
            const std::string copy_name = "memcpy/" + geometry;
            benchmark::RegisterBenchmark(copy_name.c_str(), CopyFrames, g)->Unit(benchmark::kMicrosecond);
            g_entries[copy_name] = {geometry, "memcpy"};
            for (const Variant &v : kVariants) {
                // Every needed bit must be present: a CPU with SSE2 alone runs C and SSE2 but
                // skips AVX2. The message appears once for each geometry.
                if ((CpuFlags() & v.flags) != v.flags) {
                    std::fprintf(stderr, "skipping %s: this CPU lacks it\n", v.name);
                    continue;
                }
                const std::string name = std::string("ScdDetect/") + v.name + "/" + geometry;
                benchmark::RegisterBenchmark(name.c_str(), DetectFrames, g, v.flags)
                    ->Unit(benchmark::kMicrosecond);
                g_entries[name] = {geometry, v.name};
            }
        }
    }

    const Geometry hd{1920, 1080, 1920};
    const std::string threads_name = "ScdDetect/threads/" + hd.Name();
    auto *threaded = benchmark::RegisterBenchmark(threads_name.c_str(), DetectOnThreads, hd);
    // Wall time, since the summary's throughput of several threads together is a matter of elapsed
    // time, not of the CPU time they use.
    threaded->UseRealTime()->Unit(benchmark::kMicrosecond);
    // hardware_concurrency may return 0 when the count is unknown; one thread is then assumed.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // Powers of two below the core count, then the count itself: 12 cores give 1, 2, 4, 8 and 12.
    // A single core skips the loop and still gets its run with one thread, the base of the
    // scaling.
    for (int n = 1; n < cores; n *= 2) threaded->Threads(n);
    threaded->Threads(cores);
    // The empty geometry keeps this entry out of the per-frame table, which looks entries up by
    // geometry.
    g_entries[threads_name] = {"", "threads"};
    reporter.SetThreadsName(threads_name);

    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
