// Frames of a YUV4MPEG2 stream, or raw gray frames, read by the tool's own
// reader from any byte source.
#ifndef SCDETECT_STREAM_SOURCE_H
#define SCDETECT_STREAM_SOURCE_H

#include <memory>
#include <string>

#include "input/byte_source.h"
#include "input/frame_source.h"

namespace scdetect {

// Reads raw frames of settings.raw's size when it is set, else a YUV4MPEG2
// stream, whose header it reads now. Frames read are checked against
// `bytes`' Intact(). Null with a message when the header is bad.
std::unique_ptr<FrameSource> OpenStreamSource(std::unique_ptr<ByteSource> bytes, const InputSettings &settings,
                                              std::string *error);

}  // namespace scdetect

#endif  // SCDETECT_STREAM_SOURCE_H
