/* Scene analysis: the detector's cut reports, and cheap statistics of the
 * recent frames, turned into scene boundaries: one event per transition
 * (cut, fade, dissolve), flashes told apart, nothing inside a shot that only
 * changed its lighting, its noise or its encoder keyframe.
 *
 * An analyser owns one detector (scd.h). Frames go in one at a time, in
 * presentation order; events come out in frame order, some frames after the
 * frame they name (a gradual transition is decided once it is over).
 * ScdAnalysisFinish decides what the end of the input still allows.
 *
 * Calls that can fail return an ScdAnalysisStatus. Calls on one analyser
 * must not overlap; separate analysers are independent. */
#ifndef SCD_SCD_ANALYSIS_H
#define SCD_SCD_ANALYSIS_H

#include <stddef.h>
#include <stdint.h>

#include "scd_analysis_version.h"

#if defined(SCD_BUILDING_ANALYSIS) && defined(__GNUC__)
#define SCD_ANALYSIS_API __attribute__((visibility("default")))
#else
#define SCD_ANALYSIS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ScdAnalysis ScdAnalysis;

typedef enum ScdAnalysisStatus {
    SCD_ANALYSIS_OK = 0,
    SCD_ANALYSIS_BAD_OPTIONS = 1, /* see ScdAnalysisCheckOptions */
    SCD_ANALYSIS_NO_MEMORY = 2,
    SCD_ANALYSIS_BAD_FRAME = 3    /* negative width or height, width > stride */
} ScdAnalysisStatus;

typedef struct ScdAnalysisOptions {
    /* Detector reports below this confidence are not boundaries. Finite. */
    float min_confidence;
    /* A boundary less than this many frames (or microseconds) after the
     * previous one, or after the first frame, is dropped. 0: no minimum. */
    int64_t min_scene_frames;
    int64_t min_scene_us;
    /* Tell single bright or dark frames from cuts through one frame. 0 or 1. */
    int32_t flash_check;
    /* Exactly what the detector reports, each report a cut: nothing merged,
     * dropped or added (the options above are ignored). 0 or 1. */
    int32_t raw_reports;
    /* Keep a row of statistics per frame (ScdAnalysisStats). 0 or 1. */
    int32_t stats;
} ScdAnalysisOptions;

/* The fields of ScdAnalysisOptions, as ScdAnalysisCheckOptions names them. */
typedef enum ScdAnalysisOption {
    SCD_ANALYSIS_MIN_CONFIDENCE = 0,
    SCD_ANALYSIS_MIN_SCENE_FRAMES = 1,
    SCD_ANALYSIS_MIN_SCENE_US = 2,
    SCD_ANALYSIS_FLASH_CHECK = 3,
    SCD_ANALYSIS_RAW_REPORTS = 4,
    SCD_ANALYSIS_STATS = 5
} ScdAnalysisOption;

/* Fills `options` with the defaults. */
SCD_ANALYSIS_API void ScdAnalysisDefaultOptions(ScdAnalysisOptions *options);

/* Returns -1 when every field is within its bounds; otherwise the first
 * field that is not (an ScdAnalysisOption), with a message that names it by
 * its field name, its bounds and the value given, e.g. "min_confidence must
 * be a finite number (got inf)", written into `message` (at most `size`
 * bytes with the terminating NUL; nothing when `size` is 0). */
SCD_ANALYSIS_API int32_t ScdAnalysisCheckOptions(const ScdAnalysisOptions *options, char *message,
                                                 size_t size);

/* The field name of an ScdAnalysisOption ("min_confidence", ...), or "" for
 * any other value. */
SCD_ANALYSIS_API const char *ScdAnalysisOptionName(int32_t option);

typedef enum ScdAnalysisEventKind {
    SCD_ANALYSIS_CUT = 0,
    SCD_ANALYSIS_FADE = 1,
    SCD_ANALYSIS_DISSOLVE = 2,
    SCD_ANALYSIS_FLASH = 3 /* not a scene boundary */
} ScdAnalysisEventKind;

typedef struct ScdAnalysisEvent {
    int32_t kind; /* an ScdAnalysisEventKind */
    /* Index (from 0) of the first frame of the new scene, among the frames
     * pushed since creation, the last reset or the last finish: the
     * detector's frame for a cut; for a fade the first frame after its
     * uniform frames; for a dissolve its middle frame; for a flash the
     * frame after it. */
    int64_t frame;
    int64_t time_us;     /* presentation time pushed with `frame` */
    int64_t first_frame; /* the transition's frames, inclusive */
    int64_t last_frame;
    float confidence;
    /* From the detector report behind the event, when there is one
     * (has_report 1); 0 otherwise. */
    int32_t has_report;
    int32_t duration;   /* the report's Duration (0 or 1) */
    int32_t grid_frame; /* the report's FrameNumber (25 fps grid) */
} ScdAnalysisEvent;

