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

constexpr int64_t kFramePeriod = 400000;  // 40 ms in ticks
constexpr int64_t kJitterTolerance = 2000;
constexpr int64_t kRefineAfter = 500;
constexpr int64_t kAdjustScale = 100000;
constexpr int64_t kAdjustRate = 1000;

constexpr int32_t kFrameCountCap = 10000;
constexpr double kThresholdFactor = 1.3;
constexpr double kDominance = 5.0;

// Both forms decide the outcome when a value is not a number.
inline double Max(double a, double b) { return a > b ? a : b; }
inline double Pos(double x) { return x > 0 ? x : 0; }

inline float Confidence(double score) {
    return static_cast<float>((0.1 + std::log(score)) / 4.6);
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
    const int64_t t = Mul(timestamp, 10);
    const int64_t period = Add(c->FramePeriod, ConvertSampleTime_rdiv(c->PeriodAdjust, kAdjustScale));
    const int64_t frame = ConvertSampleTime_rdiv(Sub(t, c->OriginTime), period);

    const int64_t jitter = Sub(Sub(t, c->LastTime), c->FramePeriod);
    if (jitter < -kJitterTolerance || jitter > kJitterTolerance) c->LockCount = -20;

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

    double *const d = scd->DiffHistory;
    double *const t = scd->ThresholdHistory;
    std::memmove(d + 1, d, 9 * sizeof *d);
    std::memmove(t + 1, t, 10 * sizeof *t);

    // A count above 1 means the kept copy has this frame's geometry: compare
    // and refresh it in one pass. Otherwise the warm-up just restarted.
    if (scd->FrameCount > 1) {
        const uint64_t sum = Kernels().SadCopy(pixels, scd->PrevFrame, stride, width, height);
        d[0] = static_cast<double>(sum) / static_cast<double>(int64_t{width} * height);
    } else {
        KeepCopy(scd, pixels, stride, width, height);
    }

    if (scd->FrameCount > 5) {
        double m = Max(d[3], d[4]);
        m = Max(d[2], m);
        m = Max(d[1], m);
        m = Max(d[0], m);
        t[0] = kThresholdFactor * m;
    }
    if (scd->FrameCount > 13) {
        const double a = (d[6] - t[7]) - Pos(d[7] - t[8]);
        const double b = (d[6] - t[1]) - Pos(d[5] - t[0]);
        scd->OneStepScore = (a + b) / 2;
    }
    if (scd->FrameCount > 14) {
        const double a = (d[7] - t[8]) - Pos(d[8] - t[9]) - Pos(d[7] - t[2]);
        const double b = (d[6] - t[1]) - Pos(d[5] - t[0]) - Pos(d[6] - t[7]);
        scd->TwoStepScore = (a + b) / 2;
    }
    if (scd->FrameCount < 16) return 0;

    const double prev_one = scd->PrevOneStepScore;
    const double two = scd->TwoStepScore;
    const double h = kDominance * prev_one >= Max(two, scd->PrevTwoStepScore) ? prev_one : 0;
    const double g = two > kDominance * Max(scd->OneStepScore, prev_one) ? two : 0;

    int32_t reported = 0;
    if (h > 0 && out) {
        *out = ScdResult{Low32(int64_t{frame} - 7), Confidence(h), 0};
        reported = 1;
    }
    if (g > 0 && out) {
        *out = ScdResult{Low32(int64_t{frame} - 6), Confidence(g), 1};
        reported = 1;
    }
    return reported;
}

}  // extern "C"
