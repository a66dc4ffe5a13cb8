/* Feeds the detector a generated 25 fps stream with two known cuts and one
 * cut through a blended frame, and prints what it reports. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "scd.h"

enum { kWidth = 160, kHeight = 90, kFrames = 150 };

/* Three "shots": a moving gradient, a moving checkerboard, moving stripes. */
static uint8_t Shot(int shot, int x, int y, int k) {
    switch (shot) {
        case 0: return (uint8_t)(40 + (x + 2 * k) % 64);
        case 1: return (uint8_t)((((x + k) / 8 + y / 8) & 1) ? 200 : 90);
        default: return (uint8_t)(120 + ((y + k) % 16) * 8);
    }
}

static int ShotOf(int k) { return k < 50 ? 0 : k < 100 ? 1 : 2; }

int main(void) {
    Scd *scd = ScdCreate();
    uint8_t *frame = malloc((size_t)kWidth * kHeight);
    if (!scd || !frame) {
        fprintf(stderr, "out of memory\n");
        return 1;
    }
    printf("stream: %dx%d, %d frames at 25 fps; cuts at frame 50 (hard) and 100 "
           "(through one blended frame, new shot from 101)\n",
           kWidth, kHeight, kFrames);
    for (int k = 0; k < kFrames; ++k) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint8_t v = Shot(ShotOf(k), x, y, k);
                if (k == 100) v = (uint8_t)((Shot(1, x, y, k) + Shot(2, x, y, k) + 1) / 2);
                frame[y * kWidth + x] = v;
            }
        ScdResult cut;
        if (ScdDetect(scd, frame, kWidth, 40000LL * k, kWidth, kHeight, &cut))
            printf("call %3d: cut at frame %d, confidence %.3f, duration %d\n", k,
                   cut.FrameNumber, cut.Probability, cut.Duration);
    }
    free(frame);
    ScdDestroy(scd);
    return 0;
}
