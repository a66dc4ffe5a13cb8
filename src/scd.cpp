#include "scd.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kernels.h"
#include "refcount.h"
#include "scd_internal.h"

namespace {

// The clock's arithmetic wraps as two's complement: only timestamps tens of
// thousands of years long leave the 64-bit range, and they must not be
// undefined behaviour.
inline int64_t Add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t Sub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t Mul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// Frame clock. Times are in ticks of 100 ns.
constexpr int64_t kTicksPerMicrosecond = 10;
constexpr int64_t kFramePeriod = 400000;     // ticks: 40 ms, 25 frames per second
constexpr int64_t kJitterTolerance = 2000;   // ticks (0.2 ms) an interval may be off the period
// LockCount counts the calls of a run of regular intervals. An irregular
// interval sets it to kLockRestart, so the grid is anchored on the 20th
// regular call after it (the count reaches 0), and refined on every call of
// the run once the count exceeds kRefineAfter, when the anchor lies far
// enough back to measure the stream's period against.
constexpr int64_t kLockRestart = -20;        // calls
constexpr int64_t kRefineAfter = 500;        // calls
constexpr int64_t kAdjustScale = 100000;     // PeriodAdjust is in 1/100000 tick per frame
constexpr int64_t kAdjustRate = 1000;        // each refinement moves 1/1000 of the way

// Cut detection. FrameCount counts the calls since the warm-up restarted.
// Each value is first computed on the call by which everything it reads
// has been computed since the restart, so nothing older is ever read.
constexpr int32_t kFrameCountCap = 10000;
constexpr int32_t kCallsForDifference = 2;     // D_0 needs the previous frame
constexpr int32_t kCallsForThreshold = 6;      // T_0 reads D_0 to D_4
constexpr int32_t kCallsForOneStepScore = 14;  // reads T_8, computed by call 6
constexpr int32_t kCallsForTwoStepScore = 15;  // reads T_9, computed by call 6
constexpr int32_t kCallsForDecision = 16;      // reads the two-step score of call 15
constexpr double kThresholdFactor = 1.3;  // a threshold is 30 % above its window's largest step
constexpr double kDominance = 5.0;        // one score must be this many times the other
// A one-step cut is the step D_6, decided one call after it is scored, when
// it is D_7; a two-step cut begins with D_6 and is decided when scored.
constexpr int32_t kOneStepReportDelay = SCD_REPORT_DELAY;  // calls (frames on a regular stream)
constexpr int32_t kTwoStepReportDelay = SCD_REPORT_DELAY - 1;  // calls

// Both forms decide the outcome when a value is not a number.
inline double Max(double a, double b) { return a > b ? a : b; }
inline double Pos(double x) { return x > 0 ? x : 0; }

// Confidence = (0.1 + ln score) / 4.6, not clamped. A hard cut of 90 levels
// between flat shots scores 90, which maps to 1.0.
constexpr double kConfidenceOffset = 0.1;
constexpr double kConfidenceScale = 4.6;
inline float Confidence(double score) {
    return static_cast<float>((kConfidenceOffset + std::log(score)) / kConfidenceScale);
}

void ReleaseCopy(Scd *scd) {
    std::free(scd->PrevFrame);
    scd->PrevFrame = nullptr;
    scd->PrevSize = 0;
    scd->PrevStride = scd->PrevWidth = scd->PrevHeight = 0;
}

// Keeps a fresh copy of the frame, reusing the buffer when the size allows.
// On allocation failure the copy is lost and the next call starts over.
void KeepCopy(Scd *scd, const uint8_t *pixels, int32_t stride, int32_t width,
              int32_t height) {
    // Dimensions outside the contract (a negative product) ask for an
    // impossible size; the allocation fails and the copy is lost.
    const auto size = static_cast<std::size_t>(int64_t{stride} * height);
    if (!scd->PrevFrame || scd->PrevSize != size) {
        ReleaseCopy(scd);
        // A zero-byte copy still counts as kept, so it must not be null.
        scd->PrevFrame = static_cast<uint8_t *>(std::malloc(size ? size : 1));
        if (!scd->PrevFrame) return;
        scd->PrevSize = size;
    }
    if (size) std::memcpy(scd->PrevFrame, pixels, size);
    scd->PrevStride = stride;
    scd->PrevWidth = width;
    scd->PrevHeight = height;
}

}  // namespace

