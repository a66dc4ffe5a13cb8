// Frames of a YUV4MPEG2 stream, or raw gray frames, read by the tool's own
// reader from any byte source.
#ifndef SCDETECT_STREAM_SOURCE_H
#define SCDETECT_STREAM_SOURCE_H

#include <memory>
#include <string>

#include "byte_source.h"
#include "frame_source.h"
#include "mapped_file.h"

namespace scdetect {

// Reads raw frames of settings.raw's size when it is set, else a YUV4MPEG2
// stream, whose header it reads now. `mapped`, when set, is the mapping that
// `bytes` reads: frames are then checked to be still in the file. Null with
// a message when the header is bad.
std::unique_ptr<FrameSource> OpenStreamSource(std::unique_ptr<ByteSource> bytes,
                                              std::unique_ptr<MappedFile> mapped,
                                              const InputSettings &settings, std::string *error);

}  // namespace scdetect

#endif  // SCDETECT_STREAM_SOURCE_H
