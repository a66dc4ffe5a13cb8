#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "scd.h"
#include "scd_internal.h"
#include "test_support.h"

namespace {

struct Expected {
    int call;
    int32_t frame_number;
    double score;     // the winning score, worked out by hand
    double rounded;   // its confidence to 7 decimals
    int32_t duration;
};

struct Example {
    std::string name;
    std::function<int(int)> value;  // sample value of the k-th frame
    std::vector<Expected> reports;
};

std::vector<Example> Examples() {
    return {
        {"cut_at_30", [](int k) { return k < 30 ? 100 : 200; }, {{37, 30, 100, 1.0228630, 0}}},
        {"blend_at_30",
         [](int k) { return k < 30 ? 100 : k == 30 ? 150 : 200; },
         {{37, 31, 50, 0.8721789, 1}}},
        {"flash_at_30", [](int k) { return k == 30 ? 200 : 100; }, {{37, 31, 100, 1.0228630, 1}}},
        {"earliest_cut_at_8", [](int k) { return k < 8 ? 100 : 200; }, {{15, 8, 100, 1.0228630, 0}}},
        {"cut_at_7_too_early", [](int k) { return k < 7 ? 100 : 200; }, {}},
        {"second_cut_masks_first",
         [](int k) { return k < 30 ? 100 : k < 35 ? 120 : 200; },
         {{42, 35, 67, 0.9358028, 0}}},
        {"blend_at_7_too_early", [](int k) { return k < 7 ? 100 : k == 7 ? 150 : 200; }, {}},
        {"earliest_blend_at_8",
         [](int k) { return k < 8 ? 100 : k == 8 ? 150 : 200; },
         {{15, 9, 50, 0.8721789, 1}}},
        {"two_frame_flash",
         [](int k) { return k == 30 || k == 31 ? 200 : 100; },
         {{37, 30, 35, 0.7946409, 0}, {39, 32, 35, 0.7946409, 0}}},
        {"constant", [](int) { return 77; }, {}},
    };
}

class DetectExample : public ::testing::TestWithParam<Example> {};

TEST_P(DetectExample, ReportsExactlyAtTheNamedCalls) {
    const Example &ex = GetParam();
    ScdPtr scd = MakeScd();
    const auto reports = RunUniform(scd.get(), 80, ex.value);
    ASSERT_EQ(reports.size(), ex.reports.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const Expected &want = ex.reports[i];
        EXPECT_EQ(reports[i].call, want.call);
        EXPECT_EQ(reports[i].result.FrameNumber, want.frame_number);
        EXPECT_EQ(reports[i].result.Duration, want.duration);
        EXPECT_EQ(reports[i].result.Probability, Confidence(want.score));
        EXPECT_EQ(std::round(double{reports[i].result.Probability} * 1e7), std::round(want.rounded * 1e7));
    }
}

TEST_P(DetectExample, NullOutNeverReportsAndLeavesStateIdentical) {
    const Example &ex = GetParam();
    ScdPtr with_out = MakeScd();
    ScdPtr without = MakeScd();
    std::vector<uint8_t> frame(8);
    for (int k = 0; k < 80; ++k) {
        std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(ex.value(k)));
        ScdResult out{};
        ScdDetect(with_out.get(), frame.data(), 4, 40000LL * k, 4, 2, &out);
        ASSERT_EQ(ScdDetect(without.get(), frame.data(), 4, 40000LL * k, 4, 2, nullptr), 0);
    }
    // The null-out detector went through exactly the same states.
    EXPECT_EQ(std::memcmp(with_out.get(), without.get(), offsetof(Scd, PrevFrame)), 0);
}

void PrintTo(const Example &ex, std::ostream *os) { *os << ex.name; }

INSTANTIATE_TEST_SUITE_P(Streams, DetectExample, ::testing::ValuesIn(Examples()),
                         [](const auto &info) { return info.param.name; });

