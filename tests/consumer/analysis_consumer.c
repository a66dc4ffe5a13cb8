/* A plain C program built against an installed copy of the scene analysis. */
#include <stdio.h>
#include <string.h>

#include "scd_analysis.h"

#if SCD_ANALYSIS_VERSION_MAJOR != PACKAGE_MAJOR || SCD_ANALYSIS_VERSION_MINOR != PACKAGE_MINOR || \
    SCD_ANALYSIS_VERSION_PATCH != PACKAGE_PATCH
#error "scd_analysis.h's version macros differ from the installed package's version"
#endif

int main(void) {
    /* Packs the version as major * 10000 + minor * 100 + patch, so 1.2.3 would be 10203. Both
       numbers reported at run time must equal it, which catches a package whose header and library
       differ. */
    const int version = PACKAGE_MAJOR * 10000 + PACKAGE_MINOR * 100 + PACKAGE_PATCH;
    if (ScdAnalysisVersion() != version || ScdAnalysisDetectorVersion() != version) {
        printf("library versions %d and %d, package %d\n", ScdAnalysisVersion(), ScdAnalysisDetectorVersion(),
               version);
        return 1;
    }
    ScdAnalysis *analysis;
    if (ScdAnalysisCreate(NULL, &analysis) != SCD_ANALYSIS_OK) return 1;
    unsigned char frame[64 * 64];
    int cuts = 0;
    /* Passes 0 to 39 push frames and the extra pass at k = 40 finishes the stream, so events
       released only at the end are read by the same code. */
    for (int k = 0; k <= 40; ++k) {
        /* Two textured shots, the second from frame 20. */
        for (int i = 0; i < (int)sizeof frame; ++i)
            frame[i] = (unsigned char)(k < 20 ? (i * 7 + k) % 200 : 255 - (i * 13) % 180);
        if ((k < 40 ? ScdAnalysisPush(analysis, frame, 64, 40000LL * k, 64, 64) : ScdAnalysisFinish(analysis)) !=
            SCD_ANALYSIS_OK)
            return 1;
        const ScdAnalysisEvent *events;
        const size_t count = ScdAnalysisEvents(analysis, &events);
        /* While i restarts on each pass, cuts keeps its total over events of any kind; only a
           total of one gives exit status 0. */
        for (size_t i = 0; i < count; ++i, ++cuts)
            printf("%s at frame %lld\n", ScdAnalysisKindName(events[i].kind), (long long)events[i].frame);
    }
    ScdAnalysisDestroy(analysis);
    return cuts == 1 ? 0 : 1;
}
