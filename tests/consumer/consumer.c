/* A plain C program built against an installed copy of the library. */
#include <stdio.h>
#include <string.h>

#include "scd.h"

/* The builder passes the version of the package it found. */
#if SCD_VERSION_MAJOR != PACKAGE_MAJOR || SCD_VERSION_MINOR != PACKAGE_MINOR || \
    SCD_VERSION_PATCH != PACKAGE_PATCH
#error "scd.h's version macros differ from the installed package's version"
#endif

int main(void) {
    Scd *scd = ScdCreate();
    unsigned char frame[16];
    ScdResult out;
    int reports = 0;
    if (!scd) return 1;
    for (int k = 0; k < 20; ++k) {
        memset(frame, k < 8 ? 100 : 200, sizeof frame);
        if (ScdDetect(scd, frame, 4, 40000LL * k, 4, 4, &out)) {
            printf("cut at frame %d\n", (int)out.FrameNumber);
            ++reports;
        }
    }
    ScdDestroy(scd);
    return reports == 1 ? 0 : 1;
}
