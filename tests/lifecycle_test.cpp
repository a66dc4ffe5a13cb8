#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "alloc_hook.h"
#include "refcount_internal.h"
#include "scd_internal.h"
#include "test_support.h"

namespace {

int CutAt30(int k) { return k < 30 ? 100 : 200; }

TEST(Lifecycle, CreateGivesResetZeroedDetectorWithoutFinaliser) {
    ScdPtr scd = MakeScd();
    ASSERT_NE(scd, nullptr);
    EXPECT_EQ(RefHeaderOf(scd.get())->RefCount, 1u);
    EXPECT_EQ(RefHeaderOf(scd.get())->Destroy, nullptr);
    EXPECT_EQ(scd->Clock.FramePeriod, 400000);
    EXPECT_EQ(scd->FrameCount, 0);
    EXPECT_EQ(scd->PrevFrame, nullptr);
    EXPECT_EQ(scd->OneStepScore, 0.0);
}

TEST(Lifecycle, ResetOnFreshDetectorChangesNothing) {
    ScdPtr scd = MakeScd();
    Scd before;
    std::memcpy(&before, scd.get(), sizeof before);
    ScdReset(scd.get());
    EXPECT_EQ(std::memcmp(&before, scd.get(), sizeof before), 0);
}

TEST(Lifecycle, DestroyFreesEverything) {
    for (int frames : {0, 1, 20}) {
        const auto before = alloc_hook::Snapshot();
        Scd *scd = ScdCreate();
        RunUniform(scd, frames, CutAt30);
        ScdDestroy(scd);
        const auto after = alloc_hook::Snapshot();
        EXPECT_EQ(after.allocations - before.allocations, after.frees - before.frees) << frames;
    }
}

TEST(Lifecycle, DestroyOfNullDoesNothing) {
    // Like free(NULL): cleanup paths may destroy a detector that was never
    // created (ScdCreate returned NULL).
    const auto before = alloc_hook::Snapshot();
    ScdDestroy(nullptr);
    const auto after = alloc_hook::Snapshot();
    EXPECT_EQ(after.allocations, before.allocations);
    EXPECT_EQ(after.frees, before.frees);
}

TEST(Lifecycle, IdleResetDetectorHoldsNoFrameMemory) {
    ScdPtr scd = MakeScd();
    const auto before = alloc_hook::Snapshot();
    RunUniform(scd.get(), 20, CutAt30, 64, 32);
    ASSERT_NE(scd->PrevFrame, nullptr);
    ScdReset(scd.get());
    EXPECT_EQ(scd->PrevFrame, nullptr);
    const auto after = alloc_hook::Snapshot();
    EXPECT_EQ(after.allocations - before.allocations, after.frees - before.frees);
}

// The Java binding counts a detector as SCD_STATE_BYTES_BOUND bytes and its
// copy of the frame; a detector that asked for more would pass its limit
// uncounted.
TEST(Lifecycle, AllocatesNoMoreThanTheStateBoundAndOneCopy) {
    EXPECT_LE(kRefPayloadOffset + sizeof(Scd), std::size_t{SCD_STATE_BYTES_BOUND});
    struct Geometry {
        int calls;
        int32_t width, height;
    };
    for (const Geometry g : {Geometry{0, 4, 2}, Geometry{1, 4, 2}, Geometry{1, 1, 1},
                             Geometry{40, 64, 32}, Geometry{3, 1920, 1080}}) {
        const auto before = alloc_hook::Snapshot();
        Scd *scd = ScdCreate();
        ASSERT_NE(scd, nullptr);
        RunUniform(scd, g.calls, CutAt30, g.width, g.height);
        const int64_t asked = alloc_hook::Snapshot().bytes - before.bytes;
        const int64_t copy = g.calls > 0 ? int64_t{g.width} * g.height : 0;
        EXPECT_LE(asked, SCD_STATE_BYTES_BOUND + copy)
            << g.calls << " frames of " << g.width << " x " << g.height;
        EXPECT_GE(asked, copy);
        ScdDestroy(scd);
    }
}

TEST(Lifecycle, FifteenSilentCallsAfterResetWhateverCameBefore) {
    ScdPtr scd = MakeScd();
    // Stop one call before the cut at 30 is reported, with its scores high.
    EXPECT_TRUE(RunUniform(scd.get(), 37, CutAt30).empty());
    ASSERT_GT(scd->OneStepScore, 50.0);
    ScdReset(scd.get());
    // Inflate whatever else survives a reset, too.
    scd->OneStepScore = scd->PrevOneStepScore = 1e9;
    scd->TwoStepScore = scd->PrevTwoStepScore = 1e9;
    for (double &d : scd->DiffHistory) d = 1e9;

    // A stream with a cut into its ninth frame: the 16th call reports it, none
    // before. The clock restarted too: numbers count from timestamp 0 again.
    const auto reports = RunUniform(scd.get(), 30, [](int k) { return k < 8 ? 100 : 200; });
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].call, 15);
    EXPECT_EQ(reports[0].result.FrameNumber, 8);
}

}  // namespace
