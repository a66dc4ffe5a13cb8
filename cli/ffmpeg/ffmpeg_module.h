// The parts of the tool that use FFmpeg's libraries are a module of their
// own, scdetect-ffmpeg.so (in the package's private library directory, or
// beside the binary in the build tree), which the tool loads the first time
// an input or an option needs it: YUV4MPEG2 and raw inputs, --help and
// --version run without FFmpeg's hundred-odd shared libraries, whose loading
// and relocation cost more than such a run. The functions of
// ffmpeg_source.h, image_writer.h, picture_conversion.h and split.h that
// the rest of the tool calls go through the table the module hands out.
#ifndef SCDETECT_FFMPEG_MODULE_H
#define SCDETECT_FFMPEG_MODULE_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/byte_source.h"
#include "input/frame_source.h"
#include "ffmpeg/image_writer.h"
#include "ffmpeg/split.h"
#include "input/y4m.h"

namespace scdetect {

constexpr char kFfmpegModuleName[] = "scdetect-ffmpeg.so";

// What the tool lends the module: the process's table of temporary files
// that a signal removes (temporaries.h), so that images and pieces
// written by the module's code are in it too.
struct FfmpegHost {
    int (*register_temporary)(int dir, const char *name);
    void (*unregister_temporary)(int slot);
};

struct FfmpegModule {
    // Both sides built from the same sources: any other module is refused.
    int layout;
    // Called once by the loader, once the layout is checked and before
    // anything else.
    void (*use_host)(const FfmpegHost &host);
    std::unique_ptr<FrameSource> (*open_source)(const InputSettings &settings, std::string *error);
    std::unique_ptr<FrameSource> (*open_stream)(std::unique_ptr<ByteSource> bytes, const InputSettings &settings,
                                                std::string *error);
    bool (*is_url)(const std::string &path);
    std::optional<ImageFormat> (*parse_image_format)(std::string_view name, std::string *error);
    std::unique_ptr<ImageWriter> (*make_image_writer)(std::string *error);
    bool (*convert_y4m_picture)(const uint8_t *frame, const Y4mHeader &header, Image *image, std::string *error);
    bool (*split_scenes)(const std::string &input, const std::vector<int64_t> &scene_starts, int64_t end_frame,
                         const SplitOptions &options, std::vector<SplitPiece> *pieces, std::string *error);
    std::string (*check_split_encoder)(const std::string &name);
    const char *(*split_encoder_name)();
};

// Changes whenever FfmpegModule or a type it passes changes.
constexpr int kFfmpegModuleLayout = 4;

}  // namespace scdetect

// The module's one exported symbol. Silences FFmpeg's log (the tool reports
// errors itself) the first time it is called.
extern "C" const scdetect::FfmpegModule *scdetect_ffmpeg_module();

#endif  // SCDETECT_FFMPEG_MODULE_H
