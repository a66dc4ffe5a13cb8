// Frames of any file FFmpeg's libraries can decode.
#ifndef SCDETECT_FFMPEG_SOURCE_H
#define SCDETECT_FFMPEG_SOURCE_H

#include <memory>
#include <string>

#include "input/byte_source.h"
#include "input/frame_source.h"

namespace scdetect {

// Opens settings.path with FFmpeg. Null with a message on failure.
std::unique_ptr<FrameSource> OpenFfmpegSource(const InputSettings &settings, std::string *error);

// Lets FFmpeg read the container from `bytes` (a pipe, standard input),
// which it cannot seek. Null with a message on failure.
std::unique_ptr<FrameSource> OpenFfmpegStream(std::unique_ptr<ByteSource> bytes,
                                              const InputSettings &settings, std::string *error);

// True when `path` names something that one of FFmpeg's protocols other
// than plain files opens: http://..., rtmp://, ...
bool IsFfmpegUrl(const std::string &path);

// Keeps FFmpeg's libraries from logging: the tool reports errors itself.
// Done when the module that holds them is loaded (ffmpeg_module.h).
void SilenceFfmpegLog();

}  // namespace scdetect

#endif  // SCDETECT_FFMPEG_SOURCE_H
