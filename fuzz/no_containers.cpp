// The frame streams the fuzz targets make always go to the tool's own
// readers (a YUV4MPEG2 header, or --raw), so FFmpeg's container and codec
// libraries are not linked: the targets load under valgrind wherever the
// tool's readers do. Reaching one of these is a fault of the reader choice.
#include <cstdio>
#include <cstdlib>

#include "input/ffmpeg_source.h"

namespace scdetect {

namespace {

[[noreturn]] void Unexpected(const char *what) {
    std::fprintf(stderr, "fuzz target: %s reached FFmpeg's container reader\n", what);
    std::abort();
}

}  // namespace

std::unique_ptr<FrameSource> OpenFfmpegSource(const InputSettings &settings, std::string *) {
    Unexpected(settings.path.c_str());
}

std::unique_ptr<FrameSource> OpenFfmpegStream(std::unique_ptr<ByteSource>, const InputSettings &settings,
                                              std::string *) {
    Unexpected(settings.path.c_str());
}

// Only names that exist as files are handed to the reader.
bool IsFfmpegUrl(const std::string &) { return false; }

}  // namespace scdetect