void ConvertSampleTime_Init(ConvertSampleTime *clock) {
    *clock = ConvertSampleTime{};
    clock->FramePeriod = kFramePeriod;
}

int64_t ConvertSampleTime_rdiv(int64_t a, int64_t b) {
    if (b == 0) return 1;
    const int64_t h = b / 2;
    const int64_t n = a > 0 ? Add(a, h) : Sub(a, h);
    if (b == -1) return Sub(0, n);  // INT64_MIN / -1 would trap
    return n / b;
}

int32_t ConvertSampleTime_GetFrameNo(ConvertSampleTime *c, int64_t timestamp) {
    const int64_t t = Mul(timestamp, kTicksPerMicrosecond);
    const int64_t period = Add(c->FramePeriod, ConvertSampleTime_rdiv(c->PeriodAdjust, kAdjustScale));
    const int64_t frame = ConvertSampleTime_rdiv(Sub(t, c->OriginTime), period);

    const int64_t jitter = Sub(Sub(t, c->LastTime), c->FramePeriod);
    if (jitter < -kJitterTolerance || jitter > kJitterTolerance) c->LockCount = kLockRestart;

    if (c->LockCount == 0) {
        c->AnchorTime = t;
        c->AnchorFrame = frame;
    }
    if (c->LockCount > kRefineAfter) {
        const int64_t n = Sub(frame, c->AnchorFrame);
        const int64_t excess = Sub(Sub(t, c->AnchorTime), Mul(c->FramePeriod, n));
        const int64_t measured = ConvertSampleTime_rdiv(Mul(excess, kAdjustScale), n);
        c->PeriodAdjust =
            Add(c->PeriodAdjust, ConvertSampleTime_rdiv(Sub(measured, c->PeriodAdjust), kAdjustRate));
        const int64_t corrected =
            Add(c->FramePeriod, ConvertSampleTime_rdiv(c->PeriodAdjust, kAdjustScale));
        c->OriginTime = Sub(c->AnchorTime, Mul(corrected, c->AnchorFrame));
    }

    c->LastTime = t;
    c->LockCount = Add(c->LockCount, 1);
    return Low32(frame);
}

