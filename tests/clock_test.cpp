/*
 * Feeds hand-worked microsecond timestamps to a ConvertSampleTime and checks both the returned
 * frame numbers and the state left behind. Each clock starts from ConvertSampleTime_Init and then
 * takes one timestamp per call, so an expectation depends on the calls before it. Regular
 * intervals raise LockCount; when it reaches 1 an anchor is recorded, and once the run is past 500
 * PeriodAdjust and OriginTime are refined from that anchor. An irregular interval sets LockCount
 * back to -19. The clock's own times are ten units per microsecond, so the nominal period of
 * 400000 is 40000 us.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "scd_internal.h"

namespace {

ConvertSampleTime NewClock() {
    ConvertSampleTime c;
    ConvertSampleTime_Init(&c);
    return c;
}

TEST(Clock, InitSetsNominalPeriodOnly) {
    ConvertSampleTime c;
    // Junk in every byte first, so that a field Init failed to set could not pass as zero by luck.
    std::memset(&c, 0x5a, sizeof c);
    ConvertSampleTime_Init(&c);
    EXPECT_EQ(c.FramePeriod, 400000);
    EXPECT_EQ(c.LastTime, 0);
    EXPECT_EQ(c.AnchorTime, 0);
    EXPECT_EQ(c.AnchorFrame, 0);
    EXPECT_EQ(c.LockCount, 0);
    EXPECT_EQ(c.OriginTime, 0);
    EXPECT_EQ(c.PeriodAdjust, 0);
}

TEST(Clock, RoundedDivision) {
    struct Case {
        int64_t a, b, q;
    };
    // The expected values fit adding half the divisor with the dividend's sign and then
    // truncating: 5 / 2 gives (5 + 1) / 2 = 3, while 2 / -3 gives (2 - 1) / -3 = 0. A zero divisor
    // yields 1.
    const Case cases[] = {
        {5, 2, 3},    {-5, 2, -3}, {1, 3, 0},   {2, 3, 1},  {-2, 3, -1}, {0, 7, 0},
        {7, 0, 1},    {2, -3, 0},  {5, -2, -2}, {0, 0, 1},  {-7, 0, 1},  {6, 3, 2},
        {400000, 400000, 1},       {599999, 400000, 1},     {600000, 400000, 2},
        // Out-of-range operands wrap instead of trapping.
        {INT64_MIN, -1, INT64_MIN}, {INT64_MAX, -1, -INT64_MAX},
        {INT64_MAX, 2, INT64_MIN / 2}, {INT64_MIN, 1, INT64_MIN},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConvertSampleTime_rdiv(c.a, c.b), c.q) << c.a << " / " << c.b;
}

// Frame numbers the clock returns for timestamps first_us + step_us * k.
std::vector<int32_t> Frames(ConvertSampleTime &c, int64_t step_us, int calls,
                            int64_t first_us = 0) {
    std::vector<int32_t> frames;
    for (int k = 0; k < calls; ++k)
        frames.push_back(ConvertSampleTime_GetFrameNo(&c, first_us + step_us * k));
    return frames;
}

TEST(Clock, NominalStreamCountsFrames) {
    ConvertSampleTime c = NewClock();
    const auto frames = Frames(c, 40000, 3000);
    for (int k = 0; k < 3000; ++k) ASSERT_EQ(frames[k], k);
    EXPECT_EQ(c.PeriodAdjust, 0);
    EXPECT_EQ(c.OriginTime, 0);
}

TEST(Clock, ThirtyFpsNeverLocks) {
    ConvertSampleTime c = NewClock();
    const int64_t ts[] = {0, 33333, 66666, 99999, 133332};
    // At index 3 the position is 999990 / 400000 = 2.499975 periods, which rounds down, so frame 2
    // comes twice.
    const int32_t want[] = {0, 1, 2, 2, 3};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(ConvertSampleTime_GetFrameNo(&c, ts[k]), want[k]) << "k=" << k;
        EXPECT_EQ(c.LockCount, -19);
    }
    Frames(c, 33333, 1000, 166665);
    EXPECT_EQ(c.LockCount, -19);
    EXPECT_EQ(c.AnchorTime, 0);
    EXPECT_EQ(c.OriginTime, 0);
}

TEST(Clock, SlowStreamWalk) {
    // 40004 us per frame: anchors at k = 20, first refines at k = 521.
    ConvertSampleTime c = NewClock();
    // At the nominal period the drift of 4 us per frame would reach half a frame at k = 5000 and
    // the clock would return k + 1. Equality up to 7999 therefore depends on the refined period.
    for (int64_t k = 0; k < 8000; ++k) {
        ASSERT_EQ(ConvertSampleTime_GetFrameNo(&c, 40004 * k), k);
        switch (k) {
            case 0:
                EXPECT_EQ(c.LockCount, -19);
                break;
            case 20:
                EXPECT_EQ(c.AnchorTime, 8000800);
                EXPECT_EQ(c.AnchorFrame, 20);
                break;
            case 520:
                EXPECT_EQ(c.PeriodAdjust, 0);
                break;
            case 521:
                // The measured excess is 40 units per frame, held times 100000, and one call
                // closes a thousandth of the gap: 4000000 / 1000 = 4000. The origin becomes
                // 8000800 - 20 * 400000 = 800.
                EXPECT_EQ(c.PeriodAdjust, 4000);
                EXPECT_EQ(c.OriginTime, 800);
                break;
            case 522:
                // The second step is 4000 + (4000000 - 4000) / 1000 = 7996.
                EXPECT_EQ(c.PeriodAdjust, 7996);
                break;
            case 1000:
                EXPECT_EQ(c.PeriodAdjust, 1525462);
                break;
            case 1999:
                EXPECT_EQ(c.PeriodAdjust, 3089228);
                break;
        }
    }
    EXPECT_GT(c.PeriodAdjust, 3089228);
    EXPECT_LT(c.PeriodAdjust, 4000000);
}

TEST(Clock, FastStreamSlipsBeforeRefinement) {
    ConvertSampleTime c = NewClock();
    for (int64_t k = 0; k < 500; ++k) ASSERT_EQ(ConvertSampleTime_GetFrameNo(&c, 40040 * k), k);
    // 40040 * 500 us is exactly 500.5 nominal periods, and the half rounds up.
    EXPECT_EQ(ConvertSampleTime_GetFrameNo(&c, 40040 * 500), 501);
    for (int64_t k = 501; k < 521; ++k) ConvertSampleTime_GetFrameNo(&c, 40040 * k);
    EXPECT_EQ(c.PeriodAdjust, 0);
    // First refinement: n = 502, excess = -199600, measured = -39760956.
    ConvertSampleTime_GetFrameNo(&c, 40040 * 521);
    // The divisor n counts grid frames since the anchor, 522 - 20 = 502, not the 501 calls made
    // since then.
    EXPECT_EQ(c.PeriodAdjust, -39761);
    EXPECT_EQ(c.OriginTime, 8000);
}

TEST(Clock, EdgeOfToleranceSkipsAFrameEvery200) {
    ConvertSampleTime c = NewClock();
    const auto frames = Frames(c, 40200, 20000);
    for (int k = 0; k < 100; ++k) ASSERT_EQ(frames[k], k);
    // Each call advances 1.005 periods, so call 100 lands on 100.5 and rounds up to 101.
    EXPECT_EQ(frames[100], 101);
    EXPECT_EQ(frames[19999], 20099);
    EXPECT_NE(c.PeriodAdjust, 0);
}

TEST(Clock, PhaseOffsetReplacesOrigin) {
    ConvertSampleTime c = NewClock();
    std::vector<int32_t> frames;
    for (int64_t k = 0; k <= 522; ++k) {
        frames.push_back(ConvertSampleTime_GetFrameNo(&c, 5000 + 40030 * k));
        if (k == 20) {
            EXPECT_EQ(c.AnchorTime, 8056000);
            EXPECT_EQ(c.AnchorFrame, 20);
        }
        if (k == 521) {
            // The excess is 501 * 400300 - 502 * 400000 = -249700; times 100000, over 502 and then
            // over 1000, that is -49741.
            EXPECT_EQ(c.PeriodAdjust, -49741);
            EXPECT_EQ(c.OriginTime, 56000);
        }
    }
    EXPECT_EQ(frames[499], 499);
    EXPECT_EQ(frames[500], 501);
    EXPECT_EQ(frames[521], 522);
    // The new origin takes 0.14 of a period off: call 522 moves from about 522.52 to 522.38, so
    // 522 is returned twice in a row.
    EXPECT_EQ(frames[522], 522);
}

TEST(Clock, JitterTolerance) {
    // After one call at 0, the second interval decides whether the run goes
    // on (LockCount -18) or restarts (-19).
    struct Case {
        int64_t interval_us;
        bool regular;
    };
    // A deviation of 200 us either way, 0.5 % of the period, still counts as regular; 210 us does
    // not.
    const Case cases[] = {{40000, true},  {40200, true},  {39800, true},
                          {40210, false}, {39790, false}, {0, false},
                          {80000, false}, {-40000, false}};
    for (const Case &tc : cases) {
        ConvertSampleTime c = NewClock();
        ConvertSampleTime_GetFrameNo(&c, 0);
        ConvertSampleTime_GetFrameNo(&c, tc.interval_us);
        EXPECT_EQ(c.LockCount, tc.regular ? -18 : -19) << tc.interval_us;
    }
}

TEST(Clock, FirstCallAtOnePeriodAnchors) {
    ConvertSampleTime c = NewClock();
    // LastTime is 0 on a fresh clock, so this one timestamp already counts as a regular interval
    // and takes LockCount from 0 straight to 1.
    EXPECT_EQ(ConvertSampleTime_GetFrameNo(&c, 40000), 1);
    EXPECT_EQ(c.LockCount, 1);
    EXPECT_EQ(c.AnchorTime, 400000);
    EXPECT_EQ(c.AnchorFrame, 1);
}

TEST(Clock, BackwardsOrJumpingTimestampRestartsRunWithoutMovingGrid) {
    for (int64_t bad_us : {-1000000LL, 0LL, 10 * 40000LL, 1000 * 40000LL}) {
        SCOPED_TRACE(bad_us);
        ConvertSampleTime c = NewClock();
        for (int64_t k = 0; k < 800; ++k) ConvertSampleTime_GetFrameNo(&c, 40000 * k);
        const ConvertSampleTime locked = c;
        ASSERT_GT(locked.LockCount, 500);
        // The nominal stream leaves origin and adjustment at zero, so plain rounding on the 400000
        // grid predicts the number: -1000000 us gives -25.
        const int64_t bad_frame = (bad_us * 10 + (bad_us > 0 ? 200000 : -200000)) / 400000;
        EXPECT_EQ(ConvertSampleTime_GetFrameNo(&c, bad_us), bad_frame);
        EXPECT_EQ(c.LockCount, -19);
        EXPECT_EQ(c.OriginTime, locked.OriginTime);
        EXPECT_EQ(c.PeriodAdjust, locked.PeriodAdjust);
        EXPECT_EQ(ConvertSampleTime_GetFrameNo(&c, 40000 * 800), 800);
    }
}

TEST(Clock, ExtremeTimestampsWrapWithoutTrapping) {
    // Timestamps far outside any real stream: the clock must stay defined
    // (the sanitizer build checks for signed overflow) and keep going.
    const int64_t extremes[] = {INT64_MAX, INT64_MIN, INT64_MAX / 10 + 1, -1, 0,
                                INT64_MIN / 10 - 1, INT64_MAX - 40000};
    ConvertSampleTime c = NewClock();
    for (int round = 0; round < 3; ++round)
        for (int64_t ts : extremes) ConvertSampleTime_GetFrameNo(&c, ts);
    // A long regular run at the top of the range reaches the refining phase.
    for (int64_t k = 0; k < 600; ++k) ConvertSampleTime_GetFrameNo(&c, INT64_MAX - 40000 * (600 - k));
    // Wrapping cancels out when neighbouring times are subtracted, so the intervals are still
    // 400000 units and the run counts up as usual.
    EXPECT_GT(c.LockCount, 500);
    ConvertSampleTime_Init(&c);
    EXPECT_EQ(ConvertSampleTime_GetFrameNo(&c, 0), 0);
}

}  // namespace
