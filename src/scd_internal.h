// Detector internals: the state record and the frame clock. Shared by the
// implementation and its tests; not installed, not exported.
#ifndef SCD_SCD_INTERNAL_H
#define SCD_SCD_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "scd.h"

// Turns presentation timestamps into frame numbers on a 40 ms grid whose
// period and origin are refined once the stream has run regularly. Times
// are in ticks of 100 ns.
struct ConvertSampleTime {
    int64_t FramePeriod;
    int64_t LastTime;
    int64_t AnchorTime;
    int64_t AnchorFrame;
    int64_t LockCount;
    int64_t OriginTime;
    int64_t PeriodAdjust;  // 1/100000 tick per frame
};

struct Scd {
    ConvertSampleTime Clock;
    int32_t FrameCount;
    double OneStepScore;
    double PrevOneStepScore;
    double TwoStepScore;
    double PrevTwoStepScore;
    double DiffHistory[10];
    double ThresholdHistory[11];
    uint8_t *PrevFrame;
    // Geometry of the kept copy; a frame of another geometry restarts the
    // warm-up instead of being compared against it.
    std::size_t PrevSize;
    int32_t PrevStride;
    int32_t PrevWidth;
    int32_t PrevHeight;
};

// At most what a detector asks the allocator for besides its copy of a
// frame (stride * height bytes): its state and the allocation's header. The
// Java binding counts a detector's native memory with it (copied into a
// class when the jar is built); a unit test keeps it above what is really
// allocated.
#define SCD_STATE_BYTES_BOUND 512

// True when the detector keeps a copy of this geometry, so that the next
// ScdDetect with it only compares and overwrites that copy: it allocates
// nothing and calls nothing beyond the kernel.
inline bool Scd_KeepsCopyOf(const Scd *scd, int32_t stride, int32_t width, int32_t height) {
    return scd->PrevFrame && scd->PrevStride == stride && scd->PrevWidth == width &&
           scd->PrevHeight == height;
}

void ConvertSampleTime_Init(ConvertSampleTime *clock);
int64_t ConvertSampleTime_rdiv(int64_t a, int64_t b);
int32_t ConvertSampleTime_GetFrameNo(ConvertSampleTime *clock, int64_t timestamp);

#endif  // SCD_SCD_INTERNAL_H
