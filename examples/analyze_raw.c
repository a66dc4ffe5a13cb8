/* Runs the scene analysis on raw 8-bit gray frames and prints its events,
 * one JSON object per line, in the fields of scdetect's JSON report:
 *
 *     analyze_raw WIDTH HEIGHT FPS_NUM FPS_DEN FILE
 *
 * Frame k is at k * 1000000 * FPS_DEN / FPS_NUM microseconds, rounded, as
 * the tool times raw frames. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "scd_analysis.h"

/* Reads a file of packed gray planes one at a time, pushes each into the analysis with a computed
   time, and prints the events the analysis holds after every successful push. Finishing the
   analysis can yield more, so they are printed once again after it. */
static void PrintEvents(const ScdAnalysis *analysis) {
    const ScdAnalysisEvent *events;
    const size_t count = ScdAnalysisEvents(analysis, &events);
    for (size_t i = 0; i < count; ++i) {
        const ScdAnalysisEvent *e = &events[i];
        /* The time is split into seconds and a six-digit remainder, so 1234567 prints as 1.234567.
           The object stays open after a comma; both branches below must close it. */
        printf("{\"kind\":\"%s\",\"frame\":%lld,\"time\":%lld.%06lld,\"first_frame\":%lld,"
               "\"last_frame\":%lld,\"confidence\":%.9g,",
               ScdAnalysisKindName(e->kind), (long long)e->frame, (long long)(e->time_us / 1000000),
               (long long)(e->time_us % 1000000), (long long)e->first_frame, (long long)e->last_frame,
               (double)e->confidence);
        if (e->has_report)
            printf("\"duration\":%d,\"grid_frame\":%d}\n", (int)e->duration, (int)e->grid_frame);
        else
            printf("\"duration\":null,\"grid_frame\":null}\n");
    }
}

int main(int argc, char **argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: analyze_raw WIDTH HEIGHT FPS_NUM FPS_DEN FILE\n");
        return 2;
    }
    const int32_t width = atoi(argv[1]), height = atoi(argv[2]);
    const long long num = atoll(argv[3]), den = atoll(argv[4]);
    /* Also catches arguments that are not numbers, which atoi and atoll turn into 0. */
    if (width <= 0 || height <= 0 || num <= 0 || den <= 0) {
        fprintf(stderr, "analyze_raw: bad frame size or rate\n");
        return 2;
    }
    FILE *in = fopen(argv[5], "rb");
    if (!in) {
        perror(argv[5]);
        return 1;
    }
    /* Widened before multiplying: 50000 x 50000 would overflow 32 bits. */
    const size_t size = (size_t)width * (size_t)height;
    uint8_t *plane = malloc(size);
    ScdAnalysisOptions options;
    ScdAnalysisDefaultOptions(&options);
    ScdAnalysis *analysis = NULL;
    if (!plane || ScdAnalysisCreate(&options, &analysis) != SCD_ANALYSIS_OK) {
        fprintf(stderr, "analyze_raw: out of memory\n");
        return 1;
    }
    int status = 0;
    /* A short read ends the loop, so a partial last frame is not analysed. */
    for (long long k = 0; fread(plane, 1, size, in) == size; ++k) {
        /* Adding half the divisor rounds to nearest: frame 1 at 30000/1001 is 2002030000 / 60000,
           giving 33367. */
        const int64_t pts_us = (int64_t)((2 * k * 1000000 * den + num) / (2 * num));
        if (ScdAnalysisPush(analysis, plane, width, pts_us, width, height) != SCD_ANALYSIS_OK) {
            status = 1;
            break;
        }
        PrintEvents(analysis);
    }
    /* Finish is reached only if no push failed; either failure still runs the cleanup below and
       exits with 1. */
    if (status == 0 && ScdAnalysisFinish(analysis) == SCD_ANALYSIS_OK)
        PrintEvents(analysis);
    else
        status = 1;
    ScdAnalysisDestroy(analysis);
    free(plane);
    fclose(in);
    return status;
}