/* "cut", "fade", "dissolve", "flash"; "" for any other value. */
SCD_ANALYSIS_API const char *ScdAnalysisKindName(int32_t kind);

/* One row per frame, for users who want to see why a boundary was or was
 * not made. */
typedef struct ScdAnalysisFrameStats {
    int64_t frame;
    int64_t time_us;
    double mean;     /* mean luma */
    double contrast; /* standard deviation of the coarse grid's cells */
    double change;   /* mean absolute change of the grid since the previous frame */
    /* Mean change of the quantiles of the grid's cell means since the
     * previous frame (luma levels): what the scan for dissolves measures. */
    double distribution_change;
    /* Correlation of the grids on either side of the transition the report
     * was judged as (1: the same picture), or NaN when not measured. */
    double similarity;
    int32_t uniform; /* near-uniform (black, white or any flat level) */
    /* A detector report names this frame as the first of a new shot. */
    int32_t report;
    float report_confidence;
    int32_t report_duration;
    /* What became of that report: "boundary", "below-min-confidence",
     * "same-shot", "flash", "in-fade", "in-dissolve", "duplicate",
     * "min-scene-len", or "" when there is none. Static strings. */
    const char *decision;
    /* The kind of the event whose frame this is ("cut", ...), or "". */
    const char *event;
} ScdAnalysisFrameStats;

/* Checks `options` (NULL: the defaults) and creates an analyser into
 * `*analysis`. Returns SCD_ANALYSIS_OK, SCD_ANALYSIS_BAD_OPTIONS or
 * SCD_ANALYSIS_NO_MEMORY; `*analysis` is NULL unless it is OK. */
SCD_ANALYSIS_API int32_t ScdAnalysisCreate(const ScdAnalysisOptions *options, ScdAnalysis **analysis);

/* Analyses the next frame: `height` rows of `stride` bytes, of which the
 * first `width` samples count (0 <= width <= stride, stride * height bytes
 * readable; none when that is 0), with its presentation time. The plane is
 * not read after the call returns. Afterwards ScdAnalysisEvents holds the
 * events this frame decides, in frame order, and ScdAnalysisStats the rows
 * of the frames whose analysis is complete. On SCD_ANALYSIS_NO_MEMORY the
 * analyser starts over as after ScdAnalysisReset. */
SCD_ANALYSIS_API int32_t ScdAnalysisPush(ScdAnalysis *analysis, const uint8_t *plane, int32_t stride,
                                         int64_t pts_us, int32_t width, int32_t height);

/* End of input: afterwards ScdAnalysisEvents holds what can still be
 * decided, and ScdAnalysisStats the remaining rows. The next push starts a
 * new input, frame indices from 0, as after ScdAnalysisReset. */
SCD_ANALYSIS_API int32_t ScdAnalysisFinish(ScdAnalysis *analysis);

/* The events of the last push or finish (none after create or reset):
 * returns their number and points `*events` at the first, valid until the
 * next call on the analyser. */
SCD_ANALYSIS_API size_t ScdAnalysisEvents(const ScdAnalysis *analysis, const ScdAnalysisEvent **events);

/* The same for the statistics rows (none unless the options asked for them). */
SCD_ANALYSIS_API size_t ScdAnalysisStats(const ScdAnalysis *analysis, const ScdAnalysisFrameStats **rows);

/* Frames pushed since creation, the last reset or the last finish. */
SCD_ANALYSIS_API int64_t ScdAnalysisFrames(const ScdAnalysis *analysis);

/* Starts over without deciding the end of the input: frame indices count
 * from 0 again. */
SCD_ANALYSIS_API void ScdAnalysisReset(ScdAnalysis *analysis);

/* Frees the analyser. NULL does nothing. */
SCD_ANALYSIS_API void ScdAnalysisDestroy(ScdAnalysis *analysis);

/* The version of the loaded libscd_analysis, as
 * SCD_ANALYSIS_VERSION_MAJOR * 10000 + MINOR * 100 + PATCH. */
SCD_ANALYSIS_API int32_t ScdAnalysisVersion(void);

/* The version of libscd the loaded libscd_analysis was built with, in the
 * same form. (libscd itself exports only its detector and reference-count
 * functions: its version at run time is that of its file name,
 * libscd.so.MAJOR.MINOR.PATCH, and SCD_VERSION_* in scd_version.h.) */
SCD_ANALYSIS_API int32_t ScdAnalysisDetectorVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* SCD_SCD_ANALYSIS_H */
