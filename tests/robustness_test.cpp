// Behaviour the detector guarantees beyond well-formed streams: geometry
// changes without a reset, allocation failures, and out-of-range numbers.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "alloc_hook.h"
#include "scd_internal.h"
#include "test_support.h"

namespace {

struct Geometry {
    int32_t stride, width, height;
};

// Feeds uniform frames of the given geometry; the buffer is exactly
// stride * height bytes so that any over-read leaves the allocation.
int Feed(Scd *scd, const Geometry &g, int64_t k, int value, ScdResult *out) {
    std::unique_ptr<uint8_t[]> frame(new uint8_t[static_cast<std::size_t>(g.stride) * g.height]);
    std::fill_n(frame.get(), static_cast<std::size_t>(g.stride) * g.height, static_cast<uint8_t>(value));
    return ScdDetect(scd, frame.get(), g.stride, 40000 * k, g.width, g.height, out);
}

TEST(Robustness, GeometryChangeWithoutResetRestartsWarmUp) {
    const Geometry base{8, 6, 4};
    const Geometry changes[] = {
        {16, 6, 4},  // stride only, larger
        {6, 6, 4},   // stride only, smaller
        {8, 4, 4},   // width only
        {8, 8, 4},   // width only, up to the stride
        {8, 6, 9},   // height only, larger
        {8, 6, 1},   // height only, smaller
        {4, 4, 2},   // everything smaller
        {64, 48, 40},
        {16, 6, 2},  // same byte count, other shape
    };
    for (const Geometry &g : changes) {
        SCOPED_TRACE(::testing::Message() << g.stride << "/" << g.width << "x" << g.height);
        ScdPtr scd = MakeScd();
        ScdResult out{};
        for (int k = 0; k < 40; ++k) ASSERT_EQ(Feed(scd.get(), base, k, 100, &out), 0);
        // After the change a cut into the ninth frame is the earliest that
        // reports, on the 16th call, exactly as after a reset (the clock keeps
        // running, so numbers continue from 40).
        std::vector<int> calls;
        for (int k = 0; k < 30; ++k) {
            if (Feed(scd.get(), g, 40 + k, k < 8 ? 100 : 200, &out)) {
                calls.push_back(k);
                EXPECT_EQ(out.FrameNumber, 48);
            }
            if (k == 0) {
                EXPECT_EQ(scd->FrameCount, 1);
            }
        }
        EXPECT_EQ(calls, std::vector<int>{15});
    }
}

TEST(Robustness, SteadyStateMakesNoAllocation) {
    ScdPtr scd = MakeScd();
    std::vector<uint8_t> frame(1280 * 720, 10);
    ScdResult out{};
    ScdDetect(scd.get(), frame.data(), 1280, 0, 1280, 720, &out);
    const auto before = alloc_hook::Snapshot();
    for (int k = 1; k < 100; ++k) {
        frame[k] = static_cast<uint8_t>(k);
        ScdDetect(scd.get(), frame.data(), 1280, 40000LL * k, 1280, 720, &out);
    }
    const auto after = alloc_hook::Snapshot();
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_EQ(after.frees, before.frees);
}

TEST(Robustness, FailedCopyLosesTheFrameAndNextCallRestarts) {
    const Geometry small{4, 4, 2}, large{32, 32, 8};
    ScdPtr scd = MakeScd();
    ScdResult out{};
    for (int k = 0; k < 30; ++k) Feed(scd.get(), small, k, 100, &out);
    ASSERT_EQ(scd->FrameCount, 30);

    // The new geometry needs a new copy, and it fails: copy lost.
    alloc_hook::FailNext(1);
    EXPECT_EQ(Feed(scd.get(), large, 30, 100, &out), 0);
    alloc_hook::Disarm();
    EXPECT_EQ(scd->PrevFrame, nullptr);
    EXPECT_EQ(scd->FrameCount, 1);
    EXPECT_EQ(scd->Clock.LastTime, 30 * 400000);

    // The next call starts the warm-up again; a cut into its ninth frame is
    // reported on its 16th call.
    std::vector<int> calls;
    for (int k = 0; k < 30; ++k) {
        if (Feed(scd.get(), large, 31 + k, k < 8 ? 100 : 200, &out)) {
            calls.push_back(k);
            EXPECT_EQ(out.FrameNumber, 39);
            EXPECT_EQ(out.Probability, Confidence(100));
        }
        if (k == 0) {
            EXPECT_EQ(scd->FrameCount, 1);
            EXPECT_NE(scd->PrevFrame, nullptr);
        }
    }
    EXPECT_EQ(calls, std::vector<int>{15});
}

TEST(Robustness, FailedFirstCopyAndFailedCreate) {
    ScdPtr scd = MakeScd();
    ScdResult out{};
    alloc_hook::FailNext(3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Feed(scd.get(), {4, 4, 2}, k, 100, &out), 0);
        EXPECT_EQ(scd->PrevFrame, nullptr);
        EXPECT_EQ(scd->FrameCount, 1);
    }
    EXPECT_EQ(Feed(scd.get(), {4, 4, 2}, 3, 100, &out), 0);
    EXPECT_EQ(scd->FrameCount, 1);
    EXPECT_EQ(Feed(scd.get(), {4, 4, 2}, 4, 100, &out), 0);
    EXPECT_EQ(scd->FrameCount, 2);

    alloc_hook::FailNext(1);
    EXPECT_EQ(ScdCreate(), nullptr);
    alloc_hook::Disarm();
}

TEST(Robustness, ZeroByteFramesMayBeNull) {
    // A frame of stride * height = 0 bytes needs no buffer. The sanitizer
    // build checks that no null pointer reaches memcpy and friends, even
    // with a length of 0.
    for (const Geometry &g : {Geometry{0, 0, 2}, Geometry{0, 0, 0}, Geometry{4, 4, 0},
                              Geometry{4, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << g.stride << "x" << g.width << "x" << g.height);
        ScdPtr scd = MakeScd();
        ScdResult out{};
        for (int k = 0; k < 30; ++k)
            ASSERT_EQ(ScdDetect(scd.get(), nullptr, g.stride, 40000LL * k, g.width, g.height, &out), 0);
        // The zero-byte copy counts as kept: the warm-up never restarted.
        EXPECT_NE(scd->PrevFrame, nullptr);
        EXPECT_EQ(scd->FrameCount, 30);
    }
}

TEST(Robustness, ExtremeTimestampsStayDefined) {
    // Runs under the sanitizer build with signed-overflow checks: these must
    // wrap, not trap, and the detector must carry on.
    const int64_t stamps[] = {INT64_MAX, INT64_MIN, 0, INT64_MAX / 10 + 1, INT64_MIN / 10 - 1,
                              -1, INT64_MAX - 1, 40000, INT64_MIN + 1};
    ScdPtr scd = MakeScd();
    std::vector<uint8_t> frame(8);
    ScdResult out{};
    for (int round = 0; round < 20; ++round) {
        for (std::size_t i = 0; i < std::size(stamps); ++i) {
            std::fill(frame.begin(), frame.end(), static_cast<uint8_t>(round * 13 + i * 71));
            const int r = ScdDetect(scd.get(), frame.data(), 4, stamps[i], 4, 2, &out);
            ASSERT_TRUE(r == 0 || r == 1);
        }
    }
    // A regular run afterwards still finds its cut (the frame number comes
    // from whatever grid the extremes left, so only the timing is checked).
    ScdReset(scd.get());
    const auto reports = RunUniform(scd.get(), 40, [](int k) { return k < 30 ? 100 : 200; });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].call, 37);
}

}  // namespace