extern "C" {

Scd *ScdCreate(void) {
    auto *scd = static_cast<Scd *>(AllocSize(sizeof(Scd), nullptr));
    if (!scd) return nullptr;
    std::memset(scd, 0, sizeof *scd);
    ScdReset(scd);
    return scd;
}

void ScdReset(Scd *scd) {
    scd->FrameCount = 0;
    ReleaseCopy(scd);
    ConvertSampleTime_Init(&scd->Clock);
}

void ScdDestroy(Scd *scd) {
    if (!scd) return;  // like free(NULL), so that cleanup needs no check
    ScdReset(scd);
    Decref(scd);
}

int32_t ScdDetect(Scd *scd, const uint8_t *pixels, int32_t stride, int64_t timestamp,
                  int32_t width, int32_t height, ScdResult *out) {
    if (!Scd_KeepsCopyOf(scd, stride, width, height)) scd->FrameCount = 0;

    const int32_t frame = ConvertSampleTime_GetFrameNo(&scd->Clock, timestamp);
    if (scd->FrameCount < kFrameCountCap) ++scd->FrameCount;

    scd->PrevOneStepScore = scd->OneStepScore;
    scd->PrevTwoStepScore = scd->TwoStepScore;

    // Both histories are newest first and age by one place per call.
    // d[k] (D_k) is the step k calls ago: the mean absolute difference
    // between that call's frame and the one before it. t[k] (T_k) is the
    // threshold computed k calls ago, 1.3 x the largest of the five steps
    // D_k to D_k+4 as indexed now, so it says how large a step must be to
    // stand out from the five steps starting at D_k. Steps older than d
    // holds live on only through the thresholds computed from them.
    double *const d = scd->DiffHistory;
    double *const t = scd->ThresholdHistory;
    std::memmove(d + 1, d, sizeof scd->DiffHistory - sizeof *d);
    std::memmove(t + 1, t, sizeof scd->ThresholdHistory - sizeof *t);

    // A count above 1 means the kept copy has this frame's geometry: compare
    // and refresh it in one pass. Otherwise the warm-up just restarted.
    if (scd->FrameCount >= kCallsForDifference) {
        const uint64_t sum = Kernels().SadCopy(pixels, scd->PrevFrame, stride, width, height);
        d[0] = static_cast<double>(sum) / static_cast<double>(int64_t{width} * height);
    } else {
        KeepCopy(scd, pixels, stride, width, height);
    }

    // The window of five steps, D_0 to D_4.
    if (scd->FrameCount >= kCallsForThreshold) {
        double m = Max(d[3], d[4]);
        m = Max(d[2], m);
        m = Max(d[1], m);
        m = Max(d[0], m);
        t[0] = kThresholdFactor * m;
    }
    // The candidate step D_6 sits in the middle: T_7 is the window of the
    // five steps before it, T_1 the five after it. A step scores by how far
    // it clears both windows, less how far its neighbours clear their own
    // outer windows (T_8 for D_7, T_0 for D_5), so a step inside a run of
    // large steps (motion, noise) scores low.
    if (scd->FrameCount >= kCallsForOneStepScore) {
        const double a = (d[6] - t[7]) - Pos(d[7] - t[8]);
        const double b = (d[6] - t[1]) - Pos(d[5] - t[0]);
        scd->OneStepScore = (a + b) / 2;
    }
    // The pair D_7, D_6 (one intermediate frame): D_7 must clear the steps
    // before the pair and D_6 the steps after it. It also loses what either
    // step clears a window holding the other (T_2 holds D_6, T_7 holds D_7),
    // so a pair with one dominant step is left to the one-step score.
    if (scd->FrameCount >= kCallsForTwoStepScore) {
        const double a = (d[7] - t[8]) - Pos(d[8] - t[9]) - Pos(d[7] - t[2]);
        const double b = (d[6] - t[1]) - Pos(d[5] - t[0]) - Pos(d[6] - t[7]);
        scd->TwoStepScore = (a + b) / 2;
    }
    if (scd->FrameCount < kCallsForDecision) return 0;

    // The step now at D_7 was scored last call (prev_one). It is a one-step
    // cut unless one of the two pairs that contain it (D_8, D_7 last call;
    // D_7, D_6 now) scores more than five times as high; the pair D_7, D_6
    // is a two-step cut when it scores more than five times both of its
    // steps. At most one holds. NaN fails every comparison: no report.
    const double prev_one = scd->PrevOneStepScore;
    const double two = scd->TwoStepScore;
    const double h = kDominance * prev_one >= Max(two, scd->PrevTwoStepScore) ? prev_one : 0;
    const double g = two > kDominance * Max(scd->OneStepScore, prev_one) ? two : 0;

    int32_t reported = 0;
    if (h > 0 && out) {
        *out = ScdResult{Low32(int64_t{frame} - kOneStepReportDelay), Confidence(h), 0};
        reported = 1;
    }
    if (g > 0 && out) {
        *out = ScdResult{Low32(int64_t{frame} - kTwoStepReportDelay), Confidence(g), 1};
        reported = 1;
    }
    return reported;
}

}  // extern "C"
