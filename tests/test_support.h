// Helpers shared by the detector tests.
#ifndef SCD_TESTS_TEST_SUPPORT_H
#define SCD_TESTS_TEST_SUPPORT_H

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "scd.h"

struct ScdDeleter {
    void operator()(Scd *scd) const { ScdDestroy(scd); }
};
using ScdPtr = std::unique_ptr<Scd, ScdDeleter>;

inline ScdPtr MakeScd() { return ScdPtr(ScdCreate()); }

// The confidence the detector hands out for a score, computed the same way.
inline float Confidence(double score) {
    return static_cast<float>((0.1 + std::log(score)) / 4.6);
}

struct Report {
    int call;  // index of the call that returned 1
    ScdResult result;
};

// Feeds `calls` uniform frames (sample value value(k) for the k-th call) and
// collects every report. Timestamps are k * interval_us.
template <typename ValueFn>
std::vector<Report> RunUniform(Scd *scd, int calls, ValueFn value, int32_t width = 4,
                               int32_t height = 2, int64_t interval_us = 40000,
                               int64_t first_us = 0) {
    std::vector<Report> reports;
    const int32_t stride = width;
    std::vector<uint8_t> frame(static_cast<std::size_t>(stride) * height);
    for (int k = 0; k < calls; ++k) {
        std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(value(k)));
        ScdResult out{};
        if (ScdDetect(scd, frame.data(), stride, first_us + k * interval_us, width, height,
                      &out) == 1)
            reports.push_back({k, out});
    }
    return reports;
}

#endif  // SCD_TESTS_TEST_SUPPORT_H
