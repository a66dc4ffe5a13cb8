/* Scene-change detector.
 *
 * One detector follows one stream. Feed it one 8-bit plane per frame, in
 * presentation order, with the frame's presentation time in microseconds.
 * Seven calls after a cut between two adjacent frames (six after a cut with
 * one intermediate frame) it reports the frame number of the first frame of
 * the new shot, counted on a 25 frames per second grid.
 *
 * Calls on one detector must not overlap; separate detectors are
 * independent. Arguments are trusted: see ScdDetect for what must hold. */
#ifndef SCD_SCD_H
#define SCD_SCD_H

#include <stdint.h>

#include "scd_export.h"
#include "scd_version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Scd Scd;

/* A cut reported by the call that gave frame `k` (counting calls from 0
 * since create or reset) has its first frame at k - SCD_REPORT_DELAY +
 * Duration: seven calls back for a cut between adjacent frames, six for a
 * cut through one intermediate frame. */
#define SCD_REPORT_DELAY 7
#define SCD_CUT_INDEX(k, duration) ((k) - SCD_REPORT_DELAY + (duration))

typedef struct ScdResult {
    int32_t FrameNumber; /* first frame of the new shot, on the 25 fps grid */
    float Probability;   /* (0.1 + ln score) / 4.6; not clamped */
    int32_t Duration;    /* 0: cut between adjacent frames; 1: one frame between */
} ScdResult;

/* Returns a new detector, or NULL when memory runs out. */
SCD_API Scd *ScdCreate(void);

/* Starts over: drops the kept frame, restarts the warm-up and the clock. */
SCD_API void ScdReset(Scd *scd);

/* Analyses one frame. `pixels` holds `height` rows of `stride` bytes, of
 * which the first `width` samples are compared; stride * height bytes must
 * be readable (none when that is 0: `pixels` may then be NULL), with
 * 0 <= width <= stride and height >= 0. `timestamp` is the
 * presentation time in microseconds. Returns 1 and fills `out` when a cut is
 * reported; otherwise returns 0 and leaves `out` untouched. With `out` NULL
 * the detector is updated the same way but never reports. */
SCD_API int32_t ScdDetect(Scd *scd, const uint8_t *pixels, int32_t stride,
                          int64_t timestamp, int32_t width, int32_t height,
                          ScdResult *out);

/* Frees the detector and its kept frame. NULL does nothing. */
SCD_API void ScdDestroy(Scd *scd);

#ifdef __cplusplus
}
#endif

#endif /* SCD_SCD_H */
