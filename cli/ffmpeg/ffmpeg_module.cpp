// The module's table: the FFmpeg-using functions themselves.
#include "ffmpeg/ffmpeg_module.h"

#include "input/ffmpeg_source.h"
#include "input/picture_conversion.h"
#include "output/temporaries.h"

namespace scdetect {

namespace {

// The tool's table of temporary files (set before any file is written).
FfmpegHost g_host = {};

void UseHost(const FfmpegHost &host) { g_host = host; }

}  // namespace

int RegisterTemporary(int dir, const char *name) {
    return g_host.register_temporary ? g_host.register_temporary(dir, name) : -1;
}

void UnregisterTemporary(int slot) {
    if (g_host.unregister_temporary) g_host.unregister_temporary(slot);
}

}  // namespace scdetect

extern "C" __attribute__((visibility("default"))) const scdetect::FfmpegModule *scdetect_ffmpeg_module() {
    using namespace scdetect;
    static const FfmpegModule module = [] {
        SilenceFfmpegLog();
        return FfmpegModule{kFfmpegModuleLayout, UseHost,          OpenFfmpegSource,  OpenFfmpegStream,
                            IsFfmpegUrl,         ParseImageFormat, MakeImageWriter,   ConvertY4mPicture,
                            SplitScenes,         CheckSplitEncoder, SplitEncoderName};
    }();
    return &module;
}
