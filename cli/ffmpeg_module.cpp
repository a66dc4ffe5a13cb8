// The module's table: the FFmpeg-using functions themselves.
#include "ffmpeg_module.h"

#include "ffmpeg_source.h"
#include "picture_conversion.h"

extern "C" __attribute__((visibility("default"))) const scdetect::FfmpegModule *scdetect_ffmpeg_module() {
    using namespace scdetect;
    // Built once, on the first call, even when threads race; later calls return the same table
    // without touching the log level again.
    static const FfmpegModule module = [] {
        SilenceFfmpegLog();
        // Entries are matched by position, so their order must follow FfmpegModule's declaration.
        return FfmpegModule{kFfmpegModuleLayout, OpenFfmpegSource, OpenFfmpegStream, IsFfmpegUrl,
                            ParseImageFormat,    MakeImageWriter,  ConvertY4mPicture, SplitScenes};
    }();
    return &module;
}