TEST(Detect, OutIsUntouchedWhenNothingIsReported) {
    ScdPtr scd = MakeScd();
    std::vector<uint8_t> frame(8);
    for (int k = 0; k < 80; ++k) {
        std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(k < 30 ? 100 : 200));
        ScdResult out{-123, -4.5f, 99};
        if (ScdDetect(scd.get(), frame.data(), 4, 40000LL * k, 4, 2, &out) == 0) {
            ASSERT_EQ(out.FrameNumber, -123) << k;
            ASSERT_EQ(out.Probability, -4.5f) << k;
            ASSERT_EQ(out.Duration, 99) << k;
        }
    }
}

TEST(Detect, ThirtyFpsReportsOnTheGrid) {
    ScdPtr scd = MakeScd();
    const auto reports =
        RunUniform(scd.get(), 80, [](int k) { return k < 30 ? 100 : 200; }, 4, 2, 33333);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].call, 37);
    EXPECT_EQ(reports[0].result.FrameNumber, 24);
    EXPECT_EQ(reports[0].result.Duration, 0);
}

TEST(Detect, EmptyPlanesNeverReport) {
    // Every difference is 0 / 0: NaN flows through thresholds and scores and
    // no comparison lets it report. A zero-byte copy still counts as kept.
    struct Case {
        int32_t stride, width, height;
    };
    for (const Case &c : {Case{4, 0, 2}, Case{0, 0, 2}, Case{4, 4, 0}, Case{0, 0, 0}}) {
        ScdPtr scd = MakeScd();
        std::vector<uint8_t> frame(8, 0);
        for (int k = 0; k < 100; ++k) {
            std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(k < 30 ? 100 : 200));
            ScdResult out{};
            ASSERT_EQ(ScdDetect(scd.get(), frame.data(), c.stride, 40000LL * k, c.width, c.height,
                                &out),
                      0)
                << c.stride << "x" << c.width << "x" << c.height << " call " << k;
        }
    }
}

TEST(Detect, OnlyTheFirstWidthSamplesOfEachRowCount) {
    // The bytes between width and stride change wildly and must not matter.
    const int32_t width = 5, height = 3, stride = 16;
    ScdPtr scd = MakeScd();
    std::vector<uint8_t> frame(static_cast<std::size_t>(stride) * height);
    std::vector<Report> reports;
    for (int k = 0; k < 60; ++k) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < stride; ++x)
                frame[y * stride + x] =
                    x < width ? (k < 30 ? 100 : 200) : static_cast<uint8_t>(k * 97 + x * 31);
        ScdResult out{};
        if (ScdDetect(scd.get(), frame.data(), stride, 40000LL * k, width, height, &out))
            reports.push_back({k, out});
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].call, 37);
    EXPECT_EQ(reports[0].result.FrameNumber, 30);
    EXPECT_EQ(reports[0].result.Probability, Confidence(100));
}

TEST(Detect, EightKCutNeedsTheWideSum) {
    // 7680 x 4320 samples differing by 100 sum to 3.3e9, past 32 bits.
    const int32_t width = 7680, height = 4320;
    ScdPtr scd = MakeScd();
    const auto reports =
        RunUniform(scd.get(), 17, [](int k) { return k < 8 ? 100 : 200; }, width, height);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].call, 15);
    EXPECT_EQ(reports[0].result.FrameNumber, 8);
    EXPECT_EQ(reports[0].result.Probability, Confidence(100));
    EXPECT_EQ(reports[0].result.Duration, 0);
}

TEST(Detect, FrameNumberWrapsNearTheThirtyTwoBitLimit) {
    // Stream starting at grid frame 2^31 - 35: the reporting call's number
    // wraps to INT32_MIN + 2, and the reported number wraps back.
    const int64_t first = (int64_t{1} << 31) - 35;
    ScdPtr scd = MakeScd();
    const auto reports = RunUniform(scd.get(), 40, [](int k) { return k < 30 ? 100 : 200; }, 4, 2,
                                    40000, first * 40000);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].call, 37);
    EXPECT_EQ(reports[0].result.FrameNumber, INT32_MAX - 4);
}

}  // namespace
